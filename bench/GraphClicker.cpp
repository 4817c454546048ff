/*
 * Plays silence into the sink and turns a request from Click into a short burst, noting the
 * graph's time for that cycle. Click only raises a flag; Process, on PipeWire's data thread, takes
 * it up, stores the time and then raises the count. Stop closes the stream before it reads the
 * times.
 */
#include "GraphClicker.h"

#include <algorithm>

namespace {

// Once this many clicks are noted the stream plays only silence, as clickTimes never grows.
constexpr std::size_t MostClicks = 1000;
constexpr std::size_t ClickFrames = 40;

} // namespace

TGraphClicker::TGraphClicker(const char* sinkName) : clickTimes(MostClicks)
{
    pw_properties* properties = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
        PW_KEY_TARGET_OBJECT, sinkName, PW_KEY_NODE_LATENCY, "8192/48000", nullptr);
    connection = std::make_unique<TGraphStream>("korvanel-clicker", properties, PW_DIRECTION_OUTPUT, Rate,
        [](void* self) { static_cast<TGraphClicker*>(self)->Process(); }, this);
}

// PipeWire's data thread, each cycle: silence, or a click at its start.
void TGraphClicker::Process()
{
    pw_buffer* buffer = pw_stream_dequeue_buffer(connection->Stream());
    if (!buffer)
        return;
    spa_data& data = buffer->buffer->datas[0];
    if (data.data && data.chunk) {
        auto* out = static_cast<float*>(data.data);
        std::size_t frames = data.maxsize / sizeof(float);
        if (buffer->requested > 0)
            frames = std::min<std::size_t>(frames, buffer->requested);
        std::fill(out, out + frames, 0.0f);
        pw_time time {};
        const std::size_t count = clicks.load(std::memory_order_relaxed);
        // If the time cannot be read the request stays set for a later cycle, so no click sounds
        // without a noted time.
        if (count < clickTimes.size() && clickDue.load(std::memory_order_acquire)
            && pw_stream_get_time_n(connection->Stream(), &time, sizeof time) == 0) {
            std::fill(out, out + std::min(frames, ClickFrames), 0.9f);
            clickTimes[count] = time.now;
            // Stored after the time, so a reader that sees the new count also sees its entry.
            clicks.store(count + 1, std::memory_order_release);
            clickDue.store(false, std::memory_order_relaxed);
        }
        data.chunk->offset = 0;
        data.chunk->stride = sizeof(float);
        data.chunk->size = static_cast<std::uint32_t>(frames * sizeof(float));
    }
    pw_stream_queue_buffer(connection->Stream(), buffer);
}

std::vector<std::chrono::steady_clock::time_point> TGraphClicker::Stop()
{
    connection->Close();
    std::vector<std::chrono::steady_clock::time_point> times;
    // PipeWire's time is in nanoseconds of the monotonic clock, which steady_clock also reads on
    // Linux.
    for (std::size_t n = 0; n < clicks.load(std::memory_order_acquire); ++n)
        times.emplace_back(std::chrono::nanoseconds(clickTimes[n]));
    return times;
}
