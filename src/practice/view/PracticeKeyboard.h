#pragma once

// The practice window's keyboard: keys that scale with the widget, lit in a part's colour,
// marked while due, flashing red when wrong, and played by the mouse.

#include "practice/view/KeyGeometry.h"

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <array>
#include <bitset>
#include <chrono>
#include <functional>
#include <optional>

// A key played by the mouse: down with a velocity of 1 to 127, or up with velocity 0.
using TOnPracticeKey = std::function<void(int key, bool down, int velocity)>;

class TPracticeKeyboard : public QWidget {
public:
    explicit TPracticeKeyboard(QWidget* parent = nullptr);

    TKeyRange Range() const { return range; }
    void SetRange(TKeyRange value); // kept within 0 to 127
    // Lit from its top edge down in the colour, or dark again for none.
    std::optional<QColor> Lit(int key) const { return lit[static_cast<std::size_t>(key) & 0x7F]; }
    void SetLit(int key, std::optional<QColor> colour);
    void SetDue(int key, bool due);
    // Red for FlashMs, over its lit colour; then as it was.
    void FlashWrong(int key);
    int FlashMs() const { return flashMs; }
    void SetFlashMs(int value) { flashMs = value; }
    // Every key dark, none due, none flashing.
    void ClearKeys();
    const TOnPracticeKey& OnKey() const { return onKey; }
    void SetOnKey(TOnPracticeKey handler) { onKey = std::move(handler); }

    // The key's area on the widget now (a black key's covers the white keys beside it).
    QRect KeyRect(int key) const;
    std::optional<int> KeyAt(QPoint at) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    using TClock = std::chrono::steady_clock;

    bool InRange(int key) const { return key >= range.Lowest && key <= range.Highest; }
    void PaintKey(QPainter& painter, int key) const;
    void UpdateKey(int key);
    void EndFlashes();
    void StrikeAt(QPoint at);
    void EndStruck();
    int VelocityAt(int key, QPoint at) const;

    TKeyRange range;
    std::vector<TKeyPlace> places; // for the current width
    std::array<std::optional<QColor>, 128> lit;
    std::bitset<128> due;
    std::array<std::optional<TClock::time_point>, 128> wrongUntil;
    int flashMs = 300;
    QTimer flashTimer;
    std::optional<int> struck; // the key the mouse holds down
    TOnPracticeKey onKey;
};
