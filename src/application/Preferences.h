#pragma once

// What the window remembers between starts.

#include <QSettings>
#include <QString>

class TPreferences {
public:
    TPreferences() : settings("MIDI-Korvanel", "MIDI-Korvanel") {}

    QString DeviceName() const { return settings.value("output/device").toString(); }
    void SetDeviceName(const QString& value) { settings.setValue("output/device", value); }
    QString InputName() const { return settings.value("input/port").toString(); }
    void SetInputName(const QString& value) { settings.setValue("input/port", value); }
    bool Loop() const { return settings.value("playback/loop", false).toBool(); }
    void SetLoop(bool value) { settings.setValue("playback/loop", value); }
    int Volume() const { return settings.value("playback/volume", 100).toInt(); } // percent
    void SetVolume(int value) { settings.setValue("playback/volume", value); }
    QString SongFolder() const { return settings.value("songs/folder").toString(); }
    void SetSongFolder(const QString& value) { settings.setValue("songs/folder", value); }

private:
    QSettings settings;
};
