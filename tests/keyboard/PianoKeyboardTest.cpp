/*
 * Drives a TPianoKeyboard from its two sides. Note messages go in through ShowMidiEvent and must
 * show as keys that are down and lit; mouse input goes to the window, reaches a key and must come
 * back through the keyboard callback, which the fixture collects in events. Key n stands for note
 * 36 + n in both directions. Colours are checked by grabbing the painted panel and comparing
 * pixels with the key pictures loaded by name.
 */
#include "keyboard/PianoKeyboard.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>
#include <QWidget>

#include <memory>
#include <set>
#include <tuple>

namespace {

// A window holding a keyboard at (0, 0), shown, with a log of the keyboard's events.
class KeyboardTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Wider than the keyboard needs; AutoWidth then brings the window to 724. If the wait
        // below fails, the ASSERT in SetUp keeps the test body from running.
        window.resize(760, 160);
        keyboard = new TPianoKeyboard(&window); // owned by the window
        // The bytes are stored as ints, so the tests can compare them with plain numbers: 144 is a
        // note-on and 128 a note-off, both on the first channel.
        keyboard->SetOnKeyboard([this](std::uint8_t event, std::uint8_t note, std::uint8_t velocity) {
            events.emplace_back(event, note, velocity);
        });
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Mouse input goes to the window, which routes it to the widget under the point.
    void Press(QPoint at, Qt::KeyboardModifiers shift = {}, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mousePress(window.windowHandle(), button, shift, at);
    }
    void Release(QPoint at, Qt::KeyboardModifiers shift = {}, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseRelease(window.windowHandle(), button, shift, at);
    }

    // A point inside key n's shape: its body for white keys, its middle for black ones.
    QPoint InKey(int n) const
    {
        // The width tells the two kinds apart: 14 is black, 20 is white. Row 90 of a white key
        // lies below the black keys, which are 73 high, so nothing covers it there.
        const TPianoButton& key = *keyboard->Key(n);
        const bool black = key.width() == 14;
        return key.geometry().topLeft() + (black ? QPoint(6, 36) : QPoint(10, 90));
    }

    // The colour of the lit picture at the key's pixel, as the grabbed panel shows it.
    QRgb Shown(QPoint at) { return keyboard->grab().toImage().pixel(at) & 0xFFFFFF; }

    QWidget window;
    TPianoKeyboard* keyboard = nullptr;
    std::vector<std::tuple<int, int, int>> events;
};

TEST_F(KeyboardTest, LaysOutFiveOctaves)
{
    ASSERT_EQ(keyboard->KeyCount(), 60);
    // An octave is seven white keys of 20, so 140 wide, with a margin of 12 at each side: 5 x 140
    // + 24 = 724. Key 12 starts at 12 + 140 = 152, and key 59 ends at 692 + 20 = 712, for which
    // QRect::right gives 711.
    EXPECT_EQ(keyboard->width(), 724);
    EXPECT_EQ(keyboard->height(), 145);
    EXPECT_EQ(keyboard->Key(12)->x(), 152);
    EXPECT_EQ(keyboard->Key(59)->x(), 692);
    EXPECT_EQ(keyboard->Key(59)->geometry().right(), 711);
    EXPECT_EQ(window.width(), 724); // AutoWidth: twice the keyboard's left plus its width
    for (int n = 0; n < 60; ++n) {
        const TPianoButton& key = *keyboard->Key(n);
        EXPECT_EQ(key.y(), 11) << n;
        EXPECT_EQ(key.Tag(), n);
        const bool black = std::set<int> {1, 3, 6, 8, 10}.count(n % 12) == 1;
        EXPECT_EQ(key.size(), black ? QSize(14, 73) : QSize(20, 104)) << n;
        EXPECT_EQ(key.BevelWidth(), black ? 2 : 1);
    }
    TPianoButton& black = *keyboard->Key(13);
    // The key's own picture is 14 wide, but the pressed one is 13 wide, like the entries of an
    // image list for black keys.
    EXPECT_EQ(black.Bitmap().Width(), 14);
    EXPECT_EQ(black.BitmapDown().Width(), 13);
    EXPECT_EQ(black.BitmapDown().Height(), 73);
}

