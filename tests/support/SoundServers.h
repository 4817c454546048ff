#pragma once

// Private sound servers for tests: PulseAudio, or PipeWire with its pulse server, with a
// null sink; and a JACK dummy server.
// Each lives in a folder of its own and is ended by its PID.

#include "ChildProcess.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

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

// A sound server that speaks PulseAudio's protocol, with one null sink "korvanel" at
// 44100 Hz as its default; while it lives, this process's PulseAudio clients talk to it.
class SinkServer {
public:
    virtual ~SinkServer() { unsetenv("PULSE_SERVER"); }
    SinkServer(const SinkServer&) = delete;
    SinkServer& operator=(const SinkServer&) = delete;

    virtual const char* Name() const = 0;
    bool Ready() const { return ready; }
    const std::string& Address() const { return address; }
    const std::string& Folder() const { return folder; }
    // What the server reports for the playback stream of that name (the first stream where
    // "" is given): how long a sample written now takes to be heard, its buffer and the
    // sink's together, in ms; -1 without such a stream or a report.
    virtual double StreamLatencyMs(const std::string& = "") const { return -1; }
    // The sink stops taking sound (suspended, or its server hangs), or takes it again.
    virtual bool Hold(bool held) const = 0;

protected:
    explicit SinkServer(const std::string& prefix) : folder(MakeTempFolder(prefix)) {}
    // Once the server answers at socket: the null sink, and this process's clients to it.
    void Connect(const std::string& socket, bool loadSink)
    {
        address = "unix:" + socket;
        ready = WaitFor([this] { return ChildProcess::Succeeds({"pactl", "-s", address, "info"}); });
        // A loaded sink may take a moment to be known by name to the server's clients.
        if (ready && loadSink)
            ready = ChildProcess::Succeeds({"pactl", "-s", address, "load-module", "module-null-sink", "sink_name=korvanel", "rate=44100"})
                && WaitFor([this] { return ChildProcess::Succeeds({"pactl", "-s", address, "set-default-sink", "korvanel"}); });
        setenv("PULSE_SERVER", address.c_str(), 1);
    }

    std::string folder;
    std::string address;
    bool ready = false;
};

// PulseAudio itself.
class PulseServer : public SinkServer {
public:
    PulseServer()
        : SinkServer("korvanel-pulse"),
          server({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                     "--disable-shm=yes", "-L", "module-native-protocol-unix socket=" + folder + "/native", "-L",
                     "module-null-sink sink_name=korvanel rate=44100"},
              "", {"HOME=" + folder, "XDG_RUNTIME_DIR=" + folder})
    {
        if (server.Started())
            Connect(folder + "/native", false);
    }
    ~PulseServer() override
    {
        HoldStill(false); // a held server would never take its end
        server.Stop();
        std::filesystem::remove_all(folder);
    }

    const char* Name() const override { return "PulseAudio"; }
    bool Hold(bool held) const override
    {
        return ChildProcess::Succeeds({"pactl", "-s", address, "suspend-sink", "korvanel", held ? "1" : "0"});
    }
    // The server itself is held still by its PID: it takes connections and answers none.
    bool HoldStill(bool held) const { return kill(server.Pid(), held ? SIGSTOP : SIGCONT) == 0; }
    double StreamLatencyMs(const std::string& name = "") const override
    {
        std::string report = ChildProcess::OutputOf({"pactl", "-s", address, "list", "sink-inputs"});
        if (!name.empty()) { // that stream's part of the report
            const std::size_t named = report.find("media.name = \"" + name + "\"");
            const std::size_t start = named == std::string::npos ? std::string::npos : report.rfind("Sink Input #", named);
            if (start == std::string::npos)
                return -1;
            report = report.substr(start, report.find("Sink Input #", named) - start);
        }
        std::smatch buffer, sink;
        if (!std::regex_search(report, buffer, std::regex(R"(Buffer Latency: ([0-9.]+) usec)"))
            || !std::regex_search(report, sink, std::regex(R"(Sink Latency: ([0-9.]+) usec)")))
            return -1;
        return (std::stod(buffer[1]) + std::stod(sink[1])) / 1000;
    }

private:
    ChildProcess server;
};

// PipeWire with its PulseAudio service, as Debian 12's desktops run it, headless: a
// session bus of its own, then the server, its session manager and the pulse server.
// Its pactl reports no stream latency.
class PipeWireServer : public SinkServer {
public:
    PipeWireServer()
        : SinkServer("korvanel-pipewire"), environment {"HOME=" + folder, "XDG_RUNTIME_DIR=" + folder,
                                                          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + folder + "/bus"},
          bus({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + folder + "/bus"}, "", environment),
          server({"pipewire"}, "", environment)
    {
        if (!bus.Started() || !server.Started()
            || !WaitFor([this] { return std::filesystem::exists(folder + "/pipewire-0"); }))
            return;
        setenv("PIPEWIRE_REMOTE", (folder + "/pipewire-0").c_str(), 1); // for clients of its own protocol
        manager.emplace(std::vector<std::string> {"wireplumber"}, "", environment);
        pulse.emplace(std::vector<std::string> {"pipewire-pulse"}, "", environment);
        Connect(folder + "/pulse/native", true);
        // The session manager links a new stream to the default sink once it has seen both.
        ready = ready && WaitFor([this] {
            return ChildProcess::OutputOf({"pactl", "-s", address, "get-default-sink"}).starts_with("korvanel");
        });
    }
    ~PipeWireServer() override
    {
        Hold(false); // a held server would never take its end
        pulse.reset();
        manager.reset();
        server.Stop();
        bus.Stop();
        std::filesystem::remove_all(folder);
    }

    const char* Name() const override { return "PipeWire"; }
    // Its pulse server takes a suspended sink's sound on: the server itself is held still.
    bool Hold(bool held) const override { return kill(server.Pid(), held ? SIGSTOP : SIGCONT) == 0; }

private:
    std::vector<std::string> environment;
    ChildProcess bus;
    ChildProcess server;
    std::optional<ChildProcess> manager;
    std::optional<ChildProcess> pulse;
};

enum class SoundServerKind { PulseAudio, PipeWire };

inline std::unique_ptr<SinkServer> StartSinkServer(SoundServerKind kind)
{
    if (kind == SoundServerKind::PipeWire)
        return std::make_unique<PipeWireServer>();
    return std::make_unique<PulseServer>();
}

// The command that records the sink's monitor, mono float32 at 44.1 kHz, to its output.
inline std::vector<std::string> MonitorRecording(const SinkServer& pulse, int latencyMs)
{
    return {"parec", "-s", pulse.Address(), "-d", "korvanel.monitor", "--raw", "--format=float32le", "--rate=44100",
        "--channels=1", "--latency-msec=" + std::to_string(latencyMs)};
}

// Records the null sink's monitor as mono 32-bit float samples at 44100 Hz.
class SinkRecorder {
public:
    explicit SinkRecorder(const SinkServer& pulse)
        : file(pulse.Folder() + "/recording.raw"), recorder(MonitorRecording(pulse, 20), file)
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
    void Stop() { server.Stop(); }

private:
    std::string name;
    ChildProcess server;
    bool ready = false;
};
