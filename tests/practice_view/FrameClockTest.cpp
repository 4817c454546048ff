/*
 * Checks that a started clock calls its frame function from Qt's event loop until stopped, and
 * that it refuses rates of zero or less.
 */
#include "practice/view/FrameClock.h"

#include "EventLoop.h"

#include <gtest/gtest.h>

namespace {

TEST(FrameClock, CallsEachFrameUntilStopped)
{
    TFrameClock clock;
    clock.SetRateHz(200);
    int frames = 0;
    clock.SetOnFrame([&] { ++frames; });
    EXPECT_FALSE(clock.Running());
    clock.Start();
    EXPECT_TRUE(ProcessEventsUntil([&] { return frames >= 3; }));
    clock.Stop();
    const int stopped = frames;
    // At 200 a second, 30 ms would bring about six more frames.
    ProcessEventsFor(30);
    EXPECT_EQ(frames, stopped);
    EXPECT_FALSE(clock.Running());
}

TEST(FrameClock, ARateOfNothingIsRefused)
{
    TFrameClock clock;
    clock.SetRateHz(0);
    clock.SetRateHz(-5);
    // Both calls leave the starting rate in place.
    EXPECT_EQ(clock.RateHz(), 60);
}

} // namespace
