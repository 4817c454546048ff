#pragma once

// What the window shows of the song: the title with the song's name (in its own encoding),
// tempo, transposition and whether it is heard; its length, channels and words, the window's
// height for them; the play time heard; and whether "Anhalten" or "Abspielen" is offered.

#include "player/MidiPlayer.h"

#include <QSize>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;
class TChannelsWindow;
class TLyricsView;
class TMidiFile;
class TOutputSession;
class TPositionBar;
class TTempoMap;
class TTransport;

// The window's controls that show the song (borrowed).
struct TSongControls {
    QWidget& Window;
    QFrame& KeysPanel;   // moves down below the words
    QFrame& ButtonPanel; // keeps its place below the keys
    QLabel& Time;
    QPushButton& Stop;
    QPushButton& Play;
    TPositionBar& Position;
    TLyricsView& Lyrics;
    TChannelsWindow& Channels;
};

// The song's sequence name (the first track's name) in UTF-8 from its own encoding, or "".
QString SequenceName(const TMidiFile& song);
// The song's file name, and its sequence name where it has one; "" for no song.
QString SongTitle(const TMidiFile& song);

class TSongView {
public:
    // All borrowed; the window has its size without words.
    TSongView(const TSongControls& controls, const TMidiFile& song, const TTransport& transport, const TOutputSession& output);

    // A new song (or none) is loaded: its title, length, channels and words.
    void ShowSong();
    // As at the start: no song, no time, neither "Anhalten" nor "Abspielen".
    void ShowNoSong();
    void ShowTitle();
    void ShowPlayTime();
    // "Anhalten" while a song plays (or waits to), "Abspielen" once it has stopped or ended.
    void ShowPlaying(bool playing);
    // An event the song played: a note shows on its channel.
    void ShowPlayed(PMidiEvent event);
    // The play time heard, in milliseconds: while a song plays, what the device has not yet
    // sounded is not counted.
    int HeardTime() const;

private:
    void ShowStartTime();
    void ShowLyrics(const TTempoMap& map);
    void ShowWithLyrics(bool shown);

    TSongControls controls;
    const TMidiFile& song;
    const TTransport& transport;
    const TOutputSession& output;
    QSize sizeWithoutLyrics;
    QString songTitle; // the song's file name, and its sequence name where it has one
};
