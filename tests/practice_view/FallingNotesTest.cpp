/*
 * Checks the falling notes from their layout to their painting. FallingSong prepares the notes,
 * VisibleBars places those of one moment as coloured rectangles, and the widget paints the bars it
 * is given. SoundingKeys and PartColours supply the colours of the keys and of the parts. Nearly
 * all of this is tested as plain functions with exact numbers; only the last test shows a window
 * and needs Qt's event loop to run between its steps.
 */
#include "practice/view/FallingNotes.h"

#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QTest>

#include <optional>

namespace {

const std::vector<QColor> Parts {QColor(0x20, 0x80, 0xF0), QColor(0xF0, 0x60, 0x20)};

// C2 to C7 on 720 x 300: white keys 20 pixels wide, 0.1 pixel a millisecond at tempo 1.
TBarView View(double tempoFactor = 1)
{
    // The look-ahead of 3000 ms fills the 300 pixels of height. The last size is the room a name
    // needs: a bar narrower than 18 or lower than 12 pixels stays unnamed.
    return {TKeyRange {}, QSizeF(720, 300), 3000, tempoFactor, QSizeF(18, 12)};
}

// One note at one moment with the bar it should give. Edge marks a note outside the shown keys,
// drawn at the nearest end.
struct TBarCase {
    const char* What;
    TPracticeNote Note;
    double HeardMs;
    double TempoFactor;
    std::optional<QRectF> Rect; // none: no bar
    bool Edge;
    const char* Name;
};

void PrintTo(const TBarCase& c, std::ostream* out)
{
    *out << c.What;
}

class VisibleBarsTest : public testing::TestWithParam<TBarCase> {};

// A bar's bottom is 300 less its distance from the heard time, cut off at the window's edges. At
// tempo 1, a note from 1000 to 1500 heard at 0 has its bottom at 300 - 100 = 200 and its top at
// 150. The tempo factor divides the scale: at 0.5 a song millisecond is 0.2 pixel, which puts the
// same note from 0 to 100, and the window then reaches only 1500 ms of the song ahead.
TEST_P(VisibleBarsTest, ABarStandsOverItsKeyAndFallsOntoIt)
{
    const TBarCase& c = GetParam();
    const auto bars = VisibleBars(FallingSong({c.Note}), Parts, c.HeardMs, View(c.TempoFactor));
    // No bar is expected once the note has ended, or while its start is at or beyond the top edge.
    if (!c.Rect) {
        EXPECT_TRUE(bars.empty()) << c.What;
        return;
    }
    ASSERT_EQ(bars.size(), 1u) << c.What;
    const TBar& bar = bars.front();
    EXPECT_DOUBLE_EQ(bar.Rect.left(), c.Rect->left()) << c.What;
    EXPECT_DOUBLE_EQ(bar.Rect.width(), c.Rect->width()) << c.What;
    EXPECT_NEAR(bar.Rect.top(), c.Rect->top(), 1e-9) << c.What;
    EXPECT_NEAR(bar.Rect.bottom(), c.Rect->bottom(), 1e-9) << c.What;
    EXPECT_EQ(bar.Edge, c.Edge) << c.What;
    EXPECT_EQ(bar.Name, c.Name) << c.What;
    EXPECT_EQ(bar.Colour, BarColour(Parts[static_cast<std::size_t>(c.Note.Part)], c.Note.Velocity)) << c.What;
}

// QRectF(left, top, width, height); C4 (60) stands at x 280, C#4 at 291.
INSTANTIATE_TEST_SUITE_P(Notes, VisibleBarsTest, testing::Values(
    TBarCase {"meets the keys when heard", {0, 60, 100, 1000, 1500}, 1000, 1, QRectF(280, 250, 20, 50), false, "C4"},
    TBarCase {"a second before", {0, 60, 100, 1000, 1500}, 0, 1, QRectF(280, 150, 20, 50), false, "C4"},
    TBarCase {"sounding, into the keys", {0, 60, 100, 1000, 1500}, 1200, 1, QRectF(280, 270, 20, 30), false, "C4"},
    TBarCase {"a millisecond before its end", {1, 60, 100, 1000, 1500}, 1499, 1, QRectF(280, 299, 20, 1), false, ""},
    TBarCase {"gone at its end", {0, 60, 100, 1000, 1500}, 1500, 1, std::nullopt, false, ""},
    TBarCase {"beyond the look-ahead: clipped at the top", {0, 62, 60, 2500, 5000}, 0, 1, QRectF(300, 0, 20, 50), false, "D4"},
    TBarCase {"starting at the top edge: not yet", {0, 62, 60, 3000, 5000}, 0, 1, std::nullopt, false, ""},
    TBarCase {"a black key: too narrow for C#4", {1, 61, 127, 1000, 1500}, 1000, 1, QRectF(291, 250, 14, 50), false, ""},
    TBarCase {"too short for its name", {0, 60, 100, 1000, 1100}, 1000, 1, QRectF(280, 290, 20, 10), false, ""},
    TBarCase {"below the keys: at the lowest", {0, 30, 100, 1000, 1500}, 1000, 1, QRectF(0, 250, 20, 50), true, "F#1"},
    TBarCase {"above the keys: at the highest", {1, 100, 100, 1000, 1500}, 1000, 1, QRectF(700, 250, 20, 50), true, "E7"},
    TBarCase {"half tempo: twice as long, as far", {0, 60, 100, 1000, 1500}, 0, 0.5, QRectF(280, 0, 20, 100), false, "C4"},
    TBarCase {"half tempo: meets the keys when heard", {0, 60, 100, 1000, 1500}, 1000, 0.5, QRectF(280, 200, 20, 100), false, "C4"},
    TBarCase {"half tempo: two seconds ahead is beyond the top", {0, 60, 100, 2000, 2500}, 0, 0.5, std::nullopt, false, ""},
    TBarCase {"double tempo", {0, 60, 100, 1000, 1500}, 0, 2, QRectF(280, 225, 20, 25), false, "C4"}));

// The room of 18 pixels is meant for three characters, 6 each. Both bars are 50 pixels high, so
// only the width decides here.
TEST(VisibleBars, ANameOfTwoCharactersNeedsTwoThirdsOfTheRoom)
{
    TBarView narrow = View();
    narrow.Size = QSizeF(540, 300); // white keys of 15 pixels: room for two characters (12), not three (18)
    const auto bars = VisibleBars(FallingSong({{0, 0, 90, 0, 500}, {0, 60, 90, 0, 500}}), Parts, 0, narrow);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].Name, "");   // C-1, at the lowest key
    EXPECT_EQ(bars[1].Name, "C4");
}

