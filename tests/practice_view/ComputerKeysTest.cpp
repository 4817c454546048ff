/*
 * Checks how TComputerKeys turns key events of the computer keyboard into notes, and the plain
 * mapping KeyFor beneath it. Events are built by hand and given to KeyPress and KeyRelease; the
 * notes come back through the function set with SetOnKey, and the returned bool tells whether the
 * event was taken. The object carries two states between events, the octave base and the keys now
 * held, so the order of events in each test matters.
 */
#include "practice/view/ComputerKeys.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

// A key as the window gets it: the layout's character and the key's physical place.
QKeyEvent KeyEvent(QEvent::Type type, quint32 scanCode, Qt::Key key = Qt::Key_unknown, bool repeat = false,
    Qt::KeyboardModifiers modifiers = {})
{
    return QKeyEvent(type, key, modifiers, scanCode, 0, 0, {}, repeat);
}

struct TRowCase {
    quint32 ScanCode; // X keyboard code
    Qt::Key Us;       // what a US layout names it
    Qt::Key German;   // what a German layout names it
    int Offset;       // semitones above the octave base
};

// gtest finds this by the argument's type and names a failing case with it; without it the struct
// would be shown as raw bytes.
void PrintTo(const TRowCase& c, std::ostream* out)
{
    *out << "scan code " << c.ScanCode;
}

class ComputerKeyRows : public testing::TestWithParam<TRowCase> {};

// The note must depend on the scan code alone. Each case is played twice, under its US and its
// German name, with a new object each time so that no held key carries over. Code 52 gives 48 down
// and up whether the layout calls it Z or Y.
TEST_P(ComputerKeyRows, APhysicalKeyPlaysItsNoteInEveryLayout)
{
    const TRowCase& c = GetParam();
    EXPECT_EQ(KeyFor(c.ScanCode, 48), 48 + c.Offset);
    for (const Qt::Key named : {c.Us, c.German}) {
        TComputerKeys keys;
        std::vector<std::tuple<int, bool, int>> played;
        keys.SetOnKey([&](int key, bool down, int velocity) { played.emplace_back(key, down, velocity); });
        EXPECT_TRUE(keys.KeyPress(KeyEvent(QEvent::KeyPress, c.ScanCode, named)));
        EXPECT_TRUE(keys.KeyRelease(KeyEvent(QEvent::KeyRelease, c.ScanCode, named)));
        // A press has the fixed velocity 100, as a computer key has none of its own; a release
        // reports 0.
        const std::vector<std::tuple<int, bool, int>> expected {{48 + c.Offset, true, 100}, {48 + c.Offset, false, 0}};
        EXPECT_EQ(played, expected) << named;
    }
}

// The lower row begins at offset 0 and the upper at 12, and they overlap: codes 59 and 24 both
// play the C at 48 + 12 = 60. The highest, code 35, reaches 48 + 31 = 79.
INSTANTIATE_TEST_SUITE_P(Rows, ComputerKeyRows, testing::Values(
    TRowCase {52, Qt::Key_Z, Qt::Key_Y, 0},            // lower C
    TRowCase {39, Qt::Key_S, Qt::Key_S, 1},            // C#
    TRowCase {53, Qt::Key_X, Qt::Key_X, 2},
    TRowCase {58, Qt::Key_M, Qt::Key_M, 11},           // B
    TRowCase {59, Qt::Key_Comma, Qt::Key_Comma, 12},   // the next C
    TRowCase {47, Qt::Key_Semicolon, Qt::Key_Odiaeresis, 15},
    TRowCase {61, Qt::Key_Slash, Qt::Key_Minus, 16},
    TRowCase {24, Qt::Key_Q, Qt::Key_Q, 12},           // upper C
    TRowCase {11, Qt::Key_2, Qt::Key_2, 13},
    TRowCase {29, Qt::Key_Y, Qt::Key_Z, 21},           // A
    TRowCase {31, Qt::Key_I, Qt::Key_I, 24},
    TRowCase {19, Qt::Key_0, Qt::Key_0, 27},
    TRowCase {34, Qt::Key_BracketLeft, Qt::Key_Udiaeresis, 29},
    TRowCase {21, Qt::Key_Equal, Qt::Key_Dead_Acute, 30},
    TRowCase {35, Qt::Key_BracketRight, Qt::Key_Plus, 31}));

