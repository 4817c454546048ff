#pragma once

#include "devices/MessageQueue.h"
#include "devices/PeakLimiter.h"
#include "devices/StreamClock.h"
#include "devices/SynthSlot.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace devices {

// Carries messages from the GUI thread to the synthesizer's audio thread, which plays
// each at its moment plus a fixed delay, inside the period it renders: it renders up to
// the 64-frame block nearest that moment, applies the message, and goes on. A message
// without a moment, or one that arrives after its moment plus the delay, plays at the
// start of the next period. Messages play in the order sent, whatever their moments.
// An audio path that has stopped rendering (a suspended sink, a stopped server) never
// holds up the sender: once it has not rendered for StallNs, what finds no room is
// dropped at once. What it renders passes a peak limiter that adds no delay.
class TSynthFeed {
public:
    static constexpr int BlockFrames = 64; // FluidSynth's own block

    // The slot is empty while its synthesizer is still being made; until then messages are dropped.
    TSynthFeed(const TSynthSlot& made, std::int64_t delay, int sampleRate)
        : synth(made), delayNs(delay), rate(sampleRate), clock(sampleRate), limiter(sampleRate, 0) {}

    // GUI thread. dueNs: the moment on the steady clock, 0 for at once. While the queue is
    // full it waits for the audio thread, for at most WaitLimitMs and not while the audio
    // thread stalls; a message that still finds no room is dropped rather than overtake.
    void Send(std::uint32_t message, std::int64_t dueNs = 0) noexcept;
    // Any thread: played at the start of the next period, ahead of everything queued.
    void SendLive(std::uint32_t message) noexcept
    {
        if (const TSynthUse playing(synth); playing)
            playing->SendShort(message);
    }
    // GUI thread: played once everything queued before it has been; false when refused.
    bool SendSysex(const std::uint8_t* data, std::size_t size);
    // GUI thread: what is queued and not yet played will not be. Returns once a message
    // the audio thread took before is applied, so that what is sent next (a silence) comes
    // after it.
    void Discard() noexcept;
    // Audio thread, with the moment the period is for on the steady clock (its wake-up, or
    // when it will be heard): never locks, allocates or waits.
    void Render(float* left, float* right, int frames, std::int64_t nowNs) noexcept;
    // The same, woken now.
    void RenderNow(float* left, float* right, int frames) noexcept;
    // Any thread: messages are taken no more until the clock restarts, so that those sent
    // meanwhile play in the first period after a flush, not in one the flush drops.
    void HoldBack() noexcept { holding.store(true, std::memory_order_release); }
    // Audio thread: the stream was flushed; the next period's moment starts its clock afresh,
    // and messages are taken again.
    void RestartClock() noexcept
    {
        clock.Restart();
        TakeAgain();
    }
    // Any thread: messages are taken again, after a HoldBack that no flush follows.
    void TakeAgain() noexcept { holding.store(false, std::memory_order_release); }

    // False while the audio thread has not rendered for StallNs: nothing sent is heard.
    bool Sounding() const noexcept;

    static constexpr int WaitLimitMs = 1000;
    static constexpr std::int64_t StallNs = 100'000'000;

private:
    template <typename Condition>
    bool WaitUntil(Condition condition) noexcept;

    const TSynthSlot& synth; // borrowed
    const std::int64_t delayNs;
    const int rate; // the stream's, which the synthesizer follows
    TMessageQueue queue;
    // Odd while the audio thread takes messages from the queue and applies them.
    std::atomic<std::uint64_t> applying {0};
    std::atomic<std::int64_t> lastRenderNs {0};
    std::atomic<bool> holding {false}; // the steady clock at the last render; 0 before the first
    TStreamClock clock; // the audio thread's alone, as is limiter
    TPeakLimiter limiter;
};

// Audio thread, once its server has gone: the feed is rendered into nothing at the pace a
// stream at that rate would play it, while running holds, so that whoever sends to the
// quiet device never waits for room in its queue.
void PlayIntoSilence(TSynthFeed& feed, int rate, const std::atomic<bool>& running);

} // namespace devices