TEST(VisibleBars, VelocityIsTheColoursStrength)
{
    const QColor soft = BarColour(Parts[0], 20);
    const QColor loud = BarColour(Parts[0], 127);
    // Full velocity gives the part's own colour unchanged; the painting test relies on this when
    // it compares pixels.
    EXPECT_EQ(loud, Parts[0]);
    EXPECT_LT(soft.blue(), loud.blue());
    EXPECT_LT(soft.lightness(), loud.lightness());
}

TEST(VisibleBars, OnlyTheNotesOfTheFrameAndALongNoteFromLongAgo)
{
    std::vector<TPracticeNote> notes {{0, 48, 90, 0, 20000}}; // held under everything
    for (int n = 0; n < 400; ++n)
        notes.push_back({1, static_cast<std::uint8_t>(60 + n % 12), 90, 100 * n, 100 * n + 50});
    const TFallingSong song = FallingSong(notes);
    // The longest note tells how far back a search has to go: whatever began more than 20000 ms
    // before the heard time has ended. With a shorter reach the note held since 0 would be missed
    // at 10000.
    EXPECT_EQ(song.LongestMs, 20000);
    const auto bars = VisibleBars(song, Parts, 10000, View());
    // Notes 100 (at 10000) to 129 (at 12900); the one at 9950's end is gone at 10000.
    EXPECT_EQ(bars.size(), 31u);
    // Key 48 is the eighth white key from 36, so it stands at 7 * 20 = 140. The other notes lie
    // from key 60 up, at 280 or further right, so the left edge is enough to find it.
    const auto held = std::find_if(bars.begin(), bars.end(), [](const TBar& bar) { return bar.Rect.left() == 140; });
    ASSERT_NE(held, bars.end());
    EXPECT_EQ(held->Rect, QRectF(140, 0, 20, 300));
    // Black keys' bars come after every white key's, so that they are painted over them.
    const auto firstBlack = std::find_if(bars.begin(), bars.end(), [](const TBar& bar) { return bar.Rect.width() < 20; });
    // Every bar from the first narrow one on must be narrow too, which puts all white keys' bars
    // before it.
    EXPECT_TRUE(std::all_of(firstBlack, bars.end(), [](const TBar& bar) { return bar.Rect.width() < 20; }));
    EXPECT_TRUE(VisibleBars(FallingSong({}), Parts, 0, View()).empty());
    TBarView beyond = View();
    beyond.Range = {-20, 300}; // kept to the MIDI keys: the 128 keys share the width
    // Key 0 stands at the very left only if the range was cut to begin there; keys below 0 would
    // push it to the right.
    EXPECT_DOUBLE_EQ(VisibleBars(FallingSong({{0, 0, 90, 0, 500}}), Parts, 0, beyond).front().Rect.left(), 0);
}

