#pragma once

// The song's words as it sings them: the current line with the syllable being sung
// marked, and the next line beneath it.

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

    // What shows: the current line, the syllable sung in it (-1 before its first), the next line.
    QString CurrentLine() const;
    int SungSyllable() const { return syllable; }
    QString NextLine() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static QString Joined(const TTimedLine& line);

    std::vector<TTimedLine> lines;
    std::size_t line = 0; // the current one
    int syllable = -1;
};
