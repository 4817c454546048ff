#pragma once

// Practising the loaded song: the practice window, the song's parts in it, and what the
// player's choices there do to the song. Lives on the GUI thread.

#include <QColor>

#include <cstdint>
#include <memory>

class QWidget;
class TMidiFile;
class TPracticeWindow;
class TSongView;
class TTransport;

// What the session works with (all borrowed).
struct TPracticeParts {
    QWidget& Owner; // the main window: the practice window is its own, beside it
    const TMidiFile& Song;
    TTransport& Transport;
    const TSongView& View;
};

class TPracticeSession {
public:
    explicit TPracticeSession(const TPracticeParts& parts);
    ~TPracticeSession();
    TPracticeSession(const TPracticeSession&) = delete;
    TPracticeSession& operator=(const TPracticeSession&) = delete;

    // Shows the window, raised and active, with the loaded song.
    void Open();
    bool IsOpen() const;
    TPracticeWindow& Window() { return *window; }

    // The transport's state may have changed: a new song is followed.
    void StateChanged();

    // The colour of a part's notes: the player's own where the player plays it.
    static QColor PartColour(int part, bool played);

private:
    void FollowSong();
    void Closed();

    TPracticeParts parts;
    TPracticeWindow* window = nullptr; // owned by the main window, as its child
    std::uint64_t shownLoad = 0;       // the song's load the window shows
};
