#pragma once

// Where the loaded song stands and how long it is: a bar that fills as it plays, with
// "0:01:23 / 0:03:45" on it. Dragging it chooses a place; letting go seeks there.

#include "player/LoopRange.h"

#include <QWidget>

#include <functional>
#include <optional>

class TPositionBar : public QWidget {
public:
    explicit TPositionBar(QWidget* parent);

    // The song's length in milliseconds of song time; 0 for none (the bar does nothing).
    int Length() const { return length; }
    void SetLength(int milliseconds);
    // Where the song stands; a drag in progress keeps its own place.
    int Position() const { return position; }
    void SetPosition(int milliseconds);
    bool Dragging() const { return dragging; }
    // The stretch the song plays again and again, marked on the bar; a new length clears it.
    const std::optional<TLoopRange>& LoopRange() const { return loopRange; }
    void SetLoopRange(std::optional<TLoopRange> range);
    // The bar was let go at a place, in milliseconds.
    const std::function<void(int)>& OnSeek() const { return onSeek; }
    void SetOnSeek(std::function<void(int)> handler) { onSeek = std::move(handler); }

    QString Text() const; // what the bar shows on it
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int PositionAt(int x) const;
    int FilledWidth(int milliseconds) const;
    QRect LoopMark() const;
    void Show(int milliseconds);

    int length = 0;
    int position = 0;
    bool dragging = false;
    std::optional<TLoopRange> loopRange;
    std::function<void(int)> onSeek;
};
