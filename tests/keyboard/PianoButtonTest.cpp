/*
 * Drives a single TPianoButton in a 200 by 200 window, partly through its setters and partly
 * through simulated mouse and key input. The fixture's handlers append a word to log for each
 * event, so one string shows both which events came and in what order. Tests that send input first
 * set the picture and then call Show, because the input goes through the window's native handle.
 * The remaining tests look at the two prepared images and at the shape that decides which points
 * belong to the key.
 */
#include "keyboard/KeyImaging.h"
#include "keyboard/PianoButton.h"

#include "platform/ExceptionHandler.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTest>
#include <QWidget>

#include <stdexcept>

namespace {

TBitmap Picture(const std::string& name)
{
    TBitmap picture;
    picture.LoadFromResourceName(name);
    return picture;
}

// Holds the window, one key at its top left corner and the log. As the key sits at (0, 0), window
// coordinates in the mouse calls are also coordinates in the key's picture.
class ButtonTest : public testing::Test {
protected:
    void SetUp() override
    {
        window.resize(200, 200);
        key = new TPianoButton(&window); // owned by the window
        key->SetOnMouseDown([this](TPianoButton&, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { log += "down "; });
        key->SetOnMouseUp([this](TPianoButton&, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { log += "up "; });
        key->SetOnClick([this](TPianoButton&) { log += "click "; });
    }

    void Show()
    {
        // Showing creates the native window behind windowHandle(), and the wait makes sure it is
        // on screen before input is sent.
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QWidget window;
    TPianoButton* key = nullptr;
    std::string log;
};

TEST_F(ButtonTest, StartsAsAnEmptyKeyThatClaimsItsWholeRectangle)
{
    EXPECT_EQ(key->geometry(), QRect(0, 0, 80, 80));
    EXPECT_TRUE(key->AutoSize());
    EXPECT_EQ(key->BevelWidth(), 2);
    EXPECT_EQ(key->KeyState(), TPianoButton::ksUp);
    // Without a picture there is no mask, and IsInShape then accepts the whole 80 by 80 rectangle.
    EXPECT_EQ(key->ShapeMask(), nullptr);
    EXPECT_TRUE(key->BitmapUp().Empty());
    EXPECT_TRUE(key->BitmapDown().Empty());
    EXPECT_TRUE(key->IsInShape(0, 0));
    EXPECT_TRUE(key->IsInShape(79, 79));
}

TEST_F(ButtonTest, BevelWidthIsAtMostTwoAndRebuildsOnlyOnChange)
{
    key->SetBitmap(Picture("W0"));
    int rebuilds = 0;
    // Installed after SetBitmap so that the first build is not counted. The 5 is cut to 2, which
    // the key already has, so nothing is rebuilt; 1 is a real change.
    key->BitmapUp().SetOnChange([&] { ++rebuilds; });
    key->SetBevelWidth(5);
    EXPECT_EQ(key->BevelWidth(), 2);
    EXPECT_EQ(rebuilds, 0);
    key->SetBevelWidth(1);
    EXPECT_GT(rebuilds, 0);
}

TEST_F(ButtonTest, AutoSizeHoldsThePictureSize)
{
    key->SetBitmap(Picture("W0"));
    EXPECT_EQ(key->size(), QSize(20, 104));
    // With AutoSize on, SetBounds moves the key to (5, 6) but the requested 24 by 108 gives way to
    // the picture's 20 by 104. Switching AutoSize back on restores that size at once, without a
    // new picture.
    key->SetBounds(5, 6, 24, 108);
    EXPECT_EQ(key->geometry(), QRect(5, 6, 20, 104));
    key->SetAutoSize(false);
    key->SetBounds(5, 6, 24, 108);
    EXPECT_EQ(key->size(), QSize(24, 108));
    key->SetAutoSize(true);
    EXPECT_EQ(key->size(), QSize(20, 104));

    key->SetBitmap(Picture("B0"));
    EXPECT_EQ(key->size(), QSize(14, 73));
    EXPECT_EQ(key->BitmapUp().Width(), 14);
    EXPECT_EQ(key->BitmapDown().Height(), 73);
}

TEST_F(ButtonTest, PreparesRaisedAndPressedImagesAndTheShape)
{
    // At bevel width 1 the ring falls on columns 5 and 14. Raised, they are light and shadow;
    // pressed, column 5 is shadow and column 14 stays clear, as a pressed image has no outermost
    // lower right side.
    const TBitmap source = Picture("W1"); // upper part in columns 6 to 13
    key->SetBevelWidth(1);
    key->SetBitmap(source);
    EXPECT_EQ(key->BitmapUp().Pixel(5, 30), BevelLight);        // ring left of the shape
    EXPECT_EQ(key->BitmapUp().Pixel(14, 30), ButtonShadowColor()); // and right of it
    EXPECT_EQ(key->BitmapDown().Pixel(5, 30), ButtonShadowColor());
    EXPECT_EQ(key->BitmapDown().Pixel(14, 30), clWhite);
    EXPECT_EQ(key->BitmapUp().Pixel(9, 30), source.Pixel(9, 30));
    EXPECT_FALSE(key->IsInShape(2, 30)); // see-through
    EXPECT_TRUE(key->IsInShape(5, 30));  // ring
    EXPECT_TRUE(key->IsInShape(9, 30));
    EXPECT_FALSE(key->IsInShape(20, 30)); // outside the mask

    // An empty picture clears both images but not the mask, so the key still answers for its
    // former shape.
    TBitmap empty;
    key->SetBitmap(empty);
    EXPECT_TRUE(key->BitmapUp().Empty());
    EXPECT_TRUE(key->BitmapDown().Empty());
    ASSERT_NE(key->ShapeMask(), nullptr); // the last shape stays
    EXPECT_TRUE(key->IsInShape(9, 30));
}

TEST_F(ButtonTest, RightButtonPressesNothingButItsReleaseInsideClicks)
{
    key->SetBitmap(Picture("B0"));
    Show();
    QTest::mousePress(window.windowHandle(), Qt::RightButton, {}, {6, 30});
    EXPECT_EQ(key->KeyState(), TPianoButton::ksUp);
    QTest::mouseRelease(window.windowHandle(), Qt::RightButton, {}, {6, 30});
    EXPECT_EQ(log, "down up click ");
}

TEST_F(ButtonTest, ReleaseOutsideTheShapeRaisesWithoutAClick)
{
    key->SetBitmap(Picture("W1"));
    key->SetShowHint(true);
    Show();
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, {9, 30});
    EXPECT_EQ(key->KeyState(), TPianoButton::ksDown);
    // Column 60 is well outside the 20 wide key. The moves still reach it because Qt keeps sending
    // mouse events to the widget that took the press, and the hint goes off outside the shape and
    // on again inside.
    QTest::mouseMove(window.windowHandle(), {60, 30}); // the key holds the mouse
    EXPECT_FALSE(key->ShowHint());
    QTest::mouseMove(window.windowHandle(), {9, 40});
    EXPECT_TRUE(key->ShowHint());
    // Leaves the shape once more before letting go, since it is the place of the release that
    // decides about the click.
    QTest::mouseMove(window.windowHandle(), {60, 30});
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, {60, 30});
    EXPECT_EQ(key->KeyState(), TPianoButton::ksUp);
    EXPECT_EQ(log, "down up ");
}

TEST_F(ButtonTest, DisabledKeyStaysUp)
{
    key->SetBitmap(Picture("B0"));
    key->setEnabled(false);
    Show();
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, {6, 30});
    EXPECT_EQ(key->KeyState(), TPianoButton::ksUp);
}

// Qt carries no exception: a handler that throws, from the mouse or the accelerator, is
// shown by the central display and the key goes on working.
TEST_F(ButtonTest, AHandlerThatThrowsReachesTheCentralDisplay)
{
    std::vector<std::string> shown;
    platform::SetExceptionDisplay([&](const std::string& message) { shown.push_back(message); });
    auto fail = [](const char* what) { throw std::runtime_error(what); };
    key->SetOnMouseDown([&](TPianoButton&, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { fail("down"); });
    key->SetOnMouseUp([&](TPianoButton&, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { fail("up"); });
    key->SetOnClick([&](TPianoButton&) { fail("click"); });
    key->SetBitmap(Picture("B0"));
    // Makes Q the accelerator. Its key stroke below adds a click with no down or up, hence the
    // second "click" in the expected list.
    key->SetCaption("&q");
    Show();
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, {6, 30});
    EXPECT_EQ(key->KeyState(), TPianoButton::ksDown); // the press went on after its handler failed
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, {6, 30});
    QTest::keyClick(&window, Qt::Key_Q);
    // The display writes to the local vector, so it must be taken out before that vector is
    // destroyed.
    platform::SetExceptionDisplay(nullptr);
    EXPECT_EQ(shown, (std::vector<std::string> {"down", "up", "click", "click"}));
    EXPECT_EQ(key->KeyState(), TPianoButton::ksUp);
}

TEST(Accelerator, IsTheCharacterAfterTheLastSingleAmpersand)
{
    // A doubled ampersand stands for the character itself and marks nothing, so "&&&C" is one such
    // pair followed by a mark on C. Of several marks the last wins, and an ampersand at the end
    // marks nothing. A null QChar means no accelerator.
    const std::vector<std::pair<QString, QChar>> cases {
        {"K&ey", 'e'}, {"A&&B", QChar()}, {"&A&B", 'B'}, {"&&&C", 'C'}, {"End&", QChar()}, {"", QChar()}};
    for (const auto& [caption, accelerator] : cases)
        EXPECT_EQ(AcceleratorOf(caption), accelerator) << caption.toStdString();
}

TEST_F(ButtonTest, StoredImagesComeBackAndGiveTheShape)
{
    const TBitmap source = Picture("B2");
    key->SetBitmap(source);
    QBuffer up, down;
    up.open(QIODevice::ReadWrite);
    down.open(QIODevice::ReadWrite);
    key->WriteBitmapUp(up);
    key->WriteBitmapDown(down);
    up.seek(0);
    down.seek(0);

    // Lives on the stack although it has a parent: it is destroyed before the window and takes
    // itself off the window's list of children, so it is not deleted twice.
    TPianoButton loaded(&window);
    // From here until Loaded the size is taken as given: the 14 by 73 picture does not pull the
    // key away from 30 by 30.
    loaded.BeginLoading();
    loaded.SetBitmap(source);
    loaded.SetBounds(0, 0, 30, 30); // no AutoSize while loading
    loaded.ReadBitmapUp(up);
    loaded.ReadBitmapDown(down);
    loaded.Loaded();
    EXPECT_EQ(loaded.size(), QSize(30, 30));
    EXPECT_EQ(loaded.BitmapUp().Image(), key->BitmapUp().Image());
    EXPECT_EQ(loaded.BitmapDown().Image(), key->BitmapDown().Image());
    ASSERT_NE(loaded.ShapeMask(), nullptr);
    // Compares the picture's area, not the widget's: rows from 30 down lie outside the loaded key
    // but must still agree in the mask.
    for (int y = 0; y < 73; ++y)
        for (int x = 0; x < 14; ++x)
            ASSERT_EQ(loaded.IsInShape(x, y), key->IsInShape(x, y)) << x << "," << y;
}

} // namespace
