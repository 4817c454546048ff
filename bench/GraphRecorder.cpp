/*
 * Records what a sink plays as mono samples and rebuilds a timeline in which cycles the graph
 * skipped stand as silence. The constructor connects a capture stream; from then on Process, on
 * PipeWire's data thread, appends each cycle's samples and notes the graph's position with the
 * running sample total. Stop closes the connection first, then compares the positions with the
 * sample counts to find the gaps. The two threads share the buffers, and cycleCount publishes each
 * finished entry.
 */
#include "GraphRecorder.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int LongestSeconds = 180;
constexpr int MostCyclesASecond = 400;

} // namespace

// Listener and Events live here because PipeWire keeps pointers to them for as long as the stream
// exists.
struct TGraphRecorder::TConnection {
    pw_thread_loop* Loop = nullptr;
    pw_context* Context = nullptr;
    pw_core* Core = nullptr;
    pw_stream* Stream = nullptr;
    spa_hook Listener {};
    pw_stream_events Events {};

    ~TConnection() { Close(); }

    // Once the stream is destroyed, its data thread has left the last cycle for good.
    void Close()
    {
        // Stop closes before the destructor does, so a second call must do nothing; the null Loop
        // marks that.
        if (!Loop)
            return;
        pw_thread_loop_lock(Loop);
        if (Stream)
            pw_stream_destroy(Stream);
        if (Core)
            pw_core_disconnect(Core);
        pw_thread_loop_unlock(Loop);
        // Stopped with the lock released: stopping waits for the loop's thread, which may need the
        // lock to finish.
        pw_thread_loop_stop(Loop);
        if (Context)
            pw_context_destroy(Context);
        pw_thread_loop_destroy(Loop);
        Loop = nullptr;
    }
};

// Both buffers get their full size here, so the data thread never allocates; there is room for 400
// * 180 = 72000 cycles.
TGraphRecorder::TGraphRecorder(const char* sinkName)
    : connection(std::make_unique<TConnection>()), samples(std::size_t {Rate} * LongestSeconds),
      cycles(std::size_t {MostCyclesASecond} * LongestSeconds)
{
    pw_init(nullptr, nullptr);
    TConnection& c = *connection;
    c.Loop = pw_thread_loop_new("korvanel-recorder", nullptr);
    if (!c.Loop)
        return;
    c.Context = pw_context_new(pw_thread_loop_get_loop(c.Loop), nullptr, 0);
    if (!c.Context || pw_thread_loop_start(c.Loop) < 0)
        return;
    // The loop's thread is already running, so the calls on the core and the stream need its lock.
    pw_thread_loop_lock(c.Loop);
    c.Core = pw_context_connect(c.Context, nullptr, 0);
    if (c.Core) {
        // Its cycle as long as it may be: the program's streams set the graph's.
        pw_properties* properties = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
            PW_KEY_TARGET_OBJECT, sinkName, PW_KEY_STREAM_CAPTURE_SINK, "true", PW_KEY_NODE_LATENCY, "8192/48000", nullptr);
        c.Stream = pw_stream_new(c.Core, "korvanel-recorder", properties);
    }
    if (c.Stream) {
        c.Events.version = PW_VERSION_STREAM_EVENTS;
        c.Events.process = [](void* self) { static_cast<TGraphRecorder*>(self)->Process(); };
        pw_stream_add_listener(c.Stream, &c.Listener, &c.Events, this);
        spa_audio_info_raw format {};
        format.format = SPA_AUDIO_FORMAT_F32;
        format.rate = Rate;
        format.channels = 1;
        format.position[0] = SPA_AUDIO_CHANNEL_MONO;
        std::uint8_t podMemory[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(podMemory, sizeof podMemory);
        const spa_pod* parameters[] {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &format)};
        // RT_PROCESS has Process called on the data thread instead of the loop's; MAP_BUFFERS
        // makes the sample memory readable through data.data.
        const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
        pw_stream_connect(c.Stream, PW_DIRECTION_INPUT, PW_ID_ANY, flags, parameters, 1);
    }
    pw_thread_loop_unlock(c.Loop);
}

TGraphRecorder::~TGraphRecorder() = default;

// Stays false if any step of the connection failed, since no cycle then arrives.
bool TGraphRecorder::Ready() const
{
    return cycleCount.load(std::memory_order_acquire) > 0;
}

// PipeWire's data thread, each cycle: the cycle's samples and the graph's position then.
void TGraphRecorder::Process()
{
    // Done from inside the callback because pthread_self must be the data thread, and only on its
    // first cycle.
    if (!raised) { // a cycle this recorder missed would be filled in as if the graph had skipped it
        sched_param param {};
        param.sched_priority = 88;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        raised = true;
    }
    pw_buffer* buffer = pw_stream_dequeue_buffer(connection->Stream);
    if (!buffer)
        return;
    const spa_data& data = buffer->buffer->datas[0];
    const std::uint64_t count = cycleCount.load(std::memory_order_relaxed);
    pw_time time {};
    if (data.data && data.chunk && count < cycles.size()
        && pw_stream_get_time_n(connection->Stream, &time, sizeof time) == 0 && time.rate.denom != 0) {
        const auto* in = reinterpret_cast<const float*>(static_cast<const std::uint8_t*>(data.data) + data.chunk->offset);
        // Cut to the room left: once samples is full, cycles are still noted, but with an
        // unchanged End.
        const std::uint64_t given = std::min<std::uint64_t>(data.chunk->size / sizeof(float), samples.size() - recorded);
        std::copy(in, in + given, samples.begin() + static_cast<long>(recorded));
        recorded += given;
        graphRate = time.rate.denom;
        // End is a running total, so cycle n holds the samples from the End of cycle n - 1 up to
        // its own.
        cycles[count] = {time.ticks, recorded};
        cycleCount.store(count + 1, std::memory_order_release);
    }
    pw_stream_queue_buffer(connection->Stream, buffer);
}

std::vector<float> TGraphRecorder::Stop()
{
    connection->Close(); // the data thread may be in a cycle till then, using the connection
    cycles.resize(cycleCount.load(std::memory_order_acquire));
    std::vector<float> timeline;
    timeline.reserve(recorded);
    for (std::size_t n = 0; n < cycles.size(); ++n) {
        const std::uint64_t begin = n == 0 ? 0 : cycles[n - 1].End;
        // The graph moves on by each cycle's length; where it moved on further, it skipped
        // cycles (the length is the previous cycle's samples, so a change of cycle is none).
        if (n >= 2) {
            // Ticks count at the graph's rate and samples at Rate, so both are turned into seconds
            // before they are compared.
            const double step = static_cast<double>(cycles[n].Ticks - cycles[n - 1].Ticks) / graphRate;
            const double length = static_cast<double>(cycles[n - 1].End - cycles[n - 2].End) / Rate;
            // An excess of up to half a cycle is let pass. With cycles of 441 samples at 44100 Hz
            // (10 ms) and a step of 1440 ticks at 48000 Hz (30 ms), the excess is 20 ms: 2 cycles
            // skipped and 882 zeros put in before this cycle's samples. A length of zero, as when
            // samples is full, is left out, which also avoids dividing by it.
            if (length > 0 && step - length > length / 2) {
                skipped += static_cast<int>(std::lround((step - length) / length));
                skippedMs += 1000.0 * (step - length);
                timeline.insert(timeline.end(), static_cast<std::size_t>(std::lround((step - length) * Rate)), 0.0f);
            }
        }
        timeline.insert(timeline.end(), samples.begin() + static_cast<long>(begin), samples.begin() + static_cast<long>(cycles[n].End));
    }
    return timeline;
}
