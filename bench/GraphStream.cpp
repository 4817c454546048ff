/*
 * Sets up one PipeWire stream in steps that each need the one before: loop, context, running
 * thread, core, stream. A failed step leaves the later pointers null, and Close() tests them to
 * undo only what was made, in reverse.
 */
#include "GraphStream.h"

#include <spa/param/audio/format-utils.h>

#include <cstdint>

TGraphStream::TGraphStream(const char* name, pw_properties* properties, pw_direction direction, int rate, TProcess process, void* self)
{
    pw_init(nullptr, nullptr);
    loop = pw_thread_loop_new(name, nullptr);
    if (!loop) {
        // pw_stream_new takes the properties over, so each path that never reaches it frees them
        // itself.
        pw_properties_free(properties);
        return;
    }
    context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
    if (!context || pw_thread_loop_start(loop) < 0) {
        pw_properties_free(properties);
        return;
    }
    pw_thread_loop_lock(loop);
    core = pw_context_connect(context, nullptr, 0);
    if (core)
        stream = pw_stream_new(core, name, properties);
    else
        pw_properties_free(properties);
    if (stream) {
        events.version = PW_VERSION_STREAM_EVENTS;
        events.process = process;
        pw_stream_add_listener(stream, &listener, &events, self);
        spa_audio_info_raw format {};
        format.format = SPA_AUDIO_FORMAT_F32;
        format.rate = static_cast<std::uint32_t>(rate);
        format.channels = 1;
        format.position[0] = SPA_AUDIO_CHANNEL_MONO;
        std::uint8_t podMemory[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(podMemory, sizeof podMemory);
        const spa_pod* parameters[] {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &format)};
        // RT_PROCESS runs the callback on the data thread, so holding the loop's lock does not
        // keep it out.
        const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
        pw_stream_connect(stream, direction, PW_ID_ANY, flags, parameters, 1);
    }
    pw_thread_loop_unlock(loop);
}

void TGraphStream::Close()
{
    if (!loop)
        return;
    pw_thread_loop_lock(loop);
    if (stream)
        pw_stream_destroy(stream);
    if (core)
        pw_core_disconnect(core);
    // pw_thread_loop_stop joins the loop's thread, which needs this lock to finish; stopping while
    // holding it would deadlock.
    pw_thread_loop_unlock(loop);
    pw_thread_loop_stop(loop);
    if (context)
        pw_context_destroy(context);
    pw_thread_loop_destroy(loop);
    // Makes a second call, such as the destructor's after an explicit Close(), return at once.
    loop = nullptr;
}
