#pragma once

// A stream of mono 32-bit float audio through PipeWire's own protocol, its process
// callback on PipeWire's data thread, for the tools and tests that work on the graph's clock.

#include "devices/PipeWireClient.h"

class TGraphStream {
public:
    using TProcess = void (*)(void* self);

    // properties: the stream's (taken over); the server is PIPEWIRE_REMOTE's.
    TGraphStream(const char* name, pw_properties* properties, pw_direction direction, int rate, TProcess process, void* self);
    TGraphStream(const TGraphStream&) = delete;
    TGraphStream& operator=(const TGraphStream&) = delete;

    pw_stream* Stream() const { return client.Stream(); }
    // Once the stream is destroyed, its data thread has left the last cycle for good.
    void Close() { client.Close(); }

private:
    spa_hook listener {};
    pw_stream_events events {};
    devices::TPipeWireClient client; // ended before the hook it calls through
};
