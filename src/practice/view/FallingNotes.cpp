/*
 * Prepares and paints the bars of notes falling onto the keys. FallingSong sorts the notes once
 * and finds the longest length, which lets VisibleBars and SoundingKeys find their first note by
 * binary search in each frame. The widget knows no song: it takes finished bars through SetBars,
 * keeps one laid-out text per name and repaints the rectangle around the old and new bars.
 */
#include "practice/view/FallingNotes.h"

#include "platform/ExceptionHandler.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStaticText>

#include <algorithm>
#include <utility>

namespace {

const QColor Background(0x20, 0x24, 0x28);
const QColor NoPart(0x90, 0x90, 0x90);
const QColor EdgeHatch(0xFF, 0xFF, 0xFF, 0x90);
const QColor PlayedPart(0x30, 0xC0, 0x50);
const std::array<QColor, 6> OtherParts {QColor(0x20, 0x80, 0xF0), QColor(0xD0, 0x40, 0xC0), QColor(0x20, 0xC0, 0xC0),
    QColor(0xE0, 0xC0, 0x20), QColor(0x90, 0x90, 0xF0), QColor(0xA0, 0x70, 0x40)};

// Where the bars are: the frame's one rectangle to paint (a region of many costs more to
// build, paint and send to the display than the pixels between them).
QRect AreaOf(const std::vector<TBar>& bars)
{
    // A null rectangle united with another gives the other, so the first bar sets the area and no
    // bars leave it empty.
    QRectF area;
    for (const TBar& bar : bars)
        area |= bar.Rect;
    // Rounds outwards, so pixels a bar covers only in part are repainted too.
    return area.toAlignedRect();
}

// The room of a three-character name and a pixel around it.
QSizeF NameRoom(const QFontMetrics& metrics)
{
    return {metrics.horizontalAdvance("C#8") + 2.0, metrics.height() + 2.0};
}

} // namespace

TFallingSong FallingSong(std::vector<TPracticeNote> notes)
{
    std::stable_sort(notes.begin(), notes.end(),
        [](const TPracticeNote& a, const TPracticeNote& b) { return a.StartMs < b.StartMs; });
    int longest = 0;
    for (const TPracticeNote& note : notes)
        longest = std::max(longest, note.EndMs - note.StartMs);
    return {std::move(notes), longest};
}

std::vector<QColor> PartColours(const std::vector<bool>& played)
{
    std::vector<QColor> colours;
    // The palette is indexed by the part's own number, so a part keeps its colour whichever others
    // are played. Part 7 takes entry 7 % 6 = 1.
    for (std::size_t part = 0; part < played.size(); ++part)
        colours.push_back(played[part] ? PlayedPart : OtherParts[part % OtherParts.size()]);
    return colours;
}

QColor BarColour(const QColor& part, int velocity)
{
    // Even velocity 0 keeps 35% of the part's colour, so the bar stands out from the background.
    // For PlayedPart's green of 192 over the background's 36, velocity 0 gives 91 and velocity 127
    // gives 192.
    const double strength = 0.35 + 0.65 * std::clamp(velocity, 0, 127) / 127.0;
    auto mix = [strength](int from, int to) { return static_cast<int>(from + (to - from) * strength + 0.5); };
    return QColor(mix(Background.red(), part.red()), mix(Background.green(), part.green()),
        mix(Background.blue(), part.blue()));
}

namespace {

// The first note that may still sound at songMs.
std::vector<TPracticeNote>::const_iterator FirstSounding(const TFallingSong& song, double songMs)
{
    // A note starting earlier than this has ended by songMs. With LongestMs 2000 and songMs 5000
    // the search begins at 3000: a note from 2900 is over by 4900 at the latest. It relies on the
    // notes being sorted by StartMs.
    return std::lower_bound(song.Notes.begin(), song.Notes.end(), songMs - song.LongestMs,
        [](const TPracticeNote& note, double ms) { return note.StartMs < ms; });
}

QColor PartColour(const std::vector<QColor>& partColours, int part)
{
    // A negative part becomes a huge index here and so falls to NoPart as well.
    const auto index = static_cast<std::size_t>(part);
    return index < partColours.size() ? partColours[index] : NoPart;
}

} // namespace

