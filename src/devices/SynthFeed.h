#pragma once

#include "devices/MessageQueue.h"
#include "devices/StreamClock.h"
#include "devices/Synthesizer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace devices {

// Carries messages from the GUI thread to the synthesizer's audio thread, which plays
// each at its moment plus a fixed delay, inside the period it renders: it renders up to
// the 64-frame block nearest that moment, applies the message, and goes on. A message
// without a moment, or one that arrives after its moment plus the delay, plays at the
// start of the next period. Messages play in the order sent, whatever their moments.
class TSynthFeed {
public:
    static constexpr int BlockFrames = 64; // FluidSynth's own block

    // synth is nullptr while it is still being made; until then messages are dropped.
    TSynthFeed(const std::atomic<TSynthesizer*>& made, std::int64_t delay, int sampleRate)
        : synth(made), delayNs(delay), clock(sampleRate) {}

    // GUI thread. dueNs: the moment on the steady clock, 0 for at once. While the queue is
    // full it waits for the audio thread, for at most WaitLimitMs; a message that still
    // finds no room is dropped rather than overtake.
    void Send(std::uint32_t message, std::int64_t dueNs = 0) noexcept;
    // Any thread: played at the start of the next period, ahead of everything queued.
    void SendLive(std::uint32_t message) noexcept
    {
        if (TSynthesizer* playing = synth.load(std::memory_order_acquire))
            playing->SendShort(message);
    }
    // GUI thread: played once everything queued before it has been; false when refused.
    bool SendSysex(const std::uint8_t* data, std::size_t size);
    // GUI thread: what is queued and not yet played will not be.
    void Discard() noexcept { queue.Discard(); }
    // Audio thread, with the steady clock at its wake-up: never locks, allocates or waits.
    void Render(float* left, float* right, int frames, std::int64_t nowNs) noexcept;
    // The same, woken now.
    void RenderNow(float* left, float* right, int frames) noexcept;

    static constexpr int WaitLimitMs = 1000;

private:
    template <typename Condition>
    bool WaitUntil(Condition condition) noexcept;

    const std::atomic<TSynthesizer*>& synth; // borrowed
    const std::int64_t delayNs;
    TMessageQueue queue;
    TStreamClock clock; // the audio thread's alone
};

} // namespace devices
