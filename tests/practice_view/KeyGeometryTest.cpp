/*
 * Checks the arithmetic that places piano keys across a width, widens a key range to cover a song
 * and names notes. KeyGeometry gives one place per key, indexed from the range's lowest, and the
 * white keys alone share out the width. ClampedRange and KeyRangeCovering keep ranges within the
 * MIDI keys 0 to 127. These are plain functions without shared state, so each test stands alone.
 */
#include "practice/view/KeyGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

int WhiteCount(TKeyRange range)
{
    int whites = 0;
    for (int key = range.Lowest; key <= range.Highest; ++key)
        whites += IsBlackKey(key) ? 0 : 1;
    return whites;
}

TEST(KeyGeometry, SixtyOneKeysTileTheWidthWithTheirWhiteKeys)
{
    const TKeyRange range;
    ASSERT_EQ(range.Lowest, 36);
    ASSERT_EQ(range.Highest, 96);
    const auto places = KeyGeometry(range, 720);
    ASSERT_EQ(places.size(), 61u);
    ASSERT_EQ(WhiteCount(range), 36);
    const double white = 720.0 / 36;
    // The left edge at which the next white key should start. Only white keys move it on, so at a
    // black key it is the border between its two white neighbours, which the black one must
    // straddle.
    double x = 0;
    for (int key = range.Lowest; key <= range.Highest; ++key) {
        const TKeyPlace& place = places[static_cast<std::size_t>(key - range.Lowest)];
        EXPECT_EQ(place.Black, IsBlackKey(key)) << key;
        if (place.Black) {
            EXPECT_DOUBLE_EQ(place.Width, white * 0.7) << key;
            // Between the white keys beside it, over both.
            EXPECT_LT(place.X, x) << key;
            EXPECT_GT(place.X + place.Width, x) << key;
        } else {
            EXPECT_NEAR(place.X, x, 1e-9) << key;
            EXPECT_DOUBLE_EQ(place.Width, white) << key;
            x += white;
        }
    }
    EXPECT_NEAR(x, 720, 1e-9);
}

// Black keys are not centred on the borders. C# spans 11 to 25 around the border at 20 and so
// leans left, D# spans 35 to 49 around 40 and leans right; G#, 93 to 107, sits evenly on 100.
TEST(KeyGeometry, BlackKeysStandAsOnTheMainKeyboard)
{
    // The main window's first octave: white keys 20 pixels apart, black ones at 11, 35, 71, 93, 115.
    const auto places = KeyGeometry({60, 71}, 140);
    const int blackX[] {11, 35, 71, 93, 115};
    int b = 0;
    for (int key = 60; key <= 71; ++key)
        if (IsBlackKey(key)) {
            EXPECT_NEAR(places[static_cast<std::size_t>(key - 60)].X, blackX[b++], 1e-9) << key;
        }
    EXPECT_EQ(b, 5);
}

TEST(KeyGeometry, ScalesWithTheWidth)
{
    const auto narrow = KeyGeometry({}, 500);
    const auto wide = KeyGeometry({}, 1500);
    ASSERT_EQ(narrow.size(), wide.size());
    for (std::size_t i = 0; i < narrow.size(); ++i) {
        EXPECT_NEAR(wide[i].X, 3 * narrow[i].X, 1e-9) << i;
        EXPECT_NEAR(wide[i].Width, 3 * narrow[i].Width, 1e-9) << i;
    }
    EXPECT_NEAR(wide.back().X + wide.back().Width, 1500, 1e-9);
}

TEST(KeyGeometry, AWiderRangeNarrowsEveryKey)
{
    const TKeyRange piano {21, 108}; // 88 keys, A0 to C8
    const auto places = KeyGeometry(piano, 1040);
    ASSERT_EQ(places.size(), 88u);
    EXPECT_EQ(WhiteCount(piano), 52);
    EXPECT_DOUBLE_EQ(places.front().X, 0);
    EXPECT_DOUBLE_EQ(places.front().Width, 20);
    EXPECT_NEAR(places.back().X + places.back().Width, 1040, 1e-9);
}

// The range begins and ends on a black key, whose outer white neighbour is not in it. Both must
// still stay inside the width. A range whose lowest key is above its highest gives no places at
// all.
TEST(KeyGeometry, ABlackKeyAtAnEndLeansOnTheWhiteKeyBeside)
{
    const auto places = KeyGeometry({61, 63}, 100); // C#, D, D#: C's place starts it
    ASSERT_EQ(places.size(), 3u);
    EXPECT_GT(places[0].X, 0);
    EXPECT_LE(places[2].X + places[2].Width, 100 + 1e-9);
    EXPECT_TRUE(KeyGeometry({70, 60}, 100).empty());
}

TEST(KeyGeometry, ARangeBeyondTheMidiKeysEndsAtThem)
{
    EXPECT_EQ(ClampedRange({-5, 200}), (TKeyRange {0, 127}));
    // The size shows that the places are made from the cut range: 0 to 127 are 128 keys, where -5
    // to 200 would be 206.
    EXPECT_EQ(KeyGeometry({-5, 200}, 750).size(), 128u);
}

struct TCoveringCase {
    int Lowest, Highest;
    TKeyRange Expected;
};

class KeyRangeCoveringTest : public testing::TestWithParam<TCoveringCase> {};

// The result starts from the usual 36 to 96 and only grows, each end by itself. Key 35 moves the
// lower end to 24 and leaves 96; key 97 moves the upper end to 108. For 127 the next C would be
// 132, beyond the MIDI keys, so the range stops at 127.
TEST_P(KeyRangeCoveringTest, WidensByWholeOctaves)
{
    const TCoveringCase& c = GetParam();
    EXPECT_EQ(KeyRangeCovering(c.Lowest, c.Highest), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Ranges, KeyRangeCoveringTest, testing::Values(
    TCoveringCase {60, 72, {36, 96}},   // within: C2 to C7
    TCoveringCase {35, 96, {24, 96}},   // one below: the octave below from its C
    TCoveringCase {40, 97, {36, 108}},  // one above: to the next C
    TCoveringCase {0, 127, {0, 127}},   // every key: G9 ends it
    TCoveringCase {-5, 200, {0, 127}}));

// The octave is the key divided by 12, less one: 78 is 6 * 12 + 6, the seventh note of octave 5,
// F#5. Keys below 12 therefore fall in octave -1.
TEST(NoteName, MiddleCIsC4)
{
    EXPECT_EQ(NoteName(60), "C4");
    EXPECT_EQ(NoteName(78), "F#5");
    EXPECT_EQ(NoteName(21), "A0");
    EXPECT_EQ(NoteName(0), "C-1");
    EXPECT_EQ(NoteName(127), "G9");
}

} // namespace