TEST(ComputerKeys, KeysBesideTheRowsPlayNothing)
{
    for (const quint32 code : {0u, 9u, 10u /* 1 */, 13u /* 4 */, 38u /* A */, 49u /* grave */, 65u /* space */})
        EXPECT_FALSE(KeyFor(code, 48)) << code;
    TComputerKeys keys;
    int calls = 0;
    keys.SetOnKey([&](int, bool, int) { ++calls; });
    EXPECT_FALSE(keys.KeyPress(KeyEvent(QEvent::KeyPress, 65, Qt::Key_Space)));
    // Code 52 would play a note by itself; with Ctrl held it is a shortcut and must be left
    // untaken.
    EXPECT_FALSE(keys.KeyPress(KeyEvent(QEvent::KeyPress, 52, Qt::Key_Z, false, Qt::ControlModifier)));
    EXPECT_EQ(calls, 0);
}

TEST(ComputerKeys, HeldKeysSoundTogetherAndAutoRepeatIsIgnored)
{
    TComputerKeys keys;
    std::vector<std::tuple<int, bool>> played;
    keys.SetOnKey([&](int key, bool down, int) { played.emplace_back(key, down); });
    for (const quint32 code : {52u, 54u, 56u}) // Z C B: C, E, G
        keys.KeyPress(KeyEvent(QEvent::KeyPress, code));
    // Holding a key repeats it: a press and release pair, both marked.
    keys.KeyRelease(KeyEvent(QEvent::KeyRelease, 54, Qt::Key_unknown, true));
    // A repeat is taken, though it plays nothing.
    EXPECT_TRUE(keys.KeyPress(KeyEvent(QEvent::KeyPress, 54, Qt::Key_unknown, true)));
    keys.KeyPress(KeyEvent(QEvent::KeyPress, 54)); // a second press without a release
    const std::vector<std::tuple<int, bool>> chord {{48, true}, {52, true}, {55, true}};
    EXPECT_EQ(played, chord);
    // Ends the three held notes with a release each, 3 + 3 = 6 calls, and forgets them, so the
    // real release that follows finds nothing to end.
    keys.ReleaseAll();
    ASSERT_EQ(played.size(), 6u);
    EXPECT_FALSE(keys.KeyRelease(KeyEvent(QEvent::KeyRelease, 52))); // already ended
    EXPECT_EQ(played.size(), 6u);
}

TEST(ComputerKeys, OctaveKeysShiftTheRowsAndAHeldKeyEndsTheNoteItBegan)
{
    TComputerKeys keys;
    std::vector<std::tuple<int, bool>> played;
    keys.SetOnKey([&](int key, bool down, int) { played.emplace_back(key, down); });
    keys.KeyPress(KeyEvent(QEvent::KeyPress, 52)); // C3
    EXPECT_TRUE(keys.KeyPress(KeyEvent(QEvent::KeyPress, 112, Qt::Key_PageUp)));
    EXPECT_EQ(keys.OctaveBase(), 60);
    keys.KeyPress(KeyEvent(QEvent::KeyPress, 112, Qt::Key_PageUp, true)); // repeats do not shift
    EXPECT_EQ(keys.OctaveBase(), 60);
    // The base is 60 by now, but the key began 48 and must end 48; working the note out anew would
    // release 60 and leave 48 sounding.
    keys.KeyRelease(KeyEvent(QEvent::KeyRelease, 52));
    keys.KeyPress(KeyEvent(QEvent::KeyPress, 52));
    keys.KeyPress(KeyEvent(QEvent::KeyPress, 117, Qt::Key_PageDown));
    keys.KeyPress(KeyEvent(QEvent::KeyPress, 117, Qt::Key_PageDown));
    EXPECT_EQ(keys.OctaveBase(), 36);
    // The key pressed at base 60 is still down while the base falls to 36, and no release appears:
    // a shift leaves held notes alone.
    const std::vector<std::tuple<int, bool>> expected {{48, true}, {48, false}, {60, true}};
    EXPECT_EQ(played, expected);
}

TEST(ComputerKeys, TheRowsStayWithinTheMidiKeys)
{
    TComputerKeys keys;
    // Twelve presses are far more than the four steps from 48 down to 0, so the rest must have no
    // effect.
    for (int shift = 0; shift < 12; ++shift)
        keys.KeyPress(KeyEvent(QEvent::KeyPress, 117, Qt::Key_PageDown));
    EXPECT_EQ(keys.OctaveBase(), 0);
    for (int shift = 0; shift < 12; ++shift)
        keys.KeyPress(KeyEvent(QEvent::KeyPress, 112, Qt::Key_PageUp));
    // 96 is the last base at which the whole upper row fits: 96 + 31 = 127. From 100 the same key
    // would be 131, so it has no note.
    EXPECT_EQ(keys.OctaveBase(), 96);
    EXPECT_EQ(KeyFor(35, 96), 127);
    EXPECT_FALSE(KeyFor(35, 100));
}

} // namespace
