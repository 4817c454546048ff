#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <pthread.h>
#include <sched.h>
#include <system_error>
#include <thread>
#include <vector>

namespace song {

// The cores this process may run on: fewer than the machine has where it is held to some
// (taskset, a container's cpuset).
inline std::size_t UsableCores()
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        return static_cast<std::size_t>(std::max(1, CPU_COUNT(&allowed)));
    return std::max(1u, std::thread::hardware_concurrency());
}

// The threads that ForEachIndex runs on, this one included: no more than wanted, than
// there are indices, or than the process has cores.
inline std::size_t ThreadCount(std::size_t count, std::size_t wanted)
{
    return std::max<std::size_t>(1, std::min({count, wanted, UsableCores()}));
}

// On two cores the system may queue a new thread on its creator's core, behind the
// creator, until it next balances its load some milliseconds later; a load of a few
// milliseconds would then run on one core. So there a helper is sent to the other core as
// it starts, and is free to move as usual once it runs. With more cores a helper left to
// the system may land behind its creator too, yet the loads measured faster so (a 1 MB
// song in 4.3 to 4.7 ms on 3 to 15 cores left alone, and in 5.1 to 6.0 ms sent; started
// away through its attributes, 3.1 against 2.1 ms on 15 cores).
class TCoreSpread {
public:
    TCoreSpread()
        : spread(sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) == 2)
    {
    }

    void StartElsewhere(std::jthread& helper) const
    {
        cpu_set_t others = allowed;
        if (const int here = sched_getcpu(); here >= 0)
            CPU_CLR(here, &others);
        if (spread && CPU_COUNT(&others) > 0)
            pthread_setaffinity_np(helper.native_handle(), sizeof others, &others);
    }

    // The helper's own first step. Should it come before StartElsewhere, the helper keeps to
    // the other cores for its short life.
    void FreeToMove() const
    {
        if (spread)
            pthread_setaffinity_np(pthread_self(), sizeof allowed, &allowed);
    }

private:
    cpu_set_t allowed {}; // the process's cores
    bool spread; // helpers are sent away from their creator's core
};

// Runs work(state, i) for i in 0 .. count - 1: here (thread 0) and on up to
// threadsWanted - 1 helpers, one a core at most; each thread with a state of its own from
// makeState(thread), a value or a reference. A thread the system refuses to start, or
// whose state cannot be made, is done without: the others take its share. What the work
// throws comes out here, the one for the smallest i.
template <typename MakeState, typename Work>
void ForEachIndex(std::size_t count, std::size_t threadsWanted, MakeState makeState, Work work)
{
    const std::size_t threadCount = ThreadCount(count, threadsWanted);
    std::atomic<std::size_t> next {0};
    std::vector<std::exception_ptr> failures(count);
    std::vector<std::exception_ptr> noState(threadCount); // a thread's, where it could not make its state
    auto run = [&](std::size_t thread) {
        try {
            decltype(auto) state = makeState(thread);
            for (std::size_t i = next++; i < count; i = next++) {
                try {
                    work(state, i);
                } catch (...) {
                    failures[i] = std::current_exception();
                }
            }
        } catch (...) {
            noState[thread] = std::current_exception();
        }
    };
    const TCoreSpread spread;
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < threadCount; ++t) {
        try {
            helpers.emplace_back([&run, &spread, t] {
                spread.FreeToMove();
                run(t);
            });
            spread.StartElsewhere(helpers.back());
        } catch (const std::system_error&) {
            break; // the thread limit is reached
        }
    }
    run(0);
    helpers.clear(); // joins
    if (next.load() < count) // no thread took an index
        std::rethrow_exception(noState[0]);
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

} // namespace song
