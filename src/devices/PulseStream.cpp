#include "devices/PulseStream.h"

#include "devices/LoopLock.h"
#include "devices/RealTime.h"
#include "devices/SynthFeed.h"
#include "platform/SteadyClock.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <string_view>
#include <thread>
#include <vector>

namespace devices {

namespace {

std::atomic<int> underflows {0};

using TLocked = TLoopLockOf<pa_threaded_mainloop, pa_threaded_mainloop_lock, pa_threaded_mainloop_unlock>;

} // namespace

int PulseUnderflows()
{
    return underflows.load(std::memory_order_relaxed);
}

TPulseStream::TPulseStream(TSynthFeed& streamFeed, int sampleRate, int buffer, const char* streamName)
    : feed(streamFeed), rate(sampleRate), bufferFrames(buffer), name(streamName) {}

TPulseStream::~TPulseStream()
{
    if (mainloop) {
        {
            const TLocked locked(mainloop);
            running = false;
            pa_threaded_mainloop_signal(mainloop, 0);
        }
        if (renderer.joinable())
            renderer.join();
        Disconnect();
        pa_threaded_mainloop_stop(mainloop);
        pa_threaded_mainloop_free(mainloop);
    }
}

bool TPulseStream::Start()
{
    mainloop = pa_threaded_mainloop_new();
    if (!mainloop || pa_threaded_mainloop_start(mainloop) < 0)
        return false;
    if (!Connect()) {
        Disconnect();
        return false;
    }
    running = true;
    connected = true;
    renderer = std::thread([this] { Run(); });
    return true;
}

void TPulseStream::Signal(void* stream)
{
    pa_threaded_mainloop_signal(static_cast<TPulseStream*>(stream)->mainloop, 0);
}

bool TPulseStream::Connect()
{
    const TLocked locked(mainloop);
    context = pa_context_new(pa_threaded_mainloop_get_api(mainloop), "MIDI-Korvanel");
    if (!context)
        return false;
    // The mainloop's thread takes the server's requests for sound: it is as urgent as the
    // rendering. The callback also runs on the caller's thread, inside pa_context_connect,
    // and that thread stays as it is.
    pa_context_set_state_callback(context, [](pa_context*, void* self) {
        if (pa_threaded_mainloop_in_thread(static_cast<TPulseStream*>(self)->mainloop))
            platform::RaiseToRealTime(RenderPriority);
        Signal(self);
    }, this);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    pa_time_event* limit = pa_context_rttime_new(context, pa_rtclock_now() + StartLimitMs * PA_USEC_PER_MSEC,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
            static_cast<TPulseStream*>(self)->tooLate = true;
            Signal(self);
        }, this);
    const bool started = limit && StartStream();
    if (limit)
        pa_threaded_mainloop_get_api(mainloop)->time_free(limit);
    return started;
}

bool TPulseStream::Wait()
{
    if (tooLate)
        return false;
    pa_threaded_mainloop_wait(mainloop);
    return !tooLate;
}

