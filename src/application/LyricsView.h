#pragma once

// The song's words as it sings them: the current row with the syllable being sung
// marked, and the next row beneath it. A line wider than the band shows as several rows,
// broken between words.

#include <QString>
#include <QWidget>

#include <vector>

struct TTimedSyllable {
    int Ms = 0; // song time
    QString Text;
};
using TTimedLine = std::vector<TTimedSyllable>;

class TLyricsView : public QWidget {
public:
    explicit TLyricsView(QWidget* parent);

    // The song's lines, in order of time; none for a song without words.
    void SetLines(std::vector<TTimedLine> value);
    bool Empty() const { return lines.empty(); }
    // The song time heard now: the syllable begun last is the one sung.
    void SetTime(int ms);

    // What shows: the current row, the syllable sung in it (-1 before its first), the next row.
    QString CurrentLine() const;
    int SungSyllable() const { return syllable; }
    QString NextLine() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static QString Joined(const TTimedLine& line);
    int Room() const;
    void Wrap();
    bool Follow();
    QRect Place(int index) const;

    std::vector<TTimedLine> lines; // as the song writes them
    std::vector<TTimedLine> rows;  // as they fit the band
    std::size_t row = 0;           // the current one
    int syllable = -1;
    int time = -1;
};
