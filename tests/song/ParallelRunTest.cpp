#include "song/ParallelRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Every index is done once, on no more threads than wanted, by whichever could make their
// state; the work's failure for the smallest index comes out; without any state, nothing is
// done and why comes out.
TEST(ForEachIndex, DoesEveryIndexOnTheThreadsThatCouldStart)
{
    for (const std::size_t threads : std::initializer_list<std::size_t> {1, 2, 64}) {
        std::atomic<int> states {0};
        std::vector<std::atomic<int>> done(1000);
        song::ForEachIndex(done.size(), threads,
            [&](std::size_t) {
                if (states++ > 0)
                    throw std::bad_alloc(); // only the first thread gets its state
                return 0;
            },
            [&](int&, std::size_t i) { ++done[i]; });
        for (const std::atomic<int>& count : done)
            ASSERT_EQ(count, 1);
        EXPECT_LE(std::size_t(states), threads) << "no more threads than wanted";
    }
}

// Held to one core (as by taskset), the work runs here alone, however many threads are wanted.
TEST(ForEachIndex, KeepsToTheCoresTheProcessMayUse)
{
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    std::atomic<int> states {0};
    song::ForEachIndex(100, 64, [&](std::size_t) { return ++states; }, [](int&, std::size_t) {});
    sched_setaffinity(0, sizeof before, &before);
    EXPECT_EQ(states, 1);
}

TEST(ForEachIndex, GivesTheFailureOfTheSmallestIndex)
{
    std::vector<std::atomic<int>> done(100);
    try {
        song::ForEachIndex(done.size(), 4, [](std::size_t) { return 0; }, [&](int&, std::size_t i) {
            ++done[i];
            if (i == 40 || i == 70)
                throw std::runtime_error(std::to_string(i));
        });
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "40");
    }
    for (const std::atomic<int>& count : done)
        ASSERT_EQ(count, 1) << "the others were done";
}

TEST(ForEachIndex, WithoutAnyStateSaysWhy)
{
    int worked = 0;
    EXPECT_THROW(song::ForEachIndex(
                     5, 4, [](std::size_t) -> int { throw std::bad_alloc(); }, [&](int&, std::size_t) { ++worked; }),
        std::bad_alloc);
    EXPECT_EQ(worked, 0);
}

} // namespace
