#include "devices/MessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using devices::TMessageQueue;

namespace {

TEST(MessageQueue, HoldsUpToItsCapacityAndGivesBackInOrder)
{
    TMessageQueue queue;
    EXPECT_TRUE(queue.Empty());
    for (std::uint32_t i = 0; i < TMessageQueue::Capacity; ++i)
        ASSERT_TRUE(queue.Push(i));
    EXPECT_FALSE(queue.Push(99999));
    std::vector<std::uint32_t> taken;
    queue.Drain([&](std::uint32_t message) { taken.push_back(message); });
    ASSERT_EQ(taken.size(), TMessageQueue::Capacity);
    for (std::uint32_t i = 0; i < TMessageQueue::Capacity; ++i)
        ASSERT_EQ(taken[i], i);
    EXPECT_TRUE(queue.Empty());
    EXPECT_TRUE(queue.Push(7)); // the slots come round again
}

// One producer and one consumer on their own threads: nothing lost, nothing reordered.
TEST(MessageQueue, CarriesEveryMessageAcrossThreads)
{
    TMessageQueue queue;
    constexpr std::uint32_t Total = 1'000'000;
    std::vector<std::uint32_t> taken;
    taken.reserve(Total);
    std::thread consumer([&] {
        while (taken.size() < Total)
            queue.Drain([&](std::uint32_t message) { taken.push_back(message); });
    });
    for (std::uint32_t i = 0; i < Total; ++i)
        while (!queue.Push(i)) {
        }
    consumer.join();
    for (std::uint32_t i = 0; i < Total; ++i)
        ASSERT_EQ(taken[i], i);
}

} // namespace
