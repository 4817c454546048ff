#pragma once

// Records one JACK output port into memory: a client of the test's own, connected to it.

#include <jack/jack.h>

#include <atomic>
#include <string>
#include <vector>

class JackRecorder {
public:
    // Records up to frames frames of the port once it is connected.
    JackRecorder(const std::string& port, std::size_t frames) : samples(frames)
    {
        client = jack_client_open("korvanel-test-recorder", JackNoStartServer, nullptr);
        if (!client)
            return;
        input = jack_port_register(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client, Process, this);
        ready = input && jack_activate(client) == 0
            && jack_connect(client, port.c_str(), (std::string(jack_get_client_name(client)) + ":in").c_str()) == 0;
    }
    ~JackRecorder()
    {
        if (client)
            jack_client_close(client);
    }
    JackRecorder(const JackRecorder&) = delete;
    JackRecorder& operator=(const JackRecorder&) = delete;

    bool Ready() const { return ready; }
    bool Full() const { return recorded.load() >= samples.size(); }
    // The rate the server runs at.
    double Rate() const { return client ? jack_get_sample_rate(client) : 0; }
    // What was recorded, once Full.
    const std::vector<float>& Samples() const { return samples; }
    // The server's frame counter now, and at the first recorded frame.
    std::uint32_t FrameNow() const { return jack_frame_time(client); }
    std::uint32_t FirstFrame() const { return firstFrame.load(); }

private:
    // Each frame where the server's counter puts it, so that a cycle the server skips
    // leaves silence rather than shifting what follows.
    static int Process(jack_nframes_t frames, void* self)
    {
        auto& recorder = *static_cast<JackRecorder*>(self);
        const auto* in = static_cast<const float*>(jack_port_get_buffer(recorder.input, frames));
        const jack_nframes_t now = jack_last_frame_time(recorder.client);
        if (recorder.recorded.load() == 0)
            recorder.firstFrame.store(now);
        std::size_t at = now - recorder.firstFrame.load();
        for (jack_nframes_t i = 0; i < frames && at < recorder.samples.size(); ++i)
            recorder.samples[at++] = in[i];
        recorder.recorded.store(at);
        return 0;
    }

    jack_client_t* client = nullptr;
    jack_port_t* input = nullptr;
    std::vector<float> samples;
    std::atomic<std::size_t> recorded {0};
    std::atomic<std::uint32_t> firstFrame {0};
    bool ready = false;
};
