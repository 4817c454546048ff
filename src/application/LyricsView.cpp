#include "application/LyricsView.h"

#include <QPainter>

#include <algorithm>

namespace {

const QColor Sung(0x00, 0x00, 0x80);
const QColor Singing(0xC0, 0x00, 0x00);
const QColor ToSing(0x20, 0x20, 0x20);
const QColor Next(0x80, 0x80, 0x80);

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
    line = 0;
    syllable = -1;
    update();
}

// A line stays until the next one's first syllable is sung.
void TLyricsView::SetTime(int ms)
{
    std::size_t current = 0;
    while (current + 1 < lines.size() && lines[current + 1].front().Ms <= ms)
        ++current;
    int sung = -1;
    if (current < lines.size())
        for (const TTimedSyllable& s : lines[current])
            if (s.Ms <= ms)
                ++sung;
    if (current == line && sung == syllable)
        return;
    line = current;
    syllable = sung;
    update();
}

QString TLyricsView::CurrentLine() const
{
    return line < lines.size() ? Joined(lines[line]) : QString();
}

QString TLyricsView::NextLine() const
{
    return line + 1 < lines.size() ? Joined(lines[line + 1]) : QString();
}

QSize TLyricsView::sizeHint() const
{
    return {400, 2 * fontMetrics().height() + 8};
}

// The current line centred, each syllable in the colour of its state; the next beneath, grey.
void TLyricsView::paintEvent(QPaintEvent*)
{
    if (line >= lines.size())
        return;
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    const int rowHeight = height() / 2;
    int x = (width() - metrics.horizontalAdvance(CurrentLine())) / 2;
    const int baseline = (rowHeight + metrics.ascent() - metrics.descent()) / 2;
    for (int i = 0; i < static_cast<int>(lines[line].size()); ++i) {
        const QString& text = lines[line][static_cast<std::size_t>(i)].Text;
        painter.setPen(i < syllable ? Sung : i == syllable ? Singing : ToSing);
        painter.drawText(x, baseline, text);
        if (i == syllable) {
            const QString word = text.trimmed();
            const int from = x + metrics.horizontalAdvance(text.left(text.indexOf(word)));
            painter.drawLine(from, baseline + 2, from + metrics.horizontalAdvance(word), baseline + 2);
        }
        x += metrics.horizontalAdvance(text);
    }
    painter.setPen(Next);
    painter.drawText(QRect(0, rowHeight, width(), rowHeight), Qt::AlignCenter, NextLine());
}

QString TLyricsView::Joined(const TTimedLine& shown)
{
    QString text;
    for (const TTimedSyllable& s : shown)
        text += s.Text;
    return text;
}
