#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace devices {

// A packed short message with the moment it is to sound at, in nanoseconds on the steady
// clock; 0 for at once.
struct TTimedMessage {
    std::uint32_t Message = 0;
    std::int64_t DueNs = 0;
};

// Messages on their way from one producer thread to one consumer thread, in order,
// without locks or allocation.
class TMessageQueue {
public:
    static constexpr std::size_t Capacity = 4096; // a power of two

    // Producer only. False when the queue is full.
    bool Push(const TTimedMessage& message) noexcept
    {
        const std::size_t tail = written.load(std::memory_order_relaxed);
        if (tail - read.load(std::memory_order_acquire) == Capacity)
            return false;
        slots[tail % Capacity] = message;
        written.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Producer only: the consumer passes over every message pushed so far.
    void Discard() noexcept { discardBefore.store(written.load(std::memory_order_relaxed), std::memory_order_release); }

    // Either side: true once the consumer has taken every message pushed before.
    bool Empty() const noexcept
    {
        return read.load(std::memory_order_acquire) == written.load(std::memory_order_acquire);
    }

    // Consumer only: the oldest message, left in the queue; false when there is none.
    bool Peek(TTimedMessage& message) noexcept
    {
        std::size_t head = read.load(std::memory_order_relaxed);
        // The mark before the count: a Discard between the two loads then cannot put the
        // mark beyond the count, onto a slot not yet written.
        const std::size_t discarded = discardBefore.load(std::memory_order_acquire);
        const std::size_t tail = written.load(std::memory_order_acquire);
        if (discarded > head) // 64-bit counts: they do not wrap
            read.store(head = discarded, std::memory_order_release);
        if (head == tail)
            return false;
        message = slots[head % Capacity];
        return true;
    }

    // Consumer only: takes the message Peek gave.
    void Pop() noexcept { read.store(read.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

private:
    std::array<TTimedMessage, Capacity> slots {};
    std::atomic<std::size_t> written {0};
    std::atomic<std::size_t> read {0};
    std::atomic<std::size_t> discardBefore {0};
};

} // namespace devices