TEST_F(KeyboardTest, FewerGroupsKeepTheFirstOctave)
{
    // The same pointer afterwards shows that the first octave is kept rather than built anew. With
    // 0 groups its twelve keys still exist, while the width shrinks to the two margins, 24.
    TPianoButton* first = keyboard->Key(0);
    keyboard->SetPianoGroup(1);
    EXPECT_EQ(keyboard->KeyCount(), 12);
    EXPECT_EQ(keyboard->width(), 164);
    EXPECT_EQ(keyboard->Key(0), first);
    keyboard->SetPianoGroup(0);
    EXPECT_EQ(keyboard->KeyCount(), 12);
    EXPECT_EQ(keyboard->width(), 24);
    keyboard->SetPianoGroup(5);
    EXPECT_EQ(keyboard->KeyCount(), 60);
}

TEST_F(KeyboardTest, ShowsNoteMessagesOnTheKeys)
{
    // The steps share one keyboard, so down is what remains after all messages so far, not the
    // effect of one message alone.
    struct Step {
        std::uint8_t status, data1, data2;
        std::set<int> down; // the keys down afterwards
    };
    // The high half of the status byte is the kind of message and the low half the channel. The
    // keys cover notes 36 to 95, so 35 and 96 fall just outside on either side and must leave the
    // set as it was.
    const std::vector<Step> steps {
        {0x90, 36, 100, {0}},       // key 0, note 12 x 3
        {0x90, 35, 100, {0}},       // below the keys
        {0x90, 96, 100, {0}},       // above them
        {0x93, 60, 100, {0, 24}},   // any channel
        {0x9F, 60, 0, {0}},         // velocity 0 releases
        {0x95, 61, 64, {0, 25}},
        {0x85, 61, 64, {0}},        // note-off
        {0x90, 40, 1, {0, 4}},
        {0xB0, 123, 0, {0, 4}},     // other controllers change nothing
        {0xC0, 36, 0, {0, 4}},
        {0xA0, 40, 0, {0, 4}},
        {0xB5, 126, 0, {}},         // mono mode: every key up
    };
    for (const Step& step : steps) {
        keyboard->ShowMidiEvent(step.status, step.data1, step.data2, pcBlue);
        std::set<int> down;
        // Looks at all keys, so a message that also changed a wrong key would be noticed.
        for (int n = 0; n < keyboard->KeyCount(); ++n)
            if (keyboard->Key(n)->KeyState() == TPianoButton::ksDown)
                down.insert(n);
        EXPECT_EQ(down, step.down) << std::hex << int(step.status) << " " << std::dec << int(step.data1);
    }
}

TEST_F(KeyboardTest, ClickedKeysReportNotesShiftedByTheModifiers)
{
    const QPoint key25 = InKey(25);
    // Key 25 is note 61. Shift adds an octave and gives 73, Ctrl takes one off and gives 49, and
    // both together cancel out.
    const std::vector<std::pair<Qt::KeyboardModifiers, int>> cases {
        {{}, 61}, {Qt::ShiftModifier, 73}, {Qt::ControlModifier, 49}, {Qt::ShiftModifier | Qt::ControlModifier, 61}};
    for (const auto& [shift, note] : cases) {
        events.clear();
        Press(key25, shift);
        EXPECT_EQ(keyboard->Key(25)->KeyState(), TPianoButton::ksDown);
        Release(key25, shift);
        EXPECT_EQ(keyboard->Key(25)->KeyState(), TPianoButton::ksUp);
        EXPECT_EQ(events, (std::vector<std::tuple<int, int, int>> {{144, note, 64}, {128, note, 64}}));
    }
}

