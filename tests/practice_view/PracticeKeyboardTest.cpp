/*
 * Checks the on-screen keyboard as a user meets it: the mouse plays keys, and colours, marks and
 * flashes show on them. The fixture shows a real widget, sends mouse events to its window and logs
 * every call of the key function in played. What is painted is read back from a grabbed picture,
 * one pixel at a time. The marks a key can bear lie over one another, so several tests set two of
 * them and look at which one shows.
 */
#include "practice/view/PracticeKeyboard.h"

#include "EventLoop.h"

#include <gtest/gtest.h>

#include <QTest>

#include <tuple>
#include <vector>

namespace {

// A shown keyboard of C2 to C7, 36 white keys of 20 pixels, with a log of its keys.
class PracticeKeyboardTest : public testing::Test {
protected:
    // The window must be shown before any mouse helper is used: windowHandle() is null until the
    // widget has a native window. If it never appears, the fatal assertion keeps the test body
    // from running.
    void SetUp() override
    {
        keyboard.resize(720, 120);
        keyboard.SetOnKey([this](int key, bool down, int velocity) { played.emplace_back(key, down, velocity); });
        keyboard.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&keyboard));
    }

    void Press(QPoint at) { QTest::mousePress(keyboard.windowHandle(), Qt::LeftButton, {}, at); }
    void Move(QPoint at) { QTest::mouseMove(keyboard.windowHandle(), at); }
    void Release(QPoint at) { QTest::mouseRelease(keyboard.windowHandle(), Qt::LeftButton, {}, at); }
    // Clears the log, so that a call leaves just its own press and release there. Returns the
    // velocity of the press, or 0 if nothing was played, rather than reading from an empty log.
    int VelocityOfPressAt(QPoint at)
    {
        played.clear();
        Press(at);
        Release(at);
        EXPECT_EQ(played.size(), 2u);
        return played.empty() ? 0 : std::get<2>(played.front());
    }
    // grab() paints the widget at once, so a change shows without waiting for the event loop. The
    // mask drops the alpha byte.
    QRgb Shown(QPoint at) { return keyboard.grab().toImage().pixel(at) & 0xFFFFFF; }
    // A point low on the white key, below the black keys.
    QPoint LowOn(int key) const { return keyboard.KeyRect(key).center() + QPoint(0, 40); }

    TPracticeKeyboard keyboard;
    std::vector<std::tuple<int, bool, int>> played;
};

TEST_F(PracticeKeyboardTest, KeysStandWhereTheGeometrySays)
{
    EXPECT_EQ(keyboard.KeyRect(60), QRect(280, 0, 20, 120));
    // A black key is 0.7 of a white one both ways: 14 of 20 pixels wide and 84 of 120 high. After
    // the resize both are twice that.
    EXPECT_EQ(keyboard.KeyRect(61), QRect(291, 0, 14, 84));
    EXPECT_EQ(keyboard.KeyAt({295, 10}), 61);  // a black key lies over the white ones
    EXPECT_EQ(keyboard.KeyAt({295, 100}), 60); // below it, the white key
    EXPECT_EQ(keyboard.KeyAt({719, 60}), 96);
    keyboard.resize(1440, 240);
    EXPECT_EQ(keyboard.KeyRect(60), QRect(560, 0, 40, 240));
    EXPECT_EQ(keyboard.KeyRect(61), QRect(582, 0, 28, 168));
}

// Velocity is measured against the key's own height, not the keyboard's: the black key is only 84
// pixels high, and y 82 on it must already be nearly full force, as y 118 is on the white one.
TEST_F(PracticeKeyboardTest, AKeyStruckNearItsTopIsSofter)
{
    for (const int key : {60, 61}) {
        const QRect area = keyboard.KeyRect(key);
        const int top = VelocityOfPressAt({area.center().x(), 2});
        const int middle = VelocityOfPressAt({area.center().x(), area.height() / 2});
        const int bottom = VelocityOfPressAt({area.center().x(), area.bottom() - 1});
        EXPECT_LT(top, 10) << key;
        EXPECT_LT(top, middle) << key;
        EXPECT_LT(middle, bottom) << key;
        EXPECT_GT(bottom, 120) << key;
        EXPECT_EQ(played.back(), std::make_tuple(key, false, 0));
    }
}

