/*
 * Exercises devices::TInputRing, first on one thread, where every push and pop has a known
 * outcome, then with a producer and a consumer thread running against each other. The
 * single-thread tests push a known run of values, drain the ring through PopAll and compare the
 * whole sequence. Each test builds its own ring, so no dropped count carries over.
 */
#include "devices/InputRing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

using TRing = devices::TInputRing<std::uint32_t, 8>;

// The first Pop that returns false ends the loop, so this empties the ring only while nobody else
// is pushing.
std::vector<std::uint32_t> PopAll(TRing& ring)
{
    std::vector<std::uint32_t> values;
    for (std::uint32_t value = 0; ring.Pop(value);)
        values.push_back(value);
    return values;
}

TEST(InputRing, GivesValuesInTheOrderPushedLapAfterLap)
{
    TRing ring;
    std::uint32_t value = 0;
    EXPECT_FALSE(ring.Pop(value));
    for (std::uint32_t lap = 0; lap < 5; ++lap) { // 30 values through 8 cells
        for (std::uint32_t i = 0; i < 6; ++i)
            ASSERT_TRUE(ring.Push(6 * lap + i));
        EXPECT_EQ(PopAll(ring), (std::vector<std::uint32_t> {6 * lap, 6 * lap + 1, 6 * lap + 2, 6 * lap + 3, 6 * lap + 4, 6 * lap + 5}));
    }
    EXPECT_EQ(ring.Dropped(), 0u);
}

TEST(InputRing, AFullRingKeepsWhatItHoldsAndCountsWhatItDrops)
{
    TRing ring;
    for (std::uint32_t i = 1; i <= 8; ++i)
        ASSERT_TRUE(ring.Push(i));
    EXPECT_FALSE(ring.Push(9));
    EXPECT_FALSE(ring.Push(10));
    EXPECT_EQ(ring.Dropped(), 2u);
    std::uint32_t value = 0;
    ASSERT_TRUE(ring.Pop(value));
    EXPECT_EQ(value, 1u);
    EXPECT_TRUE(ring.Push(11)); // one cell free again
    // 1 was popped and 9 and 10 never got in, so 11 follows 8 directly.
    EXPECT_EQ(PopAll(ring), (std::vector<std::uint32_t> {2, 3, 4, 5, 6, 7, 8, 11}));
    EXPECT_EQ(ring.Dropped(), 2u);
}

// One thread pushes as fast as it can, pushing again what a full ring refused; the other
// takes: every value arrives once, in order, and every refusal was counted.
TEST(InputRing, LosesNothingBetweenAProducerAndAConsumerThread)
{
    constexpr std::uint32_t Count = 2'000'000;
    devices::TInputRing<std::uint32_t, 64> ring;
    // Written by the producer alone and read after join, so it needs no atomic.
    std::uint64_t refused = 0;
    std::thread producer([&] {
        for (std::uint32_t i = 0; i < Count; ++i)
            while (!ring.Push(i))
                ++refused;
    });
    std::uint32_t expected = 0;
    std::uint32_t misordered = 0;
    while (expected < Count) {
        std::uint32_t value = 0;
        if (!ring.Pop(value))
            continue;
        // Counting resumes from the value received, so a gap counts once: 5 where 3 was expected
        // adds 1, and 6 is expected next.
        misordered += value != expected;
        expected = value + 1;
    }
    producer.join();
    std::uint32_t value = 0;
    EXPECT_FALSE(ring.Pop(value));
    EXPECT_EQ(misordered, 0u);
    EXPECT_EQ(ring.Dropped(), refused);
}

} // namespace