// Shift or Ctrl pressed or let go while a clicked key is held: its release ends the note
// its press began, so no note is left sounding.
TEST_F(KeyboardTest, AReleaseEndsTheNoteItsPressBeganWhateverModifiersChangedMeanwhile)
{
    const QPoint key25 = InKey(25);
    // One modifier key changes between press and release; atPress and atRelease are the modifiers
    // reported with each mouse event, and note is the one expected in both messages.
    struct Change {
        Qt::KeyboardModifiers atPress;
        Qt::Key key;
        bool pressed; // the key goes down, or up
        Qt::KeyboardModifiers atRelease;
        int note;
    };
    // In the last case Shift is held at the press, giving 73. With Ctrl added the release alone
    // would work out as 61, and note 73 would go on sounding.
    const std::vector<Change> changes {
        {{}, Qt::Key_Shift, true, Qt::ShiftModifier, 61},
        {{}, Qt::Key_Control, true, Qt::ControlModifier, 61},
        {Qt::ShiftModifier, Qt::Key_Shift, false, {}, 73},
        {Qt::ControlModifier, Qt::Key_Control, false, {}, 49},
        {Qt::ShiftModifier, Qt::Key_Control, true, Qt::ShiftModifier | Qt::ControlModifier, 73},
    };
    for (const Change& change : changes) {
        events.clear();
        // A modifier that is to be let go during the click has to be down before it starts.
        if (!change.pressed)
            QTest::keyPress(window.windowHandle(), change.key, change.atPress);
        Press(key25, change.atPress);
        if (change.pressed)
            QTest::keyPress(window.windowHandle(), change.key, change.atRelease);
        else
            QTest::keyRelease(window.windowHandle(), change.key, change.atRelease);
        Release(key25, change.atRelease);
        // Lets go of the modifier this case pressed, so the next case does not start with it held.
        if (change.pressed)
            QTest::keyRelease(window.windowHandle(), change.key, change.atPress);
        EXPECT_EQ(events, (std::vector<std::tuple<int, int, int>> {{144, change.note, 64}, {128, change.note, 64}}))
            << change.note << " " << change.key;
        EXPECT_EQ(keyboard->Key(25)->KeyState(), TPianoButton::ksUp);
    }
}

TEST_F(KeyboardTest, AnyButtonPlaysAKey)
{
    // A lone TPianoButton stays up under the right button, so here it is the keyboard that puts
    // the key down.
    Press(InKey(0), {}, Qt::RightButton);
    EXPECT_EQ(keyboard->Key(0)->KeyState(), TPianoButton::ksDown);
    Release(InKey(0), {}, Qt::RightButton);
    EXPECT_EQ(events, (std::vector<std::tuple<int, int, int>> {{144, 36, 64}, {128, 36, 64}}));
}

TEST_F(KeyboardTest, SeeThroughPixelsPassThePressToWhatLiesBeneath)
{
    // D's rectangle lies over C sharp; its upper-left corner is see-through there.
    const QPoint overCSharp = keyboard->Key(2)->geometry().topLeft() + QPoint(1, 30);
    // Makes sure the point really lies over both keys; otherwise the test could pass without
    // crossing anything. The note must be 37, key 1, and not D's 38.
    ASSERT_TRUE(keyboard->Key(1)->geometry().contains(overCSharp));
    Press(overCSharp);
    Release(overCSharp);
    EXPECT_EQ(events, (std::vector<std::tuple<int, int, int>> {{144, 37, 64}, {128, 37, 64}}));
    // The panel's margin below the keys plays nothing.
    events.clear();
    // The keys end at 11 + 104 = 115, so row 135 is still on the panel, which is 145 high, but
    // below all keys.
    Press({100, 135});
    Release({100, 135});
    EXPECT_TRUE(events.empty());
}

