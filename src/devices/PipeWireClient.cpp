/*
 * Builds a PipeWire connection step by step and takes it down in reverse, with Close also clearing
 * up whatever a failed Connect left behind.
 */
#include "devices/PipeWireClient.h"

#include <mutex>

// PipeWire's C macros build with statement expressions.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wgnu-statement-expression"
#endif

namespace devices {

bool TPipeWireClient::Connect(const char* loopName, const pw_core_events* coreEvents, void* data)
{
    static std::once_flag initialized;
    std::call_once(initialized, [] { pw_init(nullptr, nullptr); });
    loop = pw_thread_loop_new(loopName, nullptr);
    if (!loop)
        return false;
    context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
    if (!context || pw_thread_loop_start(loop) < 0)
        return false;
    // The loop's thread is already running, so the core and its listener are set up under the
    // lock.
    const TLoopLock locked(loop);
    core = pw_context_connect(context, nullptr, 0);
    if (core && coreEvents)
        pw_core_add_listener(core, &coreListener, coreEvents, data);
    return core != nullptr;
}

void TPipeWireClient::Close()
{
    if (!loop)
        return;
    {
        // The lock must be released before the loop is stopped, because stopping waits for a
        // thread that may need it.
        const TLoopLock locked(loop);
        if (stream)
            pw_stream_destroy(stream);
        if (core)
            pw_core_disconnect(core);
        stream = nullptr;
        core = nullptr;
    }
    pw_thread_loop_stop(loop);
    if (context)
        pw_context_destroy(context);
    pw_thread_loop_destroy(loop);
    context = nullptr;
    loop = nullptr;
}

} // namespace devices
