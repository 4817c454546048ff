#include "GraphRecorder.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int LongestSeconds = 180;
constexpr int MostCyclesASecond = 400;

} // namespace

TGraphRecorder::TGraphRecorder(const char* sinkName)
    : samples(std::size_t {Rate} * LongestSeconds), cycles(std::size_t {MostCyclesASecond} * LongestSeconds)
{
    // Its cycle as long as it may be: the program's streams set the graph's.
    pw_properties* properties = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
        PW_KEY_TARGET_OBJECT, sinkName, PW_KEY_STREAM_CAPTURE_SINK, "true", PW_KEY_NODE_LATENCY, "8192/48000", nullptr);
    connection = std::make_unique<TGraphStream>("korvanel-recorder", properties, PW_DIRECTION_INPUT, Rate,
        [](void* self) { static_cast<TGraphRecorder*>(self)->Process(); }, this);
}

TGraphRecorder::~TGraphRecorder() = default;

bool TGraphRecorder::Ready() const
{
    return cycleCount.load(std::memory_order_acquire) > 0;
}

// PipeWire's data thread, each cycle: the cycle's samples and the graph's position then.
void TGraphRecorder::Process()
{
    if (!raised) { // a cycle this recorder missed would be filled in as if the graph had skipped it
        sched_param param {};
        param.sched_priority = 88;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        raised = true;
    }
    pw_buffer* buffer = pw_stream_dequeue_buffer(connection->Stream());
    if (!buffer)
        return;
    const spa_data& data = buffer->buffer->datas[0];
    const std::uint64_t count = cycleCount.load(std::memory_order_relaxed);
    pw_time time {};
    if (data.data && data.chunk && count < cycles.size()
        && pw_stream_get_time_n(connection->Stream(), &time, sizeof time) == 0 && time.rate.denom != 0) {
        const auto* in = reinterpret_cast<const float*>(static_cast<const std::uint8_t*>(data.data) + data.chunk->offset);
        const std::uint64_t given = std::min<std::uint64_t>(data.chunk->size / sizeof(float), samples.size() - recorded);
        std::copy(in, in + given, samples.begin() + static_cast<long>(recorded));
        recorded += given;
        graphRate = time.rate.denom;
        cycles[count] = {time.ticks, time.now, recorded};
        cycleCount.store(count + 1, std::memory_order_release);
    }
    pw_stream_queue_buffer(connection->Stream(), buffer);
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
            const double step = static_cast<double>(cycles[n].Ticks - cycles[n - 1].Ticks) / graphRate;
            const double length = static_cast<double>(cycles[n - 1].End - cycles[n - 2].End) / Rate;
            if (length > 0 && step - length > length / 2) {
                skipped += static_cast<int>(std::lround((step - length) / length));
                skippedMs += 1000.0 * (step - length);
                timeline.insert(timeline.end(), static_cast<std::size_t>(std::lround((step - length) * Rate)), 0.0f);
            }
        }
        starts.push_back({timeline.size(), cycles[n].Now});
        timeline.insert(timeline.end(), samples.begin() + static_cast<long>(begin), samples.begin() + static_cast<long>(cycles[n].End));
    }
    return timeline;
}

double TGraphRecorder::CycleMs() const
{
    std::vector<std::uint64_t> steps;
    for (std::size_t n = 1; n < cycles.size(); ++n)
        steps.push_back(cycles[n].Ticks - cycles[n - 1].Ticks);
    if (steps.empty())
        return 0;
    std::nth_element(steps.begin(), steps.begin() + static_cast<long>(steps.size() / 2), steps.end());
    return 1000.0 * static_cast<double>(steps[steps.size() / 2]) / graphRate;
}

std::chrono::steady_clock::time_point TGraphRecorder::HeardAt(std::size_t sample) const
{
    const auto after = std::upper_bound(starts.begin(), starts.end(), sample,
        [](std::size_t wanted, const TCycleStart& start) { return wanted < start.Sample; });
    if (after == starts.begin())
        return {};
    const TCycleStart& start = after[-1];
    const auto intoCycle = static_cast<std::int64_t>(sample - start.Sample) * 1000000000 / Rate;
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(start.Now + intoCycle));
}