TEST_F(KeyboardTest, MouseShowsTheKeyboardColourAndNotesTheirOwn)
{
    keyboard->ShowMidiEvent(0x90, 50, 100, pcBlue); // key 14 down
    // A new colour releases the keys that notes had put down, here key 14.
    keyboard->SetPianoColor(pcRed);
    EXPECT_EQ(keyboard->Key(14)->KeyState(), TPianoButton::ksUp);

    TBitmap red, green;
    red.LoadFromResourceName("W17");   // red, outline 2
    green.LoadFromResourceName("W23"); // green, outline 3
    const TPianoButton& e = *keyboard->Key(16);
    Press(InKey(16));
    // A pressed key is drawn one pixel right and down, hence the + 1 on both coordinates. The
    // mouse press takes the red set above, while the note below brings its own green.
    EXPECT_EQ(Shown(e.geometry().topLeft() + QPoint(15 + 1, 40 + 1)), red.Pixel(15, 40));
    Release(InKey(16));

    keyboard->ShowMidiEvent(0x90, 55, 100, pcGreen); // key 19, G
    const TPianoButton& g = *keyboard->Key(19);
    EXPECT_EQ(Shown(g.geometry().topLeft() + QPoint(8 + 1, 40 + 1)), green.Pixel(8, 40));
}

TEST_F(KeyboardTest, APressedKeyIsDrawnOnePixelDownAndLeavesNoTrace)
{
    // Taken with no key down, to be compared as a whole after the release: a row or column not
    // repainted where the key had moved would show as a difference.
    const QImage before = keyboard->grab().toImage();
    TBitmap blue;
    blue.LoadFromResourceName("W11"); // blue, outline 1: D
    const TPianoButton& d = *keyboard->Key(2);
    const QPoint origin = d.geometry().topLeft();

    keyboard->ShowMidiEvent(0x90, 38, 100, pcBlue);
    const QImage pressed = keyboard->grab().toImage();
    for (const QPoint p : {QPoint(8, 40), QPoint(3, 90), QPoint(17, 101)})
        EXPECT_EQ(pressed.pixel(origin + p + QPoint(1, 1)) & 0xFFFFFF, blue.Pixel(p.x(), p.y())) << p.x() << "," << p.y();
    // The key's top row shows what lies beneath it now: the panel.
    EXPECT_EQ(pressed.pixel(origin + QPoint(10, 0)) & 0xFFFFFF, 0xD0D0D0u);

    keyboard->ShowMidiEvent(0x80, 38, 0, pcBlue);
    EXPECT_EQ(keyboard->grab().toImage(), before);
}

TEST_F(KeyboardTest, LightingALitKeyAgainChangesNoPicture)
{
    keyboard->ShowMidiEvent(0x90, 40, 100, pcBlue);
    int changes = 0;
    // Set after the key was first lit, so that change is not counted. Going up and down again in
    // blue keeps the picture; red replaces it exactly once.
    keyboard->Key(4)->BitmapDown().SetOnChange([&] { ++changes; });
    keyboard->ShowMidiEvent(0x80, 40, 0, pcBlue);
    keyboard->ShowMidiEvent(0x90, 40, 100, pcBlue);
    EXPECT_EQ(changes, 0);
    keyboard->ShowMidiEvent(0x90, 40, 100, pcRed);
    EXPECT_EQ(changes, 1);
}

TEST_F(KeyboardTest, ScreensOfTwiceTheDensityShowEveryPixelAsASharpSquare)
{
    // One key is lit so that the shifted drawing of a pressed key is covered as well.
    keyboard->ShowMidiEvent(0x90, 38, 100, pcBlue);
    const QImage single = keyboard->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage dense(keyboard->size() * 2, QImage::Format_RGB32);
    // With a ratio of 2 the keyboard still paints in its own 724 by 145 units, and each unit
    // covers two by two pixels of the image. Smoothing or a half-pixel shift would make the four
    // differ from the single pixel.
    dense.setDevicePixelRatio(2);
    QPainter painter(&dense);
    keyboard->render(&painter);
    // Painting has to be finished before the image is read.
    painter.end();
    for (int y = 0; y < single.height(); ++y)
        for (int x = 0; x < single.width(); ++x)
            for (const QPoint corner : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(1, 1)})
                ASSERT_EQ(dense.pixel(2 * x + corner.x(), 2 * y + corner.y()), single.pixel(x, y)) << x << "," << y;
}

TEST(KeyboardOwner, MustBeAWindow)
{
    // With no parent there is no window to hold the keyboard, and the constructor refuses with an
    // exception.
    EXPECT_THROW(TPianoKeyboard(nullptr), EInvalidCast);
}

} // namespace
