/*
 * Opens a mono float stream on PipeWire's graph. The client connects first; then, under its loop's
 * lock, the stream is made, hooked to the caller's process callback and connected with one fixed
 * format.
 */
#include "GraphStream.h"

#include <spa/param/audio/format-utils.h>

#include <cstdint>

// PipeWire's C macros build with compound literals.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wc99-extensions"
#endif

TGraphStream::TGraphStream(const char* name, pw_properties* properties, pw_direction direction, int rate, TProcess process, void* self)
{
    if (!client.Connect(name)) {
        // pw_stream_new takes the properties over, so they are freed only where it is never
        // reached.
        pw_properties_free(properties);
        return;
    }
    const devices::TLoopLock locked(client.Loop());
    client.Adopt(pw_stream_new(client.Core(), name, properties));
    pw_stream* stream = client.Stream();
    if (!stream)
        return;
    // The listener keeps pointers to events and the hook, so both are members, not locals.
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
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    pw_stream_connect(stream, direction, PW_ID_ANY, flags, parameters, 1);
}
