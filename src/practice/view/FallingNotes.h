#pragma once

// The notes coming: each note of the next seconds a bar falling onto its key, painted from
// a list of bars prepared for the frame.

#include "practice/SongNotes.h"
#include "practice/view/KeyGeometry.h"

#include <QColor>
#include <QRectF>
#include <QStaticText>
#include <QString>
#include <QWidget>

#include <array>
#include <map>
#include <optional>
#include <vector>

struct TBar {
    QRectF Rect;    // on the widget; the bottom edge meets the keys
    QColor Colour;  // the part's colour at the note's velocity
    QString Name;   // the note's name, "" where it does not fit
    bool Edge = false; // the note lies beyond the keys and falls at the nearest end key
    bool operator==(const TBar&) const = default;
};

// The song's notes, made ready once per song for the frames.
struct TFallingSong {
    std::vector<TPracticeNote> Notes; // by StartMs
    int LongestMs = 0;                // the longest note's length: how far back a sounding note starts
};
TFallingSong FallingSong(std::vector<TPracticeNote> notes);

// What one frame shows.
struct TBarView {
    TKeyRange Range;
    QSizeF Size;                // the falling notes' widget
    int AheadMs = 3000;         // how far ahead the top edge is, in milliseconds heard
    double TempoFactor = 1.0;   // the player's: at 0.5 the song moves half as fast, its bars twice as long
    QSizeF NameSize;            // the room a three-character name ("C#4") takes on a bar
};

// The parts' colours by part index: the player's parts (played[part]) all in a green of
// their own, the others each in a colour of a palette that keeps clear of it, of the due
// marks' orange and of the wrong keys' red.
std::vector<QColor> PartColours(const std::vector<bool>& played);

// The colour a bar of the part shows at the velocity: the part's at 127, fading towards the
// background as the note is softer.
QColor BarColour(const QColor& part, int velocity);

// The bars of one frame, at songMs heard (song time, the tempo factor not applied): a note's
// bar is above its key, its bottom at the widget's bottom edge when songMs reaches its
// StartMs, its height its length at the tempo factor; it shrinks into the keys as the note
// sounds and is gone at its EndMs. Bars on white keys come first, so black keys' bars lie on
// top. Parts without a colour show grey.
std::vector<TBar> VisibleBars(const TFallingSong& song, const std::vector<QColor>& partColours, double songMs,
    const TBarView& view);

// The part colour of each key sounding at songMs (of the note begun last), none where silent:
// the keys lit from the same heard time as the bars meet them.
std::array<std::optional<QColor>, 128> SoundingKeys(const TFallingSong& song, const std::vector<QColor>& partColours,
    double songMs);

class TFallingNotes : public QWidget {
public:
    explicit TFallingNotes(QWidget* parent = nullptr);

    const std::vector<TBar>& Bars() const { return bars; }
    // Repaints only the area where bars were or now are, and only when they changed.
    void SetBars(std::vector<TBar> value);
    // The room a three-character name takes in the widget's font.
    QSizeF NameSize() const { return nameSize; }

    QSize sizeHint() const override { return {640, 360}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::vector<TBar> bars;
    std::map<QString, QStaticText> names; // laid out once for the widget's font
    QSizeF nameSize;
};