// The points lie near y 100, below the black keys that end at 84, so the drag from 60 to 62 does
// not touch 61. The log alternates down and up, which means each key is ended before the next one
// begins.
TEST_F(PracticeKeyboardTest, ADragPlaysEachKeyItEntersAndEndsTheOneLeft)
{
    Press(LowOn(60));
    Move(LowOn(60) + QPoint(3, 0)); // within the key: nothing new
    Move(LowOn(62));
    Move(LowOn(64));
    Release(LowOn(64));
    ASSERT_EQ(played.size(), 6u);
    const int keys[] {60, 62, 64};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(std::get<0>(played[2 * i]), keys[i]);
        EXPECT_TRUE(std::get<1>(played[2 * i]));
        EXPECT_GT(std::get<2>(played[2 * i]), 0);
        EXPECT_EQ(played[2 * i + 1], std::make_tuple(keys[i], false, 0));
    }
    Move(LowOn(65)); // no button held: no key
    EXPECT_EQ(played.size(), 6u);
}

TEST_F(PracticeKeyboardTest, LitKeysTakeTheColourFromTheirTopEdgeDown)
{
    const QColor part(0x20, 0x80, 0xF0);
    // Key 62 spans x 300 to 319, but near the top its neighbours cover up to 304 and from 315 on.
    // The x used below, 309 - 4 = 305, shows the white key in every row.
    const QPoint white = keyboard.KeyRect(62).center();
    const QPoint black = keyboard.KeyRect(63).center();
    EXPECT_EQ(Shown({white.x() - 4, 0}), 0xFFFFFFu); // left of the black keys
    keyboard.SetLit(62, part);
    keyboard.SetLit(63, part);
    for (const int y : {0, 60, 119})
        EXPECT_EQ(Shown({white.x() - 4, y}), part.rgb() & 0xFFFFFF) << y;
    EXPECT_EQ(Shown({black.x(), 0}), part.rgb() & 0xFFFFFF);
    EXPECT_EQ(Shown({black.x(), 83}), part.rgb() & 0xFFFFFF);
    keyboard.SetLit(62, std::nullopt);
    keyboard.SetLit(63, std::nullopt);
    EXPECT_EQ(Shown({white.x() - 4, 0}), 0xFFFFFFu);
    EXPECT_EQ(Shown({black.x(), 0}), 0x101010u);
}

TEST_F(PracticeKeyboardTest, DueKeysAreMarked)
{
    const QPoint mark = {keyboard.KeyRect(64).center().x(), 90}; // a quarter of the key above its bottom
    const QRgb plain = Shown(mark);
    keyboard.SetDue(64, true);
    const QRgb marked = Shown(mark);
    EXPECT_NE(marked, plain);
    keyboard.SetLit(64, QColor(0x20, 0x80, 0xF0));
    // The pixel is the same as on the unlit key, so the mark is painted over the light and not
    // blended with it.
    EXPECT_EQ(Shown(mark), marked); // the mark shows on a lit key too
    keyboard.SetDue(64, false);
    EXPECT_EQ(Shown(mark), 0x2080F0u);
}

TEST_F(PracticeKeyboardTest, AWrongKeyFlashesRedAndThenShowsAsBefore)
{
    const QColor part(0x20, 0x80, 0xF0);
    const QPoint on = {keyboard.KeyRect(65).center().x(), 10};
    keyboard.SetLit(65, part);
    // Must come before the flash, as it sets how long that one lasts; 60 ms keeps the test short.
    keyboard.SetFlashMs(60);
    keyboard.FlashWrong(65);
    EXPECT_EQ(Shown(on), 0xE02020u);
    // The flash ends by itself, but only while the event loop runs. The light set earlier must
    // have been kept beneath it, since nothing sets it again.
    EXPECT_TRUE(ProcessEventsUntil([&] { return Shown(on) != 0xE02020u; }));
    EXPECT_EQ(Shown(on), part.rgb() & 0xFFFFFF);
}

TEST_F(PracticeKeyboardTest, AWiderRangeNarrowsTheKeys)
{
    keyboard.SetRange({24, 108});
    EXPECT_EQ(keyboard.KeyRect(24).left(), 0);
    EXPECT_EQ(keyboard.KeyRect(108).right(), 719);
    EXPECT_LT(keyboard.KeyRect(60).width(), 20);
    // A key outside the range has an empty rectangle.
    EXPECT_EQ(keyboard.KeyRect(23), QRect());
    keyboard.SetRange({-12, 140}); // kept to the MIDI keys
    EXPECT_EQ(keyboard.Range(), (TKeyRange {0, 127}));
    EXPECT_FALSE(keyboard.grab().isNull());
}

} // namespace
