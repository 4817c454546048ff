#include "practice/view/FallingNotes.h"

#include "platform/ExceptionHandler.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <map>

namespace {

const QColor Background(0x20, 0x24, 0x28);
const QColor NoPart(0x90, 0x90, 0x90);
const QColor EdgeHatch(0xFF, 0xFF, 0xFF, 0x90);

// The widget's whole columns that the bars cover: few rectangles for the region to join.
QRegion ColumnsOf(const std::vector<TBar>& bars)
{
    std::map<int, QRect> columns;
    for (const TBar& bar : bars) {
        const QRect area = bar.Rect.toAlignedRect();
        QRect& column = columns[area.left()];
        column = column.united(area);
    }
    QRegion region;
    for (const auto& [left, column] : columns)
        region += column;
    return region;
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

QColor BarColour(const QColor& part, int velocity)
{
    const double strength = 0.35 + 0.65 * std::clamp(velocity, 0, 127) / 127.0;
    auto mix = [strength](int from, int to) { return static_cast<int>(from + (to - from) * strength + 0.5); };
    return QColor(mix(Background.red(), part.red()), mix(Background.green(), part.green()),
        mix(Background.blue(), part.blue()));
}

std::vector<TBar> VisibleBars(const TFallingSong& song, const std::vector<QColor>& partColours, double songMs,
    const TBarView& view)
{
    std::vector<TBar> visible;
    std::vector<TBar> onBlack;
    const double height = view.Size.height();
    const double shownMs = view.AheadMs * view.TempoFactor; // song time from the bottom edge to the top
    if (height <= 0 || shownMs <= 0)
        return visible;
    const double pixelsPerMs = height / shownMs;
    const auto places = KeyGeometry(view.Range, view.Size.width());
    if (places.empty())
        return visible;
    const auto first = std::lower_bound(song.Notes.begin(), song.Notes.end(), songMs - song.LongestMs,
        [](const TPracticeNote& note, double ms) { return note.StartMs < ms; });
    for (auto note = first; note != song.Notes.end() && note->StartMs < songMs + shownMs; ++note) {
        if (note->EndMs <= songMs)
            continue;
        const int key = std::clamp<int>(note->Key, view.Range.Lowest, view.Range.Highest);
        const TKeyPlace& place = places[static_cast<std::size_t>(key - view.Range.Lowest)];
        const double bottom = std::min(height, height - (note->StartMs - songMs) * pixelsPerMs);
        // A note too short for a pixel still shows one.
        const double top = std::min(bottom - 1, std::max(0.0, height - (note->EndMs - songMs) * pixelsPerMs));
        const auto part = static_cast<std::size_t>(note->Part);
        TBar bar {QRectF(place.X, top, place.Width, bottom - top),
            BarColour(part < partColours.size() ? partColours[part] : NoPart, note->Velocity), {}, key != note->Key};
        if (bar.Rect.width() >= view.NameSize.width() && bar.Rect.height() >= view.NameSize.height())
            bar.Name = NoteName(note->Key);
        (place.Black ? onBlack : visible).push_back(std::move(bar));
    }
    visible.insert(visible.end(), std::make_move_iterator(onBlack.begin()), std::make_move_iterator(onBlack.end()));
    return visible;
}

TFallingNotes::TFallingNotes(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    setFont(small);
}

void TFallingNotes::SetBars(std::vector<TBar> value)
{
    if (value == bars)
        return;
    const QRegion changed = ColumnsOf(bars) + ColumnsOf(value);
    bars = std::move(value);
    update(changed);
}

QSizeF TFallingNotes::NameSize() const
{
    return {fontMetrics().horizontalAdvance("C#-1") + 2.0, fontMetrics().height() + 2.0};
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
            painter.fillRect(bar.Rect, bar.Colour);
            if (bar.Edge)
                painter.fillRect(bar.Rect, QBrush(EdgeHatch, Qt::BDiagPattern));
            if (!bar.Name.isEmpty()) {
                painter.setPen(bar.Colour.lightness() > 140 ? Qt::black : Qt::white);
                painter.drawText(bar.Rect.adjusted(0, 0, 0, -1), Qt::AlignHCenter | Qt::AlignBottom, bar.Name);
            }
        }
    });
}
