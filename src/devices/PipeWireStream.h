#pragma once

// What is played live, on PipeWire through its own protocol. The feed is rendered when the
// graph asks for a cycle, so a note sent now is in the next cycle and heard at the start of
// the one after: one to two cycles. Through PipeWire's pulse server it would also wait
// behind that server's buffer, which must be deep enough to ride out its late requests.

#include "devices/AudioStream.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <time.h>

namespace devices {

class TSynthFeed;

class TPipeWireStream : public TAudioStream {
public:
    // The cycle it asks of the graph, which runs all its streams on the shortest one asked,
    // rounded down to a power of two. A note waits up to a cycle and is heard a cycle after:
    // at 256 frames (5.3 ms at 48 kHz) within 12 ms; 512 let a click take 22 ms.
    static constexpr int LiveCycleFrames = 256;

    // serverCookie: the cookie of the server the pulse streams play on; a PipeWire found by
    // its own protocol is used only if it is that one.
    TPipeWireStream(TSynthFeed& feed, int sampleRate, const char* name, std::uint32_t serverCookie);
    ~TPipeWireStream() override;
    TPipeWireStream(const TPipeWireStream&) = delete;
    TPipeWireStream& operator=(const TPipeWireStream&) = delete;

    bool Start() override;
    bool Connected() const override { return connected.load(std::memory_order_acquire); }

private:
    struct TGraph; // PipeWire's objects and hooks

    static constexpr int ScratchFrames = 1024;
    static constexpr int StartLimitMs = 2000;

    bool OnTheSongsServer(timespec& deadline);
    bool StartStream(timespec& deadline);
    void Process();
    void Lost(); // the server has gone

    TSynthFeed& feed; // the driver's
    const int rate;
    const char* const name; // static
    const std::uint32_t cookie;
    std::unique_ptr<TGraph> graph;
    bool raised = false; // the data thread's
    std::atomic<bool> connected {false};
    std::atomic<bool> running {true};
    std::thread silence; // once the server has gone
};

} // namespace devices
