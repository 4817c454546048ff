#include "devices/SynthFeed.h"

#include "platform/SteadyClock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace devices {

bool TSynthFeed::Sounding() const noexcept
{
    const std::int64_t last = lastRenderNs.load(std::memory_order_relaxed);
    return last != 0 && platform::SteadyNowNs() - last < StallNs;
}

template <typename Condition>
bool TSynthFeed::WaitUntil(Condition condition) noexcept
{
    using namespace std::chrono;
    const auto giveUp = steady_clock::now() + milliseconds(WaitLimitMs);
    while (!condition()) {
        if (steady_clock::now() >= giveUp || (lastRenderNs.load(std::memory_order_relaxed) != 0 && !Sounding()))
            return false;
        std::this_thread::sleep_for(microseconds(500)); // the audio thread frees room each period
    }
    return true;
}

void TSynthFeed::Send(std::uint32_t message, std::int64_t dueNs) noexcept
{
    WaitUntil([&] { return queue.Push({message, dueNs}); });
}

bool TSynthFeed::SendSysex(const std::uint8_t* data, std::size_t size)
{
    if (!WaitUntil([&] { return queue.Empty(); }))
        return false;
    const TSynthUse playing(synth);
    return playing && playing->SendSysex(data, size);
}

void TSynthFeed::Discard() noexcept
{
    queue.Discard();
    // Either the audio thread's next take sees the discard, or this sees it taking.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (const std::uint64_t taking = applying.load(std::memory_order_acquire); taking % 2 == 1)
        WaitUntil([&] { return applying.load(std::memory_order_acquire) != taking; });
}

void TSynthFeed::RenderNow(float* left, float* right, int frames) noexcept
{
    Render(left, right, frames, platform::SteadyNowNs());
}

void TSynthFeed::Render(float* left, float* right, int frames, std::int64_t nowNs) noexcept
{
    lastRenderNs.store(platform::SteadyNowNs(), std::memory_order_relaxed);
    const TSynthUse playing(synth);
    if (playing)
        playing->FollowRate(rate);
    clock.Update(nowNs, frames);
    const double start = static_cast<double>(clock.PeriodStartNs());
    for (int block = 0; block < frames; block += BlockFrames) {
        // A message sounds from the block boundary nearest its moment.
        const double boundary = start + (block + BlockFrames / 2.0) * clock.NsPerFrame();
        TTimedMessage message;
        applying.fetch_add(1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        // The queue before the hold: a message found was queued after any HoldBack before it,
        // which it then shows, so none sent once held goes into a period a flush drops.
        while (queue.Peek(message) && !holding.load(std::memory_order_acquire)
            && (message.DueNs == 0 || static_cast<double>(message.DueNs + delayNs) < boundary)) {
            if (playing)
                playing->SendShort(message.Message);
            queue.Pop(); // only now: a system-exclusive message waits for the queue to be empty
        }
        applying.fetch_add(1, std::memory_order_release);
        const int count = std::min(BlockFrames, frames - block);
        if (playing) {
            playing->Render(left + block, right + block, count);
        } else {
            std::fill_n(left + block, count, 0.0f);
            std::fill_n(right + block, count, 0.0f);
        }
    }
    limiter.Process(left, right, frames);
}

void PlayIntoSilence(TSynthFeed& feed, int rate, const std::atomic<bool>& running)
{
    constexpr int PeriodFrames = 256;
    float left[PeriodFrames];
    float right[PeriodFrames];
    const auto period = std::chrono::microseconds(1'000'000LL * PeriodFrames / rate);
    for (auto next = std::chrono::steady_clock::now(); running; std::this_thread::sleep_until(next += period))
        feed.RenderNow(left, right, PeriodFrames);
}

} // namespace devices