// Mainloop lock held, context connecting.
bool TPulseStream::StartStream()
{
    for (pa_context_state_t state; (state = pa_context_get_state(context)) != PA_CONTEXT_READY;)
        if (!PA_CONTEXT_IS_GOOD(state) || !Wait())
            return false;

    AskServerInfo();
    if (pipeWireCookie)
        bufferFrames = std::max(bufferFrames, PipeWireShortestBufferFrames);
    const pa_sample_spec format {PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(rate), 2};
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
    stream = pa_stream_new_with_proplist(context, name, &format, nullptr, properties);
    pa_proplist_free(properties);
    if (!stream)
        return false;
    pa_stream_set_state_callback(stream, [](pa_stream*, void* self) { Signal(self); }, this);
    pa_stream_set_write_callback(stream, [](pa_stream*, std::size_t, void* self) { Signal(self); }, this);
    pa_stream_set_underflow_callback(stream, [](pa_stream*, void*) {
        underflows.fetch_add(1, std::memory_order_relaxed);
    }, nullptr);
    const auto bytes = [&](int frames) { return static_cast<std::uint32_t>(static_cast<std::size_t>(frames) * pa_frame_size(&format)); };
    // The server keeps the buffer queued, sink included, and asks for more each period.
    pa_buffer_attr buffer {};
    buffer.maxlength = static_cast<std::uint32_t>(-1);
    buffer.tlength = bytes(bufferFrames);
    // PipeWire's pulse server starts a stream, and restarts it after a flush, once it holds
    // what prebuf asks for; the stream's clock takes it to start at the first period. The
    // whole buffer would make it wait for the refill to be rendered, which a slow machine
    // hears as the first notes after "Abspielen" coming late. PulseAudio starts it as the
    // clock takes it with its own default.
    buffer.prebuf = pipeWireCookie ? bytes(PeriodFrames) : static_cast<std::uint32_t>(-1);
    // PipeWire's pulse server asks for more once minreq is missing: below its shortest graph
    // cycle, so that it asks each cycle and the cycle the stream's latency counts is the graph's.
    buffer.minreq = bytes(pipeWireCookie ? PeriodFrames / 4 : PeriodFrames);
    buffer.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_playback(stream, nullptr, &buffer, flags, nullptr, nullptr) < 0)
        return false;
    for (pa_stream_state_t state; (state = pa_stream_get_state(stream)) != PA_STREAM_READY;)
        if (!PA_STREAM_IS_GOOD(state) || !Wait())
            return false;
    const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream);
    grantedFrames = granted ? static_cast<int>(granted->tlength / pa_frame_size(&format)) : bufferFrames;
    return true;
}

// Mainloop lock held, context ready: the server's rate, and its cookie where it is
// PipeWire's pulse server.
void TPulseStream::AskServerInfo()
{
    struct TAnswer {
        TPulseStream* Stream;
        bool Given;
    } answer {this, false};
    pa_operation* asking = pa_context_get_server_info(context, [](pa_context*, const pa_server_info* info, void* data) {
        auto* to = static_cast<TAnswer*>(data);
        if (info) {
            to->Stream->serverRate = static_cast<int>(info->sample_spec.rate);
            if (info->server_name && std::string_view(info->server_name).find("PipeWire") != std::string_view::npos)
                to->Stream->pipeWireCookie = info->cookie;
        }
        to->Given = true;
        Signal(to->Stream);
    }, &answer);
    if (!asking)
        return;
    while (!answer.Given && pa_operation_get_state(asking) == PA_OPERATION_RUNNING)
        if (!Wait()) {
            pa_operation_cancel(asking); // its callback may no longer write into the answer
            break;
        }
    pa_operation_unref(asking);
}

void TPulseStream::Disconnect()
{
    const TLocked locked(mainloop);
    if (stream) {
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }
}

bool TPulseStream::Flush()
{
    if (!mainloop)
        return false;
    const TLocked locked(mainloop);
    if (stream && pa_stream_get_state(stream) == PA_STREAM_READY)
        if (pa_operation* flushing = pa_stream_flush(stream, nullptr, nullptr)) {
            pa_operation_unref(flushing);
            flushed = true;
            return true;
        }
    return false;
}

// Mainloop lock held, at each wake-up. A period is rendered when the server has room for
// one, behind the rest of its buffer, and is heard after that buffer and the sink's own
// latency. The sink's latency is averaged over the server's reports, each once, and only
// while the stream plays (till then the sink may still be set up for another latency). The
// stream's own latency, as the server reports it, is not used: on PipeWire it wanders by
// tens of milliseconds. On PipeWire a period the server has taken is mixed in the graph's
// next cycle and played by the sink at the start of the one after, which its reports leave
// out: two cycles more, measured at the sink whatever the cycle's length.
void TPulseStream::ReadLatency()
{
    const pa_timing_info* timing = pa_stream_get_timing_info(stream);
    if (timing && timing->playing && pa_timeval_cmp(&timing->timestamp, &lastReport) != 0) {
        lastReport = timing->timestamp;
        const double reportedNs = 1000.0 * static_cast<double>(timing->sink_usec);
        sinkLatencyNs = sinkLatencyNs < 0 ? reportedNs : sinkLatencyNs + (reportedNs - sinkLatencyNs) / SinkAverageReports;
    }
    const double bufferNs = 1e9 * static_cast<double>(grantedFrames - PeriodFrames) / rate;
    const double graphNs = pipeWireCookie ? 2e9 * serverCycle.Frames() / rate : 0.0;
    heardLatencyNs.store(static_cast<std::int64_t>(bufferNs + graphNs + std::max(sinkLatencyNs, 0.0)), std::memory_order_relaxed);
}

