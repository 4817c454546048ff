/*
 * Shows a song's place as a filled bar with text and lets the mouse choose another. Times and
 * pixels are converted by a pair of functions, one for each direction, both over the width less
 * one. Playback and the mouse set the place through the same step, which clamps it and repaints
 * only when needed; while a drag lasts, playback's updates are ignored. The seek is reported once,
 * on release, and not while dragging.
 */
#include "application/PositionBar.h"

#include "platform/ExceptionHandler.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

const QColor Frame(0x80, 0x80, 0x80);
const QColor Played(0xB8, 0xD0, 0xF0);
const QColor Navy(0x00, 0x00, 0x80);
const QColor Loop(0xE0, 0x80, 0x00);
constexpr int LoopMarkHeight = 4; // along the bottom edge, below the text

// Hours, minutes and seconds, as "0:01:23".
QString TimeText(int milliseconds)
{
    const int seconds = std::max(0, milliseconds) / 1000;
    return QString("%1:%2:%3").arg(seconds / 3600).arg(seconds / 60 % 60, 2, 10, QChar('0')).arg(seconds % 60, 2, 10, QChar('0'));
}

} // namespace

TPositionBar::TPositionBar(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void TPositionBar::SetLength(int milliseconds)
{
    // A drag begun on the song before ends here, so its later moves and its release seek nowhere
    // in the new one.
    length = std::max(0, milliseconds);
    dragging = false;
    position = 0;
    loopRange.reset();
    update();
}

void TPositionBar::SetLoopRange(std::optional<TLoopRange> range)
{
    // Where both are set, A and B decide; the first test ensures that loopRange has a value when
    // range does.
    const bool same = range.has_value() == loopRange.has_value()
        && (!range || (range->AMs == loopRange->AMs && range->BMs == loopRange->BMs));
    if (same)
        return;
    loopRange = range;
    update();
}

// From A to B, inside the frame.
QRect TPositionBar::LoopMark() const
{
    const int a = FilledWidth(std::clamp(loopRange->AMs, 0, length));
    const int b = FilledWidth(std::clamp(loopRange->BMs, 0, length));
    // At a height of 25 the mark covers rows 20 to 23, just above the frame's row 24. It is at
    // least one pixel wide, even where B does not lie after A. Needs a loop range to be set.
    return QRect(a, height() - 1 - LoopMarkHeight, std::max(1, b - a + 1), LoopMarkHeight);
}

void TPositionBar::SetPosition(int milliseconds)
{
    if (!dragging)
        Show(milliseconds);
}

// Repaints only where the fill or the shown second changes.
void TPositionBar::Show(int milliseconds)
{
    milliseconds = std::clamp(milliseconds, 0, length);
    // Compared before position is overwritten. On a bar 361 wide, a song of 180000 ms moves one
    // pixel every 500 ms, so steps of a few milliseconds mostly repaint nothing.
    const bool changed = FilledWidth(milliseconds) != FilledWidth(position) || milliseconds / 1000 != position / 1000;
    position = milliseconds;
    if (changed)
        update();
}

QString TPositionBar::Text() const
{
    return TimeText(position) + " / " + TimeText(length);
}

QSize TPositionBar::sizeHint() const
{
    // Measured with zeros, not the time shown, so that the hint stays the same while the song
    // plays.
    return {fontMetrics().horizontalAdvance(TimeText(0) + " / " + TimeText(0)) + 24, 25};
}

void TPositionBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // One pixel less each way, as drawRect puts its right and bottom lines just outside the size
    // given. The frame and the text come last, over the fills.
    const QRect inside = rect().adjusted(0, 0, -1, -1);
    painter.fillRect(inside, Qt::white);
    painter.fillRect(QRect(inside.left(), inside.top(), FilledWidth(position), inside.height()), Played);
    if (loopRange && length > 0)
        painter.fillRect(LoopMark(), Loop);
    painter.setPen(Frame);
    painter.drawRect(inside);
    painter.setPen(isEnabled() && length > 0 ? Navy : Frame);
    painter.drawText(inside, Qt::AlignCenter, Text());
}

void TPositionBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || length == 0)
        return;
    dragging = true;
    Show(PositionAt(event->position().toPoint().x()));
}

void TPositionBar::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging)
        Show(PositionAt(event->position().toPoint().x()));
}

void TPositionBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (!dragging || event->button() != Qt::LeftButton)
        return;
    // Cleared before the handler runs, so that a position set from within it is taken.
    dragging = false;
    Show(PositionAt(event->position().toPoint().x()));
    if (onSeek)
        platform::RunGuarded([this] { onSeek(position); });
}

int TPositionBar::PositionAt(int x) const
{
    // A drag may leave the widget, so x can be negative or beyond the width: the clamp holds the
    // result to 0 to length. At 361 wide, x = 90 of 180000 ms gives 45000. The minimum of 1 avoids
    // dividing by zero.
    const int span = std::max(1, width() - 1);
    return static_cast<int>(std::clamp(static_cast<double>(x) / span, 0.0, 1.0) * length + 0.5);
}

int TPositionBar::FilledWidth(int milliseconds) const
{
    // Rounds down, so the bar is full only at the very end; without a length there is nothing to
    // divide by.
    return length > 0 ? static_cast<int>(static_cast<double>(milliseconds) / length * (width() - 1)) : 0;
}
