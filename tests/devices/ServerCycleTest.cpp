/*
 * Feeds made-up read sizes to TServerCycle and checks that its estimate is the smallest of the
 * recent ones.
 */
#include "devices/ServerCycle.h"

#include <gtest/gtest.h>

#include <vector>

using devices::TServerCycle;

namespace {

int CycleAfter(const std::vector<int>& reads)
{
    TServerCycle cycle;
    for (const int frames : reads)
        cycle.NoteRead(frames);
    return cycle.Frames();
}

} // namespace

// PipeWire's 512-frame cycle at 48 kHz, read from a 44.1 kHz stream: 470 or 471 frames.
TEST(ServerCycle, IsTheLeastOfTheRecentReads)
{
    EXPECT_EQ(CycleAfter({}), 0);
    EXPECT_EQ(CycleAfter({471, 470, 471}), 470);
    EXPECT_EQ(CycleAfter({471, 941, 470, 1411, 471}), 470) << "late wake-ups see two or three cycles at once";
    std::vector<int> shorter(TServerCycle::RecentReads, 941);
    // As many long reads as the window holds push out every 941, so the least rises to 1882; a
    // single 941 then lowers it again.
    shorter.insert(shorter.end(), TServerCycle::RecentReads, 1882);
    EXPECT_EQ(CycleAfter(shorter), 1882) << "a longer cycle is taken once the shorter has passed";
    shorter.push_back(941);
    EXPECT_EQ(CycleAfter(shorter), 941) << "a shorter one at once";
}
