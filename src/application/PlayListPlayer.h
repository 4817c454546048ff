#pragma once

// Plays the play list through the window's commands: the songs given, one after the other,
// each behind the end of the one before, next and previous, repeat and shuffle, a song that
// cannot be read marked and passed over; the list remembered. Lives on the GUI thread.

#include "application/PlayList.h"
#include "application/Preferences.h"

#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class TMidiFile;
class TSongView;
class TTransport;
class TTransportCommands;

// What the list drives and reads (all borrowed).
struct TPlayListParts {
    TTransportCommands& Commands;
    const TTransport& Transport;
    const TMidiFile& Song;
    const TSongView& View; // the play time heard
};

// The songs the paths name: files as they are, and the songs in a folder by their names.
QStringList SongsOf(const QStringList& paths);
// The kinds of song a drop brings, a folder shows and the open dialog offers.
extern const QStringList SongSuffixes;

class TPlayListPlayer {
public:
    explicit TPlayListPlayer(TPlayListParts parts, TPlayList::TShuffler shuffler = {});

    const TPlayList& List() const { return list; }
    // The list, the current entry or repeat and shuffle have changed.
    void SetOnChange(std::function<void()> handler) { onChange = std::move(handler); }

    // The songs of the paths (see SongsOf) become the list, and the first that can be read plays.
    void PlayFiles(const QStringList& paths);
    // The list of the last run, for a start without songs; nothing plays yet.
    void Restore();
    // Plays the entry, or the first readable one after it. A song that cannot be read is
    // marked, and its message shown once the list has gone on.
    void PlayAt(int index);
    // Plays the next entry at once, where there is one.
    void Next();
    // Within the first seconds of a song the one before it plays; later the song starts again.
    void Previous();
    bool CanGoNext() const { return list.Next().has_value(); }
    bool CanGoPrevious() const { return list.Previous().has_value(); }
    void Remove(int index);
    // order[i]: the index before of the i-th entry now.
    void Reorder(const std::vector<int>& order);

    TRepeat Repeat() const { return list.Repeat(); }
    void SetRepeat(TRepeat value);
    bool Shuffle() const { return list.Shuffle(); }
    void SetShuffle(bool value);

    // The transport's song has ended, or looped: after an end the next one plays.
    void SongFinished();

    static constexpr int RestartAfterMs = 3000; // Previous restarts a song heard longer

private:
    void PlayFrom(std::optional<int> index);
    void GoOnAfterEnd();
    void Changed();

    TPlayListParts parts;
    TPreferences preferences;
    TPlayList list;
    QTimer afterEnd; // the next song starts outside the player's pass that ended the last
    std::uint64_t endedLoad = 0; // the load count of the song that ended
    std::function<void()> onChange;
};
