#include "application/LyricsView.h"

#include "platform/ExceptionHandler.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <numeric>

namespace {

const QColor Sung(0x00, 0x00, 0x80);
const QColor Singing(0xC0, 0x00, 0x00);
const QColor ToSing(0x20, 0x20, 0x20);
const QColor Next(0x80, 0x80, 0x80);
constexpr int Margin = 8; // pixels kept free at either side

// A row may break before syllable i of the line only between words.
bool BreaksBefore(const TTimedLine& line, std::size_t i)
{
    return i > 0 && (line[i - 1].Text.endsWith(' ') || line[i].Text.startsWith(' '));
}

int Advance(const QFontMetrics& metrics, const TTimedLine& line, std::size_t from, std::size_t to)
{
    return std::accumulate(line.begin() + static_cast<long>(from), line.begin() + static_cast<long>(to), 0,
        [&](int sum, const TTimedSyllable& s) { return sum + metrics.horizontalAdvance(s.Text); });
}

bool IsSpace(QChar c)
{
    return c.isSpace();
}

// A row neither begins nor ends with a space, so that it stands in the middle.
void TrimEnds(TTimedLine& row)
{
    QString& first = row.front().Text;
    first.remove(0, std::find_if_not(first.cbegin(), first.cend(), IsSpace) - first.cbegin());
    QString& last = row.back().Text;
    last.chop(std::find_if_not(last.crbegin(), last.crend(), IsSpace) - last.crbegin());
}

// The line in rows of at most room pixels, filled word by word; a word wider than a row
// breaks between its syllables, and a syllable wider than a row has one to itself.
std::vector<TTimedLine> Rows(const TTimedLine& line, const QFontMetrics& metrics, int room)
{
    std::vector<TTimedLine> rows(1);
    int used = 0;
    auto add = [&](std::size_t from, std::size_t to) {
        const int width = Advance(metrics, line, from, to);
        if (used > 0 && used + width > room) {
            rows.emplace_back();
            used = 0;
        }
        rows.back().insert(rows.back().end(), line.begin() + static_cast<long>(from), line.begin() + static_cast<long>(to));
        used += width;
    };
    for (std::size_t word = 0; word < line.size();) {
        std::size_t end = word + 1;
        while (end < line.size() && !BreaksBefore(line, end))
            ++end;
        if (end - word == 1 || Advance(metrics, line, word, end) <= room) {
            add(word, end);
        } else {
            for (std::size_t s = word; s < end; ++s)
                add(s, s + 1);
        }
        word = end;
    }
    std::for_each(rows.begin(), rows.end(), TrimEnds);
    return rows;
}

} // namespace

TLyricsView::TLyricsView(QWidget* parent) : QWidget(parent)
{
    QFont bigger = font();
    bigger.setPixelSize(15);
    setFont(bigger);
}

void TLyricsView::SetLines(std::vector<TTimedLine> value)
{
    lines = std::move(value);
    std::erase_if(lines, [](const TTimedLine& l) { return l.empty(); });
    time = -1;
    Wrap();
}

void TLyricsView::SetTime(int ms)
{
    time = ms;
    if (Follow())
        update();
}

QString TLyricsView::CurrentLine() const
{
    return row < rows.size() ? Joined(rows[row]) : QString();
}

QString TLyricsView::NextLine() const
{
    return row + 1 < rows.size() ? Joined(rows[row + 1]) : QString();
}

QSize TLyricsView::sizeHint() const
{
    return {400, 2 * fontMetrics().height() + 8};
}

// The current row centred, each syllable in the colour of its state; the next beneath, grey.
void TLyricsView::paintEvent(QPaintEvent*)
{
    platform::RunGuarded([this] {
        if (row >= rows.size())
            return;
        QPainter painter(this);
        const QFontMetrics metrics = fontMetrics();
        const int baseline = (height() / 2 + metrics.ascent() - metrics.descent()) / 2;
        for (int i = 0; i < static_cast<int>(rows[row].size()); ++i) {
            const QRect place = Place(i);
            QString text = rows[row][static_cast<std::size_t>(i)].Text;
            if (metrics.horizontalAdvance(text) > place.width())
                text = metrics.elidedText(text, Qt::ElideRight, place.width());
            painter.setPen(i < syllable ? Sung : i == syllable ? Singing : ToSing);
            painter.drawText(place.left(), baseline, text);
            if (i == syllable) {
                const QString word = text.trimmed();
                const int from = place.left() + metrics.horizontalAdvance(text.left(text.indexOf(word)));
                painter.drawLine(from, baseline + 2, from + metrics.horizontalAdvance(word), baseline + 2);
            }
        }
        painter.setPen(Next);
        painter.drawText(QRect(Margin, height() / 2, Room(), height() / 2), Qt::AlignCenter,
            metrics.elidedText(NextLine(), Qt::ElideRight, Room()));
    });
}

void TLyricsView::resizeEvent(QResizeEvent*)
{
    platform::RunGuarded([this] { Wrap(); });
}

void TLyricsView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        platform::RunGuarded([this] { Wrap(); });
    QWidget::changeEvent(event);
}

QString TLyricsView::Joined(const TTimedLine& shown)
{
    QString text;
    for (const TTimedSyllable& s : shown)
        text += s.Text;
    return text;
}

int TLyricsView::Room() const
{
    return std::max(0, width() - 2 * Margin);
}

// The rows follow the band's width and font; the place in the song stays.
void TLyricsView::Wrap()
{
    rows.clear();
    const QFontMetrics metrics = fontMetrics();
    for (const TTimedLine& line : lines)
        for (TTimedLine& shown : Rows(line, metrics, Room()))
            rows.push_back(std::move(shown));
    Follow();
    update();
}

// A row stays until the next one's first syllable is sung. Whether anything changed.
bool TLyricsView::Follow()
{
    std::size_t current = 0;
    while (current + 1 < rows.size() && rows[current + 1].front().Ms <= time)
        ++current;
    int sung = -1;
    if (current < rows.size())
        for (const TTimedSyllable& s : rows[current])
            if (s.Ms <= time)
                ++sung;
    if (current == row && sung == syllable)
        return false;
    row = current;
    syllable = sung;
    return true;
}

// Syllable index of the current row, centred in the band and cut at its right margin.
QRect TLyricsView::Place(int index) const
{
    const QFontMetrics metrics = fontMetrics();
    const TTimedLine& shown = rows[row];
    const int width = Advance(metrics, shown, 0, shown.size());
    const int left = Margin + std::max(0, (Room() - width) / 2)
        + Advance(metrics, shown, 0, static_cast<std::size_t>(index));
    const int end = left + metrics.horizontalAdvance(shown[static_cast<std::size_t>(index)].Text);
    const int right = std::max(left, std::min(end, Margin + Room()));
    return QRect(QPoint(left, 0), QPoint(right - 1, height() / 2 - 1));
}
