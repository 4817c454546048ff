#pragma once

#include "devices/Synthesizer.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace devices {

// Where the feeds find a synthesizer that another thread may put another in place of. A
// user holds what it found only inside a TSynthUse; whoever replaced it waits (Vacate) for
// the users that may still hold the old one before freeing it. Never locks.
class TSynthSlot {
public:
    explicit TSynthSlot(TSynthesizer* first = nullptr) : synth(first) {}

    void Store(TSynthesizer* next) noexcept { synth.store(next, std::memory_order_seq_cst); }
    // After a Store: returns once no user holds what was there before.
    void Vacate() const noexcept
    {
        while (users.load(std::memory_order_seq_cst) != 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200)); // a user holds it for one render
    }

private:
    friend class TSynthUse;
    std::atomic<TSynthesizer*> synth;
    mutable std::atomic<int> users {0};
};

// What a slot holds, held for the life of this object (one render, one message).
class TSynthUse {
public:
    explicit TSynthUse(const TSynthSlot& from) noexcept : slot(from)
    {
        slot.users.fetch_add(1, std::memory_order_seq_cst); // before the load: a Vacate that misses us missed our load too
        synth = slot.synth.load(std::memory_order_seq_cst);
    }
    ~TSynthUse() { slot.users.fetch_sub(1, std::memory_order_release); }
    TSynthUse(const TSynthUse&) = delete;
    TSynthUse& operator=(const TSynthUse&) = delete;

    // nullptr while the slot is empty.
    TSynthesizer* get() const noexcept { return synth; }
    TSynthesizer* operator->() const noexcept { return synth; }
    explicit operator bool() const noexcept { return synth != nullptr; }

private:
    const TSynthSlot& slot;
    TSynthesizer* synth = nullptr;
};

} // namespace devices