// Start counts as sounding and end does not: at 1500 key 64 has gone and key 67 has begun. Two
// notes hold key 60 at 1250, and the one begun at 1200 wins over the one begun at 0. Part 5 has no
// entry among the two colours and falls back to grey.
TEST(SoundingKeys, TheKeysOfTheNotesHeardInTheirPartsColours)
{
    const TFallingSong song = FallingSong({{0, 60, 90, 0, 20000}, {1, 64, 90, 1000, 1500}, {1, 60, 90, 1200, 1300},
        {0, 67, 90, 1500, 1600}, {5, 72, 90, 1000, 2000}});
    const auto keys = SoundingKeys(song, Parts, 1250);
    EXPECT_EQ(keys[60], Parts[1]); // the note begun last on the key
    EXPECT_EQ(keys[64], Parts[1]);
    EXPECT_FALSE(keys[67]);        // not yet
    EXPECT_EQ(keys[72], QColor(0x90, 0x90, 0x90)); // a part without a colour
    EXPECT_EQ(std::count_if(keys.begin(), keys.end(), [](const auto& key) { return key.has_value(); }), 3);
    EXPECT_FALSE(SoundingKeys(song, Parts, 1500)[64]); // gone at its end
    EXPECT_EQ(SoundingKeys(song, Parts, 1500)[67], Parts[0]);
    // Key 200 must be skipped, since the result is indexed by key and has no place for it.
    const auto none = SoundingKeys(FallingSong({{0, 200, 90, 0, 500}}), Parts, 100); // no MIDI key
    EXPECT_TRUE(std::none_of(none.begin(), none.end(), [](const auto& key) { return key.has_value(); }));
}

TEST(PartColours, ThePlayersPartsShareAColourNoOtherPartHas)
{
    const std::vector<bool> played {false, true, false, true, false, false, false, false, false};
    const auto colours = PartColours(played);
    ASSERT_EQ(colours.size(), played.size());
    EXPECT_EQ(colours[1], colours[3]);
    for (std::size_t part = 0; part < played.size(); ++part)
        if (!played[part]) {
            EXPECT_NE(colours[part], colours[1]) << part;
            EXPECT_NE(colours[part], QColor(0xE0, 0x20, 0x20)) << part; // the wrong keys' red
        }
    // Parts 0 and 2 are neighbours among the parts not played, with one of the player's between
    // them.
    EXPECT_NE(colours[0], colours[2]); // neighbours differ
    EXPECT_TRUE(PartColours({}).empty());
}

// Falling notes that keep what each paint was asked to cover.
class PaintLog : public TFallingNotes {
public:
    std::vector<QRegion> Painted;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The region is noted first, then the real painting runs, so the widget behaves as it
        // would without the log.
        Painted.push_back(event->region());
        TFallingNotes::paintEvent(event);
    }
};

TEST(FallingNotes, PaintsItsBarsAndOnlyWhereTheyChanged)
{
    PaintLog falling;
    falling.resize(720, 300);
    falling.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&falling));
    const TFallingSong song = FallingSong({{0, 60, 127, 1000, 1500}, {1, 72, 127, 1000, 2000}});
    falling.SetBars(VisibleBars(song, Parts, 0, View()));
    const QImage shown = falling.grab().toImage();
    // The bar of key 60 covers x 280 to 300 and y 150 to 200, that of key 72 x 420 to 440 and y
    // 100 to 200; the points lie inside them. The mask drops the alpha byte.
    EXPECT_EQ(shown.pixel(290, 175) & 0xFFFFFF, Parts[0].rgb() & 0xFFFFFF);
    EXPECT_EQ(shown.pixel(430, 150) & 0xFFFFFF, Parts[1].rgb() & 0xFFFFFF);
    EXPECT_EQ(shown.pixel(290, 220), shown.pixel(10, 10)); // below the bar: the background

    // Lets paints still pending from the showing and the first bars arrive before the log is
    // cleared; a late one would be taken for a paint of the unchanged frame.
    QTest::qWait(50);
    falling.Painted.clear();
    falling.SetBars(VisibleBars(song, Parts, 0, View())); // the same frame: nothing to paint
    QTest::qWait(50);
    EXPECT_TRUE(falling.Painted.empty());
    falling.SetBars(VisibleBars(song, Parts, 100, View()));
    QTest::qWait(50);
    // Both bars move, yet the event loop brings their updates as a single paint.
    ASSERT_EQ(falling.Painted.size(), 1u);
    // Where the bars were (100 to 200 high) and are now (110 to 210), and nowhere else.
    const QRect painted = falling.Painted.front().boundingRect();
    // 280 is the left edge of the first bar and 439 the last pixel of the second, 420 + 20 - 1.
    EXPECT_GE(painted.left(), 280);
    EXPECT_LE(painted.right(), 439);
    EXPECT_GE(painted.top(), 100);
    EXPECT_LE(painted.bottom(), 210);
}

} // namespace
