#pragma once

// A recording of the null sink's monitor with a clock of its own: each piece of sound is
// stamped on the steady clock as it arrives. Where the sink has no graph clock to read
// (PulseAudio), this places the sound in time without taking the program's word for when
// its keys are heard.
//
// The sink renders ahead of its time by up to one block of its latency and hands each block
// to its monitor as it renders it; no sound arrives before the sink has rendered it. A
// piece's first sample is so heard no later than it arrives, but for a piece that begins
// inside a block, up to that block later. So each sample is placed by the earliest arrival
// among the pieces around it (the sink's clock drifts from the steady clock, so not by one
// for the whole recording): a moment read this way lies within one block before the true
// one, or a little after it by the delivery's own delay.

#include "SoundServers.h"
#include "platform/SteadyClock.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

class StampedRecorder {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr int Rate = 44100;

    explicit StampedRecorder(const SinkServer& server)
        : fifo(server.Folder() + "/stamped.raw")
    {
        // Our end is opened first, without waiting for a writer: the recorder's opening of
        // the pipe would wait for it, and its start waits for that.
        if (mkfifo(fifo.c_str(), 0600) != 0 || (input = open(fifo.c_str(), O_RDONLY | O_NONBLOCK)) < 0)
            return;
        recorder.emplace(MonitorRecording(server, 10), fifo);
        if (!recorder->Started() || fcntl(input, F_SETFL, 0) != 0)
            return;
        reader = std::thread([this] { Read(); });
    }
    ~StampedRecorder()
    {
        Stop();
        std::filesystem::remove(fifo);
    }
    StampedRecorder(const StampedRecorder&) = delete;
    StampedRecorder& operator=(const StampedRecorder&) = delete;

    bool Ready() const { return reader.joinable(); }

    std::vector<float> Stop()
    {
        if (recorder)
            recorder->Stop(); // the pipe then ends, and so does the reading
        if (reader.joinable())
            reader.join();
        if (input >= 0)
            close(input);
        input = -1;
        return samples;
    }

    // Once stopped: where on the steady clock the sample was heard.
    TimePoint HeardAt(std::size_t sample) const
    {
        constexpr std::size_t Around = 300; // pieces each side: a second or so
        const auto piece = std::upper_bound(pieces.begin(), pieces.end(), sample,
            [](std::size_t s, const TPiece& p) { return s < p.First; });
        const std::size_t at = static_cast<std::size_t>(piece - pieces.begin());
        const std::size_t from = at > Around ? at - Around : 0;
        const std::size_t to = std::min(pieces.size(), at + Around);
        double offsetNs = 1e300;
        for (std::size_t p = from; p < to; ++p)
            offsetNs = std::min(offsetNs, static_cast<double>(pieces[p].ArrivedNs) - NsAt(pieces[p].First));
        return TimePoint(std::chrono::nanoseconds(static_cast<std::int64_t>(offsetNs + NsAt(sample))));
    }

private:
    struct TPiece {
        std::size_t First; // its first sample
        std::int64_t ArrivedNs;
    };

    static double NsAt(std::size_t sample) { return 1e9 * static_cast<double>(sample) / Rate; }

    void Read()
    {
        std::vector<char> buffer(1 << 16);
        std::size_t partial = 0; // bytes of a sample cut at the end of the last read
        for (ssize_t got; (got = read(input, buffer.data() + partial, buffer.size() - partial)) > 0;) {
            const std::int64_t nowNs = platform::SteadyNowNs();
            const std::size_t bytes = partial + static_cast<std::size_t>(got);
            const std::size_t whole = bytes / sizeof(float);
            if (whole > 0) {
                pieces.push_back({samples.size(), nowNs});
                const std::size_t before = samples.size();
                samples.resize(before + whole);
                std::memcpy(samples.data() + before, buffer.data(), whole * sizeof(float));
            }
            partial = bytes - whole * sizeof(float);
            std::memmove(buffer.data(), buffer.data() + whole * sizeof(float), partial);
        }
    }

    std::string fifo;
    std::optional<ChildProcess> recorder;
    int input = -1;
    std::thread reader;
    std::vector<float> samples; // the reader's until it ends
    std::vector<TPiece> pieces;
};
