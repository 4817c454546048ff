#pragma once

// Records a PipeWire sink's monitor through PipeWire's own protocol, on the graph's clock.

#include "GraphStream.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

// When this machine stalls past a cycle, PipeWire's timer-driven null sink skips the
// cycles it missed and goes on at the time it is: at the sink that time passed (a sound
// card plays on, or runs dry), but a recording made through the pulse server loses it,
// so every sound placed by the clock appears a cycle early after each skip. This recorder
// keeps each skipped cycle as the silence it was, from the graph's own position at each
// cycle, so that the recording's time is the sink's.
class TGraphRecorder {
public:
    static constexpr int Rate = 44100; // mono 32-bit float, as the pulse server's recording

    // sinkName: the sink whose monitor is recorded; the server is PIPEWIRE_REMOTE's.
    explicit TGraphRecorder(const char* sinkName);
    ~TGraphRecorder();
    TGraphRecorder(const TGraphRecorder&) = delete;
    TGraphRecorder& operator=(const TGraphRecorder&) = delete;

    // True once the first cycle has been recorded.
    bool Ready() const;
    // Ends the recording: the samples, each skipped cycle filled in with silence.
    std::vector<float> Stop();
    // The cycles filled in, and how long they lasted.
    int SkippedCycles() const { return skipped; }
    double SkippedMs() const { return skippedMs; }
    // Once stopped: the graph's cycle (its quantum), the median of its steps, in ms.
    double CycleMs() const;
    // When a sample of what Stop gave passed the sink, on the system's monotonic clock
    // (std::chrono::steady_clock's), from the graph's time at the start of its cycle.
    std::chrono::steady_clock::time_point HeardAt(std::size_t sample) const;

private:
    struct TCycle {
        std::uint64_t Ticks; // the graph's position
        std::int64_t Now;    // and its monotonic time, in ns
        std::uint64_t End;   // the samples recorded up to the end of this cycle
    };
    struct TCycleStart {
        std::size_t Sample; // in the timeline that Stop gives
        std::int64_t Now;
    };

    void Process();

    std::unique_ptr<TGraphStream> connection;
    std::vector<float> samples; // reserved ahead: the data thread does not allocate
    std::vector<TCycle> cycles;
    std::vector<TCycleStart> starts; // Stop's
    std::uint64_t recorded = 0;       // the data thread's until Stop
    std::atomic<std::uint64_t> cycleCount {0};
    std::uint32_t graphRate = 48000; // the data thread's until Stop, as is raised
    bool raised = false;
    int skipped = 0;
    double skippedMs = 0;
};
