#pragma once

// What the buttons, keys and menu entries do to the song: load, stop, play, pause, seek,
// tempo, transposition, loop and saving as sound, each with what it changes in the window.
// Lives on the GUI thread.

#include "application/Preferences.h"

#include <QString>

#include <functional>

class TKeyLighting;
class TMidiFile;
class TOutputSession;
class TSongView;
class TSoundExport;
class TTransport;

class TTransportCommands {
public:
    // All borrowed; programFolder with its trailing separator.
    TTransportCommands(TTransport& transport, TMidiFile& song, TOutputSession& output, TSongView& view, TKeyLighting& keys,
        TSoundExport& soundExport, QString programFolder);

    // Plays the file; raises what loading raises, having shown that there is no song.
    void PlayFile(const QString& path);
    // As PlayFile, but after a song that has ended by itself it plays behind what of that
    // song the device has still to sound.
    void PlayFollowing(const QString& path);
    // After a file has been read, as it is about to play, with its path.
    void SetOnSongLoaded(std::function<void(const QString& path)> handler) { onSongLoaded = std::move(handler); }
    void Stop();
    // Plays the loaded song from the start, where there is one.
    void Play();
    void TogglePause();
    // Jumps by the milliseconds from where the song stands, or to the song time.
    void Seek(int milliseconds);
    void SeekTo(int milliseconds);
    void ChangeTempo(int steps);
    // Shifts every channel but the drums by semitones more (up to an octave either way).
    void Transpose(int semitones);
    // Whether an ended song starts again, remembered.
    bool Loop() const { return preferences.Loop(); }
    void SetLoop(bool value);
    // Asks where to save the loaded song as sound, and writes it there.
    void SaveSongAsSound();
    // There is a song, and no save under way.
    bool CanSaveSongAsSound() const;
    // The song has come to its end, or looped.
    void SongFinished();

    // Where the open dialog starts: the folder of the last song loaded, else "Musikdaten"
    // beside the program, or in its installed data folder when there is none beside it.
    QString SongFolder() const;

private:
    void Load(const QString& path);
    void ShowNoSong();
    void SongChanged();
    void Start();
    void ShowMoved(bool moved);
    void ReopenIfEnded();
    void ClearKeyboard();

    TPreferences preferences;
    TTransport& transport;
    TMidiFile& song;
    TOutputSession& output;
    TSongView& view;
    TKeyLighting& keys;
    TSoundExport& soundExport;
    QString programFolder;
    std::function<void(const QString& path)> onSongLoaded;
};