std::vector<TBar> VisibleBars(const TFallingSong& song, const std::vector<QColor>& partColours, double songMs,
    const TBarView& view)
{
    std::vector<TBar> visible;
    std::vector<TBar> onBlack;
    const double height = view.Size.height();
    // AheadMs 3000 at a factor of 0.5 covers 1500 ms of the song, so a 300 pixel widget shows 0.2
    // pixels per ms.
    const double shownMs = view.AheadMs * view.TempoFactor; // song time from the bottom edge to the top
    if (height <= 0 || shownMs <= 0)
        return visible;
    const double pixelsPerMs = height / shownMs;
    const TKeyRange range = ClampedRange(view.Range);
    const auto places = KeyGeometry(range, view.Size.width());
    if (places.empty())
        return visible;
    for (auto note = FirstSounding(song, songMs); note != song.Notes.end() && note->StartMs < songMs + shownMs; ++note) {
        // The search goes back by the longest length, so shorter notes it meets may already be
        // over.
        if (note->EndMs <= songMs)
            continue;
        const int key = std::clamp<int>(note->Key, range.Lowest, range.Highest);
        const TKeyPlace& place = places[static_cast<std::size_t>(key - range.Lowest)];
        // At 0.1 pixels per ms and a height of 300, a note from 1000 to 1500 ms ahead has its
        // bottom at 200 and its top at 150. Once the note has begun, the bottom stays at the
        // widget's edge.
        const double bottom = std::min(height, height - (note->StartMs - songMs) * pixelsPerMs);
        // A note too short for a pixel still shows one.
        const double top = std::min(bottom - 1, std::max(0.0, height - (note->EndMs - songMs) * pixelsPerMs));
        TBar bar {QRectF(place.X, top, place.Width, bottom - top), BarColour(PartColour(partColours, note->Part), note->Velocity),
            {}, key != note->Key};
        // NameSize holds three characters, "C#4"; "C4" needs two thirds of it.
        const QString name = NoteName(note->Key);
        if (bar.Rect.width() >= view.NameSize.width() * static_cast<double>(name.size()) / 3
            && bar.Rect.height() >= view.NameSize.height())
            bar.Name = name;
        (place.Black ? onBlack : visible).push_back(std::move(bar));
    }
    // The bars are painted in list order, so the later ones cover the earlier.
    visible.insert(visible.end(), std::make_move_iterator(onBlack.begin()), std::make_move_iterator(onBlack.end()));
    return visible;
}

std::array<std::optional<QColor>, 128> SoundingKeys(const TFallingSong& song, const std::vector<QColor>& partColours,
    double songMs)
{
    std::array<std::optional<QColor>, 128> keys;
    // Notes come by StartMs, so one begun later overwrites the colour of an earlier one on the
    // same key. A note is silent at its EndMs itself, so one of zero length lights nothing.
    for (auto note = FirstSounding(song, songMs); note != song.Notes.end() && note->StartMs <= songMs; ++note)
        if (songMs < note->EndMs && note->Key < keys.size())
            keys[note->Key] = PartColour(partColours, note->Part);
    return keys;
}

TFallingNotes::TFallingNotes(QWidget* parent)
    : QWidget(parent)
{
    // Qt then does not clear the background first, so paintEvent has to fill the whole exposed
    // region itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    setFont(small);
    // Measured after setFont, so that the room is that of the smaller font.
    nameSize = NameRoom(fontMetrics());
}

void TFallingNotes::SetBars(std::vector<TBar> value)
{
    if (value == bars)
        return;
    // Taken before value is moved from: the old bars' area must be cleared and the new bars'
    // drawn.
    const QRect changed = AreaOf(bars) | AreaOf(value);
    bars = std::move(value);
    // Lays each new name out here, once, instead of during a paint.
    for (const TBar& bar : bars)
        if (!bar.Name.isEmpty() && !names.contains(bar.Name))
            names.emplace(bar.Name, QStaticText(bar.Name)).first->second.prepare({}, font());
    update(changed);
}

void TFallingNotes::changeEvent(QEvent* event)
{
    platform::RunGuarded([&] {
        if (event->type() != QEvent::FontChange)
            return;
        nameSize = NameRoom(fontMetrics());
        // These texts were laid out for the old font.
        names.clear();
        // The exchange leaves bars empty, so SetBars does not take the same list for unchanged; it
        // lays the names out again and repaints.
        SetBars(std::exchange(bars, {}));
    });
}

void TFallingNotes::paintEvent(QPaintEvent* event)
{
    platform::RunGuarded([&] {
        QPainter painter(this);
        for (const QRect& area : event->region())
            painter.fillRect(area, Background);
        const QRectF shown = event->rect();
        for (const TBar& bar : bars) {
            if (!bar.Rect.intersects(shown))
                continue;
            // A pixel's gap each side keeps the bars of neighbouring keys apart.
            const QRectF face = bar.Rect.adjusted(1, 0, -1, 0);
            painter.fillRect(face, bar.Colour);
            if (bar.Edge)
                painter.fillRect(face, QBrush(EdgeHatch, Qt::BDiagPattern));
            // An empty name is never added to names, so a bar without room for its name finds
            // nothing here.
            if (const auto name = names.find(bar.Name); name != names.end()) {
                const QSizeF size = name->second.size();
                // Dark text on light bars and light text on dark ones, as velocity changes how
                // bright a bar is.
                painter.setPen(bar.Colour.lightness() > 140 ? Qt::black : Qt::white);
                painter.drawStaticText(QPointF(bar.Rect.center().x() - size.width() / 2, bar.Rect.bottom() - size.height() - 1),
                    name->second);
            }
        }
    });
}
