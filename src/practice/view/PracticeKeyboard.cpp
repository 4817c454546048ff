/*
 * Draws a piano keyboard across the widget's width and turns left-button presses and slides into
 * key-down and key-up calls. Key state is held for MIDI keys 0 to 127, whatever range is shown:
 * setters store it and ask for a repaint, and painting reads it back. Drawing and hit testing
 * share one geometry, so range and places must change together. One timer ends the red flashes,
 * earliest first.
 */
#include "practice/view/PracticeKeyboard.h"

#include "platform/ExceptionHandler.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

const QColor WhiteKey(0xFF, 0xFF, 0xFF);
const QColor BlackKey(0x10, 0x10, 0x10);
const QColor KeyGap(0x80, 0x80, 0x80);
const QColor WrongKey(0xE0, 0x20, 0x20);
const QColor DueMark(0xFF, 0x98, 0x00);
const QColor NameColour(0x60, 0x60, 0x60);

} // namespace

TPracticeKeyboard::TPracticeKeyboard(QWidget* parent)
    : QWidget(parent)
{
    // Qt no longer clears the background, so paintEvent must cover the whole exposed area; its
    // first fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    flashTimer.setSingleShot(true);
    QObject::connect(&flashTimer, &QTimer::timeout, this, [this] { platform::RunGuarded([this] { EndFlashes(); }); });
    places = KeyGeometry(range, width());
}

void TPracticeKeyboard::SetRange(TKeyRange value)
{
    if (ClampedRange(value) == range)
        return;
    // Releases the mouse's key while the old range still stands, as the new one may not hold it.
    EndStruck();
    range = ClampedRange(value);
    places = KeyGeometry(range, width());
    update();
}

void TPracticeKeyboard::SetLit(int key, std::optional<QColor> colour)
{
    // A key outside the shown range is still stored, ready for a later SetRange.
    if (key < 0 || key > 127 || lit[static_cast<std::size_t>(key)] == colour)
        return;
    lit[static_cast<std::size_t>(key)] = colour;
    UpdateKey(key);
}

void TPracticeKeyboard::SetDue(int key, bool value)
{
    if (key < 0 || key > 127 || due[static_cast<std::size_t>(key)] == value)
        return;
    due[static_cast<std::size_t>(key)] = value;
    UpdateKey(key);
}

void TPracticeKeyboard::FlashWrong(int key)
{
    if (key < 0 || key > 127)
        return;
    const auto until = TClock::now() + std::chrono::milliseconds(flashMs);
    wrongUntil[static_cast<std::size_t>(key)] = until;
    UpdateKey(key);
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - TClock::now());
    // A running timer is left alone unless this flash ends sooner. With 300 ms flashes begun at 0
    // and 100 ms, it fires at about 300, and EndFlashes starts it again for the remaining 100 ms.
    if (!flashTimer.isActive() || flashTimer.remainingTimeAsDuration() > wait)
        flashTimer.start(std::max(wait, std::chrono::milliseconds(0)));
}

void TPracticeKeyboard::EndFlashes()
{
    const auto now = TClock::now();
    std::optional<TClock::time_point> next;
    for (int key = 0; key < 128; ++key) {
        auto& until = wrongUntil[static_cast<std::size_t>(key)];
        if (!until)
            continue;
        if (*until <= now) {
            until.reset();
            UpdateKey(key);
        } else if (!next || *until < *next) {
            next = until;
        }
    }
    if (next)
        flashTimer.start(std::chrono::ceil<std::chrono::milliseconds>(*next - now));
}

void TPracticeKeyboard::ClearKeys()
{
    lit.fill(std::nullopt);
    due.reset();
    wrongUntil.fill(std::nullopt);
    flashTimer.stop();
    update();
}

QRect TPracticeKeyboard::KeyRect(int key) const
{
    if (!InRange(key))
        return {};
    const TKeyPlace& place = places[static_cast<std::size_t>(key - range.Lowest)];
    // Rounds both edges rather than the width, so that neighbours meet: white keys 10.4 wide get
    // edges at 0, 10, 21 and 31, without drift.
    const int left = static_cast<int>(std::lround(place.X));
    const int right = static_cast<int>(std::lround(place.X + place.Width));
    const int length = place.Black ? static_cast<int>(std::lround(height() * BlackKeyLength)) : height();
    return {left, 0, right - left, length};
}

std::optional<int> TPracticeKeyboard::KeyAt(QPoint at) const
{
    // Black keys lie over the white ones.
    for (const bool black : {true, false})
        for (int key = range.Lowest; key <= range.Highest; ++key)
            if (IsBlackKey(key) == black && KeyRect(key).contains(at))
                return key;
    return std::nullopt;
}