void TPulseStream::RenderPeriod(float* left, float* right, float* interleaved, std::int64_t earlyNs, bool afresh)
{
    const std::int64_t nowNs = platform::SteadyNowNs();
    if (afresh)
        feed.RestartClock();
    feed.Render(left, right, PeriodFrames, nowNs - earlyNs);
    for (int frame = 0; frame < PeriodFrames; ++frame) {
        interleaved[2 * frame] = left[frame];
        interleaved[2 * frame + 1] = right[frame];
    }
}

// Render thread, at each wake-up. After a flush the server asks for its whole buffer at
// once, and the stream's clock starts afresh from there; and again at its first request
// once the buffer is full, which tells where the server's cycle lies (PipeWire reads a
// whole cycle at its start).
bool TPulseStream::ClockAfresh(std::size_t room, std::size_t periodBytes)
{
    if (flushed.exchange(false))
        refill = TRefill::Flushed;
    switch (refill) {
    case TRefill::Flushed:
        if (room < std::max(static_cast<std::size_t>(grantedFrames / 2) * FrameBytes, periodBytes))
            return false;
        refill = TRefill::Asked;
        return true;
    case TRefill::Asked:
        if (room < periodBytes)
            refill = TRefill::Filled;
        return false;
    case TRefill::Filled:
        if (room < periodBytes)
            return false;
        refill = TRefill::None;
        return true;
    case TRefill::None:
        return false;
    }
    return false;
}

// The render thread: a period rendered whenever the server has room for one. It holds the
// mainloop's lock only to ask for room and to hand the period over, never while rendering.
void TPulseStream::Run()
{
    platform::RaiseToRealTime(RenderPriority);
    std::vector<float> left(PeriodFrames), right(PeriodFrames), interleaved(2 * PeriodFrames);
    const std::size_t periodBytes = interleaved.size() * sizeof(float);
    pa_threaded_mainloop_lock(mainloop);
    while (running) {
        const std::size_t room = pa_stream_writable_size(stream);
        if (room == static_cast<std::size_t>(-1))
            break;
        const bool afresh = ClockAfresh(room, periodBytes);
        if (roomBeforeWait && room > *roomBeforeWait && refill == TRefill::None)
            serverCycle.NoteRead(static_cast<int>((room - *roomBeforeWait) / FrameBytes)); // what it read meanwhile
        roomBeforeWait.reset();
        if (room < periodBytes) {
            roomBeforeWait = room;
            pa_threaded_mainloop_wait(mainloop);
            continue;
        }
        if (afresh) // the server's reports grow rare as a stream plays on: one now it plays anew
            if (pa_operation* asking = pa_stream_update_timing_info(stream, nullptr, nullptr))
                pa_operation_unref(asking);
        ReadLatency();
        // What the server asks for beyond this period, it is short of: the period plays that
        // much sooner than one asked for on time.
        const std::int64_t earlyNs = static_cast<std::int64_t>((room - periodBytes) / FrameBytes) * 1'000'000'000 / rate;
        pa_threaded_mainloop_unlock(mainloop);
        RenderPeriod(left.data(), right.data(), interleaved.data(), earlyNs, afresh);
        pa_threaded_mainloop_lock(mainloop);
        pa_stream_write(stream, interleaved.data(), periodBytes, nullptr, 0, PA_SEEK_RELATIVE);
    }
    pa_threaded_mainloop_unlock(mainloop);
    connected = false;
    feed.TakeAgain(); // a flush that no refill follows holds nothing back
    PlayIntoSilence(feed, rate, running);
}

} // namespace devices
