#include "application/PlayListPlayer.h"

#include "application/FileMessages.h"
#include "application/SongView.h"
#include "application/TransportCommands.h"
#include "platform/ExceptionHandler.h"
#include "player/TempoMap.h"
#include "player/Transport.h"
#include "song/MidiFile.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <exception>
#include <stdexcept>

const QStringList SongSuffixes {"mid", "midi", "kar", "rmi"};

namespace {

// Its title and length as the file tells them; a file that cannot be read says so when it plays.
TPlayListEntry EntryOf(const QString& path)
{
    TPlayListEntry entry {path, QFileInfo(path).fileName()};
    TMidiFile song;
    song.SetFileName(path.toStdString());
    try {
        song.LoadSong();
    } catch (const std::exception&) {
        return entry;
    }
    if (const QString sequence = SequenceName(song); !sequence.isEmpty())
        entry.Title = sequence;
    entry.LengthMs = static_cast<int>(std::lround(TTempoMap(song).MsAt(song.MidiLength())));
    return entry;
}

std::vector<TPlayListEntry> EntriesOf(const QStringList& paths)
{
    std::vector<TPlayListEntry> entries;
    for (const QString& path : paths)
        entries.push_back(EntryOf(path));
    return entries;
}

} // namespace

QStringList SongsOf(const QStringList& paths)
{
    QStringList songs;
    QStringList patterns;
    for (const QString& suffix : SongSuffixes)
        patterns << "*." + suffix;
    for (const QString& path : paths) {
        if (!QFileInfo(path).isDir()) {
            songs << path;
            continue;
        }
        const QDir folder(path);
        for (const QString& name : folder.entryList(patterns, QDir::Files, QDir::Name | QDir::IgnoreCase))
            songs << folder.filePath(name);
    }
    return songs;
}

TPlayListPlayer::TPlayListPlayer(TPlayListParts parts_, TPlayList::TShuffler shuffler)
    : parts(parts_), list(std::move(shuffler))
{
    list.SetRepeat(preferences.Repeat());
    list.SetShuffle(preferences.Shuffle());
    parts.Commands.SetLoop(list.Repeat() == TRepeat::Song);
    afterEnd.setSingleShot(true);
    QObject::connect(&afterEnd, &QTimer::timeout, &afterEnd, [this] { platform::RunGuarded([this] { GoOnAfterEnd(); }); });
}

// Where there is no song, the list and what plays stay as they are.
void TPlayListPlayer::PlayFiles(const QStringList& paths)
{
    const QStringList songs = SongsOf(paths);
    if (songs.isEmpty())
        throw std::runtime_error(NoSongsText(paths).toStdString());
    list.SetEntries(EntriesOf(songs));
    PlayFrom(0);
}

void TPlayListPlayer::Restore()
{
    list.SetEntries(EntriesOf(preferences.PlayList()));
    list.SetCurrent(preferences.PlayListCurrent());
    list.SetShuffle(list.Shuffle()); // the order of play begins with it
    Changed();
}

void TPlayListPlayer::PlayAt(int index)
{
    if (index >= 0 && index < list.Count())
        PlayFrom(index);
}

void TPlayListPlayer::Next()
{
    if (const auto next = list.Next())
        PlayFrom(next);
}

// A list remembered from the last run, with no song loaded yet, begins with its current one;
// one that could not be read when it came is gone back from instead.
void TPlayListPlayer::Previous()
{
    const int current = list.Current();
    if (parts.Song.FileName().empty() && current >= 0 && !list.Entries()[static_cast<std::size_t>(current)].Bad)
        PlayAt(current);
    else if (const auto before = list.Previous(); before && parts.View.HeardTime() < RestartAfterMs)
        PlayFrom(before);
    else if (parts.Transport.Seekable())
        parts.Commands.SeekTo(0);
    else
        parts.Commands.Play();
}

void TPlayListPlayer::Remove(int index)
{
    list.Remove(index);
    Changed();
}

void TPlayListPlayer::Reorder(const std::vector<int>& order)
{
    if (list.Reorder(order))
        Changed();
}

void TPlayListPlayer::SetRepeat(TRepeat value)
{
    list.SetRepeat(value);
    preferences.SetRepeat(value);
    parts.Commands.SetLoop(value == TRepeat::Song);
    Changed();
}

void TPlayListPlayer::SetShuffle(bool value)
{
    list.SetShuffle(value);
    preferences.SetShuffle(value);
    Changed();
}

// Once the player's pass that found the end is over.
void TPlayListPlayer::SongFinished()
{
    if (!parts.Transport.Ended())
        return; // looped, or playing on
    endedLoad = parts.Song.LoadCount();
    afterEnd.start(0);
}

void TPlayListPlayer::GoOnAfterEnd()
{
    // Anything the user did meanwhile (played, sought, loaded) wins.
    if (parts.Transport.Ended() && parts.Song.LoadCount() == endedLoad)
        if (const auto next = list.AfterEnd())
            PlayFrom(next);
}

// The messages of songs that could not be read come once the list has gone on: a message
// box waits for its answer, and the music should not.
void TPlayListPlayer::PlayFrom(std::optional<int> index)
{
    afterEnd.stop();
    std::vector<std::exception_ptr> refused;
    for (; index; index = list.Next()) {
        list.SetCurrent(*index);
        try {
            parts.Commands.PlayFollowing(list.Entries()[static_cast<std::size_t>(*index)].Path);
            break;
        } catch (...) {
            list.MarkBad(*index);
            refused.push_back(std::current_exception());
        }
    }
    Changed();
    for (const std::exception_ptr& error : refused)
        platform::HandleException(error);
}

void TPlayListPlayer::Changed()
{
    QStringList paths;
    for (const TPlayListEntry& entry : list.Entries())
        paths << entry.Path;
    preferences.SetPlayList(paths, list.Current());
    if (onChange)
        onChange();
}
