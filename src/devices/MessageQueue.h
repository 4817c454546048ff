#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace devices {

// Packed short messages on their way from one producer thread to one consumer thread,
// without locks or allocation.
class TMessageQueue {
public:
    static constexpr std::size_t Capacity = 4096; // a power of two

    // Producer only. False when the queue is full.
    bool Push(std::uint32_t message) noexcept
    {
        const std::size_t tail = written.load(std::memory_order_relaxed);
        if (tail - read.load(std::memory_order_acquire) == Capacity)
            return false;
        slots[tail % Capacity] = message;
        written.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Either side: true once the consumer has taken every message pushed before.
    bool Empty() const noexcept
    {
        return read.load(std::memory_order_acquire) == written.load(std::memory_order_acquire);
    }

    // Consumer only: hands every queued message to take, oldest first.
    template <typename Take>
    void Drain(Take take)
    {
        std::size_t head = read.load(std::memory_order_relaxed);
        const std::size_t tail = written.load(std::memory_order_acquire);
        for (; head != tail; ++head)
            take(slots[head % Capacity]);
        read.store(head, std::memory_order_release);
    }

private:
    std::array<std::uint32_t, Capacity> slots {};
    std::atomic<std::size_t> written {0};
    std::atomic<std::size_t> read {0};
};

} // namespace devices
