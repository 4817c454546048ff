#pragma once

// A stream of mono 32-bit float audio through PipeWire's own protocol, its process
// callback on PipeWire's data thread, for the bench's tools that work on the graph's clock.

#include <pipewire/pipewire.h>

class TGraphStream {
public:
    using TProcess = void (*)(void* self);

    // properties: the stream's (taken over); the server is PIPEWIRE_REMOTE's.
    TGraphStream(const char* name, pw_properties* properties, pw_direction direction, int rate, TProcess process, void* self);
    ~TGraphStream() { Close(); }
    TGraphStream(const TGraphStream&) = delete;
    TGraphStream& operator=(const TGraphStream&) = delete;

    pw_stream* Stream() const { return stream; }
    // Once the stream is destroyed, its data thread has left the last cycle for good.
    void Close();

private:
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook listener {};
    pw_stream_events events {};
};
