#pragma once

// Private sound servers for tests: PulseAudio with a null sink, and a JACK dummy server.
// Each lives in a folder of its own and is ended by its PID.

#include "ChildProcess.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

// Polls until check() holds or seconds have passed.
template <typename Check>
bool WaitFor(Check check, int seconds = 5)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!check()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline std::string MakeTempFolder(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    return mkdtemp(pattern.data()) ? pattern : std::string {};
}

// PulseAudio with one null sink "korvanel"; this process's PulseAudio clients talk to it.
class PulseServer {
public:
    PulseServer()
        : folder(MakeTempFolder("korvanel-pulse")), address("unix:" + folder + "/native"),
          server({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                     "--disable-shm=yes", "-L", "module-native-protocol-unix socket=" + folder + "/native", "-L",
                     "module-null-sink sink_name=korvanel rate=44100"},
              "", {"HOME=" + folder, "XDG_RUNTIME_DIR=" + folder})
    {
        ready = server.Started() && WaitFor([this] { return ChildProcess::Succeeds({"pactl", "-s", address, "info"}); });
        setenv("PULSE_SERVER", address.c_str(), 1);
    }
    ~PulseServer()
    {
        unsetenv("PULSE_SERVER");
        server.Stop();
        std::filesystem::remove_all(folder);
    }

    bool Ready() const { return ready; }
    const std::string& Address() const { return address; }
    const std::string& Folder() const { return folder; }

    // What the server reports for the first playback stream: how long a sample written now
    // takes to be heard, its buffer and the sink's together, in ms; -1 without a stream.
    double StreamLatencyMs() const
    {
        const std::string report = ChildProcess::OutputOf({"pactl", "-s", address, "list", "sink-inputs"});
        std::smatch buffer, sink;
        if (!std::regex_search(report, buffer, std::regex(R"(Buffer Latency: ([0-9.]+) usec)"))
            || !std::regex_search(report, sink, std::regex(R"(Sink Latency: ([0-9.]+) usec)")))
            return -1;
        return (std::stod(buffer[1]) + std::stod(sink[1])) / 1000;
    }

private:
    std::string folder;
    std::string address;
    ChildProcess server;
    bool ready = false;
};

// Records the null sink's monitor as mono 32-bit float samples at 44100 Hz.
class SinkRecorder {
public:
    explicit SinkRecorder(const PulseServer& pulse)
        : file(pulse.Folder() + "/recording.raw"),
          recorder({"parec", "-s", pulse.Address(), "-d", "korvanel.monitor", "--raw", "--format=float32le",
                       "--rate=44100", "--channels=1", "--latency-msec=20"},
              file)
    {
        // The recording has begun once its first bytes are there.
        ready = recorder.Started() && WaitFor([this] {
            std::error_code error;
            return std::filesystem::file_size(file, error) > 0;
        });
    }

    bool Ready() const { return ready; }

    std::vector<float> Stop()
    {
        recorder.Stop();
        std::vector<float> samples(std::filesystem::file_size(file) / sizeof(float));
        std::FILE* in = std::fopen(file.c_str(), "rb");
        if (in) {
            samples.resize(std::fread(samples.data(), sizeof(float), samples.size(), in));
            std::fclose(in);
        }
        return samples;
    }

private:
    std::string file;
    ChildProcess recorder;
    bool ready = false;
};

// A JACK server on the dummy back end under a name of its own; this process's JACK
// clients talk to it.
class JackServer {
public:
    JackServer()
        : name("korvanel-test-" + std::to_string(getpid())),
          server({"jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256"}, "",
              {"JACK_DEFAULT_SERVER=" + name, "JACK_NO_START_SERVER=1"})
    {
        setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        ready = server.Started() && WaitFor([] { return ChildProcess::Succeeds({"jack_lsp"}); });
    }
    ~JackServer()
    {
        server.Stop();
        unsetenv("JACK_DEFAULT_SERVER");
    }

    bool Ready() const { return ready; }

private:
    std::string name;
    ChildProcess server;
    bool ready = false;
};
