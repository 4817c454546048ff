#pragma once

#include "devices/MessageQueue.h"
#include "devices/Synthesizer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace devices {

// Carries messages from the GUI thread to the synthesizer's audio thread, which plays
// them before it renders its next period: sending costs the GUI thread a few
// nanoseconds instead of a voice start. Messages are played in the order sent.
class TSynthFeed {
public:
    // synth is nullptr while it is still being made; until then messages are dropped.
    explicit TSynthFeed(const std::atomic<TSynthesizer*>& made) : synth(made) {}

    // GUI thread. While the queue is full it waits for the audio thread, for at most
    // WaitLimitMs; a message that still finds no room is dropped rather than overtake.
    void Send(std::uint32_t message) noexcept;
    // GUI thread: played once everything queued before it has been; false when refused.
    bool SendSysex(const std::uint8_t* data, std::size_t size);
    // Audio thread: never locks, allocates or waits.
    void Render(float* left, float* right, int frames) noexcept;

    static constexpr int WaitLimitMs = 1000;

private:
    template <typename Condition>
    bool WaitUntil(Condition condition) noexcept;

    const std::atomic<TSynthesizer*>& synth; // borrowed
    TMessageQueue queue;
};

} // namespace devices
