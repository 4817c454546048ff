#pragma once

// What the window remembers between starts.

#include "application/PlayList.h"
#include "devices/Synthesizer.h"

#include <QCryptographicHash>
#include <QSettings>
#include <QSize>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

// How the player practised a song: the parts played (by index), and whether it waited.
struct TPracticeChoice {
    std::vector<int> Parts;
    bool Waiting = false;
};

class TPreferences {
public:
    TPreferences() : settings("MIDI-Korvanel", "MIDI-Korvanel") {}

    QString DeviceName() const { return settings.value("output/device").toString(); }
    void SetDeviceName(const QString& value) { settings.setValue("output/device", value); }
    QString InputName() const { return settings.value("input/port").toString(); }
    void SetInputName(const QString& value) { settings.setValue("input/port", value); }
    bool Loop() const { return settings.value("playback/loop", false).toBool(); }
    void SetLoop(bool value) { settings.setValue("playback/loop", value); }
    // Where it was never chosen, a loop kept by an earlier version repeats the song.
    TRepeat Repeat() const
    {
        const QString value = settings.value("playback/repeat").toString();
        return value == "list" ? TRepeat::List : value == "song" || (value != "none" && Loop()) ? TRepeat::Song : TRepeat::None;
    }
    void SetRepeat(TRepeat value)
    {
        settings.setValue("playback/repeat", value == TRepeat::List ? "list" : value == TRepeat::Song ? "song" : "none");
    }
    bool Shuffle() const { return settings.value("playback/shuffle", false).toBool(); }
    void SetShuffle(bool value) { settings.setValue("playback/shuffle", value); }
    QStringList PlayList() const { return settings.value("playlist/songs").toStringList(); }
    int PlayListCurrent() const { return settings.value("playlist/current", 0).toInt(); }
    void SetPlayList(const QStringList& paths, int current)
    {
        settings.setValue("playlist/songs", paths);
        settings.setValue("playlist/current", current);
    }
    static constexpr int DefaultVolume = 100;
    // In percent, 0 to 100; a stored value that is no such number (edited by hand, or by
    // another program) is the default rather than silence.
    int Volume() const
    {
        bool number = false;
        const int percent = settings.value("playback/volume").toInt(&number);
        return number && percent >= 0 && percent <= 100 ? percent : DefaultVolume;
    }
    void SetVolume(int value) { settings.setValue("playback/volume", value); }
    QString SongFolder() const { return settings.value("songs/folder").toString(); }
    void SetSongFolder(const QString& value) { settings.setValue("songs/folder", value); }
    // The practice window's size, where it was ever resized; else an invalid size.
    QSize PracticeSize() const { return settings.value("practice/size").toSize(); }
    void SetPracticeSize(const QSize& value) { settings.setValue("practice/size", value); }
    // As the song of that file was practised last; nothing played and no waiting for a song
    // never practised.
    TPracticeChoice PracticeChoice(const QString& song) const
    {
        TPracticeChoice choice;
        for (const QString& part : settings.value(SongKey(song) + "/parts").toStringList())
            if (bool number = false; part.toInt(&number) >= 0 && number)
                choice.Parts.push_back(part.toInt());
        choice.Waiting = settings.value(SongKey(song) + "/waiting", false).toBool();
        return choice;
    }
    void SetPracticeChoice(const QString& song, const TPracticeChoice& choice)
    {
        QStringList played;
        for (int part : choice.Parts)
            played << QString::number(part);
        settings.setValue(SongKey(song) + "/parts", played);
        settings.setValue(SongKey(song) + "/waiting", choice.Waiting);
    }
    // The songs last opened, newest first.
    QStringList RecentSongs() const { return settings.value("songs/recent").toStringList(); }
    void SetRecentSongs(const QStringList& value) { settings.setValue("songs/recent", value); }

    // The SoundFont chosen in the window; "" for none chosen.
    QString SoundFont() const { return settings.value("sound/soundfont").toString(); }
    void SetSoundFont(const QString& value) { settings.setValue("sound/soundfont", value); }
    // A value that is missing or no number in range is FluidSynth's default.
    devices::TSoundEffects Effects() const
    {
        const devices::TSoundEffects defaults;
        return {settings.value("sound/reverb", defaults.Reverb).toBool(), Level("sound/reverblevel", defaults.ReverbLevel, 1),
            Level("sound/roomsize", defaults.RoomSize, 1), settings.value("sound/chorus", defaults.Chorus).toBool(),
            Level("sound/choruslevel", defaults.ChorusLevel, 10)};
    }
    void SetEffects(const devices::TSoundEffects& value)
    {
        settings.setValue("sound/reverb", value.Reverb);
        settings.setValue("sound/reverblevel", value.ReverbLevel);
        settings.setValue("sound/roomsize", value.RoomSize);
        settings.setValue("sound/chorus", value.Chorus);
        settings.setValue("sound/choruslevel", value.ChorusLevel);
    }

private:
    // A song's own group: its path, hashed, is a key on every platform.
    static QString SongKey(const QString& song)
    {
        return "practice/" + QString::fromLatin1(QCryptographicHash::hash(song.toUtf8(), QCryptographicHash::Md5).toHex());
    }

    double Level(const char* key, double fallback, double highest) const
    {
        bool number = false;
        const double value = settings.value(key).toDouble(&number);
        return number && value >= 0 && value <= highest ? value : fallback;
    }

    QSettings settings;
};