QSize TPracticeKeyboard::sizeHint() const
{
    // The default range C2 to C7 has 36 white keys, which gives 576 by 120.
    int whites = 0;
    for (int key = range.Lowest; key <= range.Highest; ++key)
        whites += IsBlackKey(key) ? 0 : 1;
    return {whites * 16, 120};
}

void TPracticeKeyboard::UpdateKey(int key)
{
    if (InRange(key))
        update(KeyRect(key));
}

void TPracticeKeyboard::paintEvent(QPaintEvent* event)
{
    platform::RunGuarded([&] {
        QPainter painter(this);
        painter.fillRect(event->rect(), KeyGap);
        // White keys go first because black ones overlap them.
        for (const bool black : {false, true})
            for (int key = range.Lowest; key <= range.Highest; ++key)
                if (IsBlackKey(key) == black && KeyRect(key).intersects(event->rect()))
                    PaintKey(painter, key);
    });
}

void TPracticeKeyboard::PaintKey(QPainter& painter, int key) const
{
    const auto k = static_cast<std::size_t>(key);
    const bool black = IsBlackKey(key);
    const QRect area = KeyRect(key);
    // White keys keep a one-pixel gap on their right, the line between two keys.
    const QRect face = black ? area : area.adjusted(0, 0, -1, 0);
    // A wrong flash wins over the lit colour, which shows again afterwards.
    const QColor fill = wrongUntil[k] ? WrongKey : lit[k] ? *lit[k] : black ? BlackKey : WhiteKey;
    painter.fillRect(face, fill);
    if (!black && key % 12 == 0 && !lit[k] && !wrongUntil[k]) {
        const QString name = NoteName(key);
        if (painter.fontMetrics().horizontalAdvance(name) < face.width()) {
            painter.setPen(NameColour);
            painter.drawText(face.adjusted(0, 0, 0, -2), Qt::AlignHCenter | Qt::AlignBottom, name);
        }
    }
    if (due[k]) {
        // A dot in the lower part of the key, where the eye meets the hands.
        const int size = std::max(4, face.width() * 3 / 5);
        // The dot's centre lies a quarter of the face's height above its bottom: at about y = 77
        // for a face 104 high.
        const QRect dot(face.center().x() - size / 2, face.bottom() - face.height() / 4 - size / 2, size, size);
        painter.setPen(Qt::NoPen);
        painter.setBrush(DueMark);
        painter.drawEllipse(dot);
    }
}

void TPracticeKeyboard::resizeEvent(QResizeEvent*)
{
    platform::RunGuarded([this] { places = KeyGeometry(range, width()); });
}

// Louder towards the front edge, measured over the key's own length. In a widget 120 high, y = 60
// gives 65 on a white key but 92 on a black one, which is 84 long. The key must be in range, or
// the height divided by is 0.
int TPracticeKeyboard::VelocityAt(int key, QPoint at) const
{
    const QRect area = KeyRect(key);
    const double depth = std::clamp((at.y() - area.top() + 0.5) / area.height(), 0.0, 1.0);
    return std::clamp(static_cast<int>(std::lround(1 + 126 * depth)), 1, 127);
}

void TPracticeKeyboard::StrikeAt(QPoint at)
{
    struck = KeyAt(at);
    if (struck && onKey)
        onKey(*struck, true, VelocityAt(*struck, at));
}

void TPracticeKeyboard::EndStruck()
{
    // Cleared before the handler runs, so a handler that calls SetRange finds no key held and the
    // release is sent once.
    if (const auto key = std::exchange(struck, std::nullopt); key && onKey)
        onKey(*key, false, 0);
}

void TPracticeKeyboard::mousePressEvent(QMouseEvent* event)
{
    platform::RunGuarded([&] {
        if (event->button() != Qt::LeftButton)
            return;
        EndStruck();
        StrikeAt(event->position().toPoint());
    });
}

void TPracticeKeyboard::mouseMoveEvent(QMouseEvent* event)
{
    platform::RunGuarded([&] {
        if (!(event->buttons() & Qt::LeftButton))
            return;
        const QPoint at = event->position().toPoint();
        // Movement within one key sends nothing, so its velocity stays as struck. Sliding off the
        // keys releases, and sliding back on strikes again.
        if (KeyAt(at) == struck)
            return;
        EndStruck();
        StrikeAt(at);
    });
}

void TPracticeKeyboard::mouseReleaseEvent(QMouseEvent* event)
{
    platform::RunGuarded([&] {
        if (event->button() == Qt::LeftButton)
            EndStruck();
    });
}
