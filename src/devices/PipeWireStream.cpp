#include "devices/PipeWireStream.h"

#include "devices/PipeWireClient.h"
#include "devices/RealTime.h"
#include "devices/SynthFeed.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

// PipeWire's C macros build with statement expressions and compound literals.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wgnu-statement-expression"
#pragma clang diagnostic ignored "-Wc99-extensions"
#endif

#include <algorithm>
#include <optional>
#include <string>

namespace devices {

namespace {

constexpr std::uint32_t FrameBytes = 2 * sizeof(float); // stereo, interleaved

} // namespace

struct TPipeWireStream::TGraph {
    TGraph() = default;
    TGraph(const TGraph&) = delete;
    TGraph& operator=(const TGraph&) = delete;
    ~TGraph() { client.Close(); } // before the hooks it calls through

    // Loop locked: waits for a callback to signal, false once the deadline has passed.
    bool Wait(timespec& deadline) { return pw_thread_loop_timed_wait_full(client.Loop(), &deadline) == 0; }
    void Signal() { pw_thread_loop_signal(client.Loop(), false); }

    TPipeWireClient client;
    spa_hook streamListener {};
    pw_core_events coreEvents {};
    pw_stream_events streamEvents {};
    // Written by the loop's callbacks, read with the loop locked.
    std::optional<std::uint32_t> cookie;
    pw_stream_state state = PW_STREAM_STATE_CONNECTING;
};

TPipeWireStream::TPipeWireStream(TSynthFeed& streamFeed, int sampleRate, const char* streamName, std::uint32_t serverCookie)
    : feed(streamFeed), rate(sampleRate), name(streamName), cookie(serverCookie) {}

TPipeWireStream::~TPipeWireStream()
{
    running = false;
    connected = false; // the stream's end is no loss to play on after
    if (graph)
        graph->client.Close(); // no callback runs after this
    if (silence.joinable())
        silence.join();
}

bool TPipeWireStream::Start()
{
    graph = std::make_unique<TGraph>();
    TGraph& made = *graph;
    made.coreEvents.version = PW_VERSION_CORE_EVENTS;
    made.coreEvents.info = [](void* self, const pw_core_info* info) {
        TGraph& to = *static_cast<TPipeWireStream*>(self)->graph;
        to.cookie = info->cookie;
        to.Signal();
    };
    made.coreEvents.error = [](void* self, std::uint32_t id, int, int, const char*) {
        if (id == PW_ID_CORE)
            static_cast<TPipeWireStream*>(self)->Lost();
    };
    if (!made.client.Connect("korvanel-live", &made.coreEvents, this))
        return false;
    const TLoopLock locked(made.client.Loop());
    timespec deadline {};
    pw_thread_loop_get_time(made.client.Loop(), &deadline, std::int64_t {StartLimitMs} * SPA_NSEC_PER_MSEC);
    connected = OnTheSongsServer(deadline) && StartStream(deadline);
    return connected;
}

// Loop locked. A PipeWire other than the one the song plays on would sound where nobody listens.
bool TPipeWireStream::OnTheSongsServer(timespec& deadline)
{
    while (!graph->cookie)
        if (!graph->Wait(deadline))
            return false;
    return *graph->cookie == cookie;
}

// Loop locked: true once the session manager has linked the stream to the sink and the
// graph runs it.
bool TPipeWireStream::StartStream(timespec& deadline)
{
    TGraph& made = *graph;
    const std::string latency = std::to_string(LiveCycleFrames) + "/" + std::to_string(rate);
    made.client.Adopt(pw_stream_new(made.client.Core(), name,
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Music",
            PW_KEY_NODE_LATENCY, latency.c_str(), nullptr)));
    pw_stream* stream = made.client.Stream();
    if (!stream)
        return false;
    made.streamEvents.version = PW_VERSION_STREAM_EVENTS;
    made.streamEvents.state_changed = [](void* self, pw_stream_state, pw_stream_state state, const char*) {
        auto& to = *static_cast<TPipeWireStream*>(self);
        to.graph->state = state;
        if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)
            to.Lost();
        to.graph->Signal();
    };
    made.streamEvents.process = [](void* self) { static_cast<TPipeWireStream*>(self)->Process(); };
    pw_stream_add_listener(stream, &made.streamListener, &made.streamEvents, this);

    spa_audio_info_raw format {};
    format.format = SPA_AUDIO_FORMAT_F32;
    format.rate = static_cast<std::uint32_t>(rate);
    format.channels = 2;
    format.position[0] = SPA_AUDIO_CHANNEL_FL;
    format.position[1] = SPA_AUDIO_CHANNEL_FR;
    std::uint8_t podMemory[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(podMemory, sizeof podMemory);
    const spa_pod* parameters[] {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &format)};
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    if (pw_stream_connect(stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, parameters, 1) < 0)
        return false;
    while (made.state != PW_STREAM_STATE_STREAMING)
        if (made.state == PW_STREAM_STATE_ERROR || made.state == PW_STREAM_STATE_UNCONNECTED || !made.Wait(deadline))
            return false;
    return true;
}

// PipeWire's data thread, once a cycle: as much as the graph asks for, rendered now. The
// graph waits for it, so it is as urgent as the server's own.
void TPipeWireStream::Process()
{
    if (!raised) {
        platform::RaiseToRealTime(RenderPriority);
        raised = true;
    }
    pw_stream* stream = graph->client.Stream();
    pw_buffer* buffer = pw_stream_dequeue_buffer(stream);
    if (!buffer)
        return;
    spa_data& data = buffer->buffer->datas[0];
    if (auto* out = static_cast<float*>(data.data)) {
        std::uint64_t frames = data.maxsize / FrameBytes;
        if (buffer->requested > 0)
            frames = std::min(frames, buffer->requested);
        float left[ScratchFrames];
        float right[ScratchFrames];
        for (std::uint64_t done = 0; done < frames;) {
            const auto count = static_cast<int>(std::min<std::uint64_t>(ScratchFrames, frames - done));
            feed.RenderNow(left, right, count);
            float* to = out + 2 * done;
            for (int frame = 0; frame < count; ++frame) {
                to[2 * frame] = left[frame];
                to[2 * frame + 1] = right[frame];
            }
            done += static_cast<std::uint64_t>(count);
        }
        data.chunk->offset = 0;
        data.chunk->stride = FrameBytes;
        data.chunk->size = static_cast<std::uint32_t>(frames * FrameBytes);
    }
    pw_stream_queue_buffer(stream, buffer);
}

// The loop's thread. While starting, the start fails; once playing, the feed plays on into
// silence, so that what is sent live never piles up for a stream made anew.
void TPipeWireStream::Lost()
{
    graph->Signal();
    if (connected.exchange(false))
        silence = std::thread([this] { PlayIntoSilence(feed, rate, running); });
}

} // namespace devices
