#pragma once

// The built-in synthesizer's playback stream on the PulseAudio server (PipeWire's too).

#include "devices/AudioStream.h"
#include "devices/ServerCycle.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sys/time.h>
#include <thread>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace devices {

class TSynthFeed;

// How often the server has found a stream of this process empty: each time, a gap in the sound.
int PulseUnderflows();

// Renders the feed a period at a time on a real-time thread of its own and keeps the
// server's buffer nearly full: the server asks for the next period as soon as one has
// played, so a late wake-up of this process or of the server eats into the buffer instead
// of into the sound. A note sent now sounds within a period plus the buffer. The feed
// places its messages by the server's requests, which come as the sound card plays.
class TPulseStream : public TAudioStream {
public:
    static constexpr int PeriodFrames = 256;
    // For what is played live: 20 ms at 44.1 kHz (less brings underflows), and 43 ms on
    // PipeWire (where what is played live goes through PipeWire's own protocol if it can),
    // where less makes the server run its whole graph on a shorter cycle, which a slow
    // machine cannot keep up without gaps.
    static constexpr int ShallowBufferFrames = 900;
    static constexpr int PipeWireShortestBufferFrames = 1900;

    // bufferFrames: what the server is asked to hold (on PipeWire at least PipeWireShortestBufferFrames).
    TPulseStream(TSynthFeed& feed, int sampleRate, int bufferFrames, const char* name);
    ~TPulseStream() override;
    TPulseStream(const TPulseStream&) = delete;
    TPulseStream& operator=(const TPulseStream&) = delete;

    bool Start() override;
    bool Connected() const override { return connected.load(std::memory_order_acquire); }
    // Once started: the server's cookie where the server is PipeWire's pulse server.
    std::optional<std::uint32_t> PipeWireCookie() const { return pipeWireCookie; }
    // Once started: the rate the server runs at by default, as it reports it; 0 where it did not.
    int ServerRate() const { return serverRate; }
    // How long after its place on the feed's clock a message is heard: the server's buffer,
    // on PipeWire two of its graph's cycles, and its sink's latency; 0 before the stream's
    // first period.
    std::int64_t LatencyNs() const { return heardLatencyNs.load(std::memory_order_relaxed); }
    // Any thread: what the server holds and has not played is dropped, so that what is
    // rendered next is heard at once; false where the stream plays nothing to drop.
    bool Flush();

private:
    static constexpr std::size_t FrameBytes = 2 * sizeof(float); // stereo, as rendered
    // A server that does not answer within this (one held still) is none.
    static constexpr int StartLimitMs = 2000;
    static constexpr double SinkAverageReports = 16;

    bool Connect();
    bool StartStream();
    // Mainloop lock held: waits for a callback to signal; false once the start's limit has passed.
    bool Wait();
    void AskServerInfo();
    void Run();
    bool ClockAfresh(std::size_t room, std::size_t periodBytes);
    // earlyNs: how long before its wake-up the period is due; afresh: the first after a flush.
    void RenderPeriod(float* left, float* right, float* interleaved, std::int64_t earlyNs, bool afresh);
    void ReadLatency();
    void Disconnect();
    static void Signal(void* stream);

    TSynthFeed& feed; // the driver's
    const int rate;
    int bufferFrames;
    int grantedFrames = 0; // the buffer the server keeps
    std::optional<std::uint32_t> pipeWireCookie;
    int serverRate = 0;
    TServerCycle serverCycle; // the render thread's, as is the next
    std::optional<std::size_t> roomBeforeWait; // the room there was when it last waited
    const char* const name; // static
    pa_threaded_mainloop* mainloop = nullptr; // owned, as are the two below
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    bool tooLate = false; // the start's limit has passed; the mainloop lock held
    std::atomic<bool> running {false};
    std::atomic<bool> connected {false};
    std::atomic<std::int64_t> heardLatencyNs {0};
    double sinkLatencyNs = -1; // averaged, the mainloop lock held, as is the next; none yet while negative
    timeval lastReport {};
    std::atomic<bool> flushed {false}; // until the render thread sees it
    enum class TRefill { None, Flushed, Asked, Filled };
    TRefill refill = TRefill::None; // after a flush; the render thread's
    std::thread renderer;
};

} // namespace devices
