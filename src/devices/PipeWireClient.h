#pragma once

// A connection to PipeWire through its own protocol, on a thread loop of its own, with at
// most one stream: made and ended in the order PipeWire needs.

#include "devices/LoopLock.h"

#include <pipewire/pipewire.h>

namespace devices {

class TPipeWireClient {
public:
    TPipeWireClient() = default;
    ~TPipeWireClient() { Close(); }
    TPipeWireClient(const TPipeWireClient&) = delete;
    TPipeWireClient& operator=(const TPipeWireClient&) = delete;

    // Starts the loop and connects to the server PIPEWIRE_REMOTE names, else the user's;
    // false when none answers. The core's events, where given, go to data from the first
    // on (the server's info comes once, at once). Returns with the loop unlocked.
    bool Connect(const char* loopName, const pw_core_events* coreEvents = nullptr, void* data = nullptr);
    pw_thread_loop* Loop() const { return loop; }
    pw_core* Core() const { return core; }
    // The loop locked: the stream to end with the connection, taken over.
    void Adopt(pw_stream* made) { stream = made; }
    pw_stream* Stream() const { return stream; }
    // Once closed, the data thread has left the stream's last cycle for good.
    void Close();

private:
    pw_thread_loop* loop = nullptr; // owned, as are the three below
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook coreListener {};
};

using TLoopLock = TLoopLockOf<pw_thread_loop, pw_thread_loop_lock, pw_thread_loop_unlock>;

} // namespace devices
