#pragma once

// A fixed ring of values from one producer thread to one consumer thread, with neither a
// lock nor an allocation: a real-time thread (JACK's process thread) may push into it.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace devices {

template <class TValue, std::size_t Capacity>
class TInputRing {
    static_assert(Capacity > 0 && (Capacity & (Capacity - 1)) == 0, "a power of two, so the counters may wrap");

public:
    // The producer's side. A full ring keeps what it holds and counts the value as dropped.
    bool Push(const TValue& value) noexcept
    {
        const std::size_t tail = written.load(std::memory_order_relaxed);
        if (tail - read.load(std::memory_order_acquire) == Capacity) {
            dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        cells[tail % Capacity] = value;
        written.store(tail + 1, std::memory_order_release);
        return true;
    }

    // The consumer's side: the oldest value, or false where there is none.
    bool Pop(TValue& value) noexcept
    {
        const std::size_t head = read.load(std::memory_order_relaxed);
        if (head == written.load(std::memory_order_acquire))
            return false;
        value = cells[head % Capacity];
        read.store(head + 1, std::memory_order_release);
        return true;
    }

    // The values pushed into a full ring; may be read on either side.
    std::uint64_t Dropped() const noexcept { return dropped.load(std::memory_order_relaxed); }

private:
    std::array<TValue, Capacity> cells {};
    alignas(64) std::atomic<std::size_t> written {0}; // counts pushes; the producer's alone
    alignas(64) std::atomic<std::size_t> read {0};    // counts pops; the consumer's alone
    std::atomic<std::uint64_t> dropped {0};
};

} // namespace devices
