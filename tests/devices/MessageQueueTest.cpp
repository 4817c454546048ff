/*
 * Checks TMessageQueue as a bounded queue whose consumer looks at the front message with Peek and
 * removes it with a separate Pop. Two tests run on one thread and pin down capacity, order and
 * Discard; two put the consumer on its own thread while the test's thread pushes, retrying
 * whenever the queue is full. The consumer's results are compared only after it has been joined.
 */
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
        ASSERT_TRUE(queue.Push({i, 0}));
    EXPECT_FALSE(queue.Push({99999, 0}));
    std::vector<std::uint32_t> taken;
    // Pop runs after the body, so each message is copied out before its slot is given up.
    for (devices::TTimedMessage message; queue.Peek(message); queue.Pop())
        taken.push_back(message.Message);
    ASSERT_EQ(taken.size(), TMessageQueue::Capacity);
    for (std::uint32_t i = 0; i < TMessageQueue::Capacity; ++i)
        ASSERT_EQ(taken[i], i);
    EXPECT_TRUE(queue.Empty());
    EXPECT_TRUE(queue.Push({7, 0})); // the slots come round again
}

TEST(MessageQueue, DiscardDropsWhatIsQueuedAndNothingAfter)
{
    TMessageQueue queue;
    queue.Push({1, 0});
    queue.Push({2, 0});
    queue.Discard();
    queue.Push({3, 0});
    devices::TTimedMessage message;
    ASSERT_TRUE(queue.Peek(message));
    EXPECT_EQ(message.Message, 3u);
    queue.Pop();
    EXPECT_FALSE(queue.Peek(message));
    EXPECT_TRUE(queue.Empty());
}

// One producer and one consumer on their own threads: nothing lost, nothing reordered.
TEST(MessageQueue, CarriesEveryMessageAcrossThreads)
{
    TMessageQueue queue;
    constexpr std::uint32_t Total = 1'000'000;
    std::vector<std::uint32_t> taken;
    taken.reserve(Total);
    std::thread consumer([&] {
        // Ends on the count alone, so a lost message would leave this loop running instead of
        // failing an assertion.
        for (devices::TTimedMessage message; taken.size() < Total;)
            if (queue.Peek(message)) {
                taken.push_back(message.Message);
                queue.Pop();
            }
    });
    for (std::uint32_t i = 0; i < Total; ++i)
        while (!queue.Push({i, 0})) {
        }
    consumer.join();
    for (std::uint32_t i = 0; i < Total; ++i)
        ASSERT_EQ(taken[i], i);
}

// Discards on the producer's side while the consumer takes: the consumer may miss what was
// discarded, but never sees a slot that was not written since, nor anything out of order.
TEST(MessageQueue, DiscardsAcrossThreadsNeverReplayAStaleSlot)
{
    TMessageQueue queue;
    constexpr std::uint32_t Total = 2'000'000;
    std::atomic<bool> done {false};
    std::vector<std::uint32_t> taken;
    std::thread consumer([&] {
        // done is read before Peek: it is set after the last push, so once it reads true an empty
        // queue means nothing more will come.
        for (devices::TTimedMessage message; !done || queue.Peek(message);)
            if (queue.Peek(message)) {
                taken.push_back(message.Message);
                queue.Pop();
            }
    });
    for (std::uint32_t i = 1; i <= Total; ++i) {
        while (!queue.Push({i, 0})) {
        }
        // The last message is exempt from discarding, whatever Total is, so the consumer must end
        // on it.
        if (i % 97 == 0 && i < Total)
            queue.Discard();
    }
    done = true;
    consumer.join();
    ASSERT_FALSE(taken.empty());
    // Strictly rising allows the gaps discards leave, such as 90 followed by 98, but fails on a
    // repeated or older message.
    for (std::size_t k = 1; k < taken.size(); ++k)
        ASSERT_LT(taken[k - 1], taken[k]) << "at " << k;
    EXPECT_EQ(taken.back(), Total);
}

} // namespace
