#include "application/TransportCommands.h"

#include "application/FileMessages.h"
#include "application/KeyLighting.h"
#include "application/OutputSession.h"
#include "application/SongView.h"
#include "application/SoundExport.h"
#include "player/Transport.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <stdexcept>

TTransportCommands::TTransportCommands(TTransport& transport_, TMidiFile& song_, TOutputSession& output_,
    TSongView& view_, TKeyLighting& keys_, TSoundExport& soundExport_, QString programFolder_)
    : transport(transport_), song(song_), output(output_), view(view_), keys(keys_), soundExport(soundExport_),
      programFolder(std::move(programFolder_))
{
    transport.SetLoop(Loop());
}

void TTransportCommands::PlayFile(const QString& path)
{
    output.CancelWait();
    ClearKeyboard();
    transport.Stop();
    output.Close();
    output.Open();
    Load(path);
    SongChanged();
    Start();
    view.ShowPlaying(true);
}

// A device that sounds a while after it is sent still has the end of the ended song to
// play: the next one goes in behind it, on the open device, and follows without a gap.
void TTransportCommands::PlayFollowing(const QString& path)
{
    if (!transport.Ended() || output.HeardDelay() == std::chrono::nanoseconds::zero()) {
        PlayFile(path);
        return;
    }
    output.CancelWait();
    ClearKeyboard();
    Load(path);
    transport.StartFollowing();
    view.ShowSong();
    view.ShowPlaying(true);
}

void TTransportCommands::Load(const QString& path)
{
    preferences.SetSongFolder(QFileInfo(path).absolutePath());
    song.SetFileName(path.toStdString());
    try {
        song.LoadSong();
    } catch (const std::exception& error) {
        ShowNoSong(); // what was read of it is not a song to play
        throw std::runtime_error(RefusedSongText(path, error.what()).toStdString());
    }
    if (onSongLoaded)
        onSongLoaded(path);
}

// The song's keys go up with its sound; those a MIDI keyboard or the mouse holds stay down.
void TTransportCommands::Stop()
{
    output.CancelWait();
    transport.Stop();
    ClearKeyboard();
    output.Close();
    output.Open();
    view.ShowPlaying(false);
}

void TTransportCommands::Play()
{
    if (song.FileName().empty())
        return; // no song
    transport.Stop(); // nothing of the last run sounds into the new one
    output.ReopenLost();
    view.ShowPlaying(true);
    Start();
}

void TTransportCommands::TogglePause()
{
    if (transport.Ended()) {
        Play(); // again from the start, on a device reopened if it was lost meanwhile
        return;
    }
    transport.TogglePause();
    if (transport.Paused())
        ClearKeyboard();
    if (transport.Playing())
        view.ShowPlaying(true);
}

void TTransportCommands::Seek(int milliseconds)
{
    ReopenIfEnded();
    ShowMoved(transport.Seek(milliseconds));
}

void TTransportCommands::SeekTo(int milliseconds)
{
    ReopenIfEnded();
    ShowMoved(transport.SeekTo(milliseconds));
}

// A jump from the end plays on, as "Abspielen" does: on a device that may have been lost
// while the song stood there.
void TTransportCommands::ReopenIfEnded()
{
    if (transport.Ended())
        output.ReopenLost();
}

void TTransportCommands::ChangeTempo(int steps)
{
    transport.ChangeTempo(steps);
    view.ShowTitle();
}

void TTransportCommands::Transpose(int semitones)
{
    transport.SetTransposition(transport.Rules().Transposition() + semitones);
    view.ShowTitle();
}

void TTransportCommands::SetLoop(bool value)
{
    preferences.SetLoop(value);
    transport.SetLoop(value);
}

// As device 0 would play it now: its SoundFont, its gain and effects, the tempo factor.
void TTransportCommands::SaveSongAsSound()
{
    if (song.FileName().empty())
        return;
    render::TRenderOptions options;
    options.SoundFont = TMidiOutput::SynthSoundFont();
    options.Gain = TMidiOutput::SynthFullVolumeGain();
    options.Effects = TMidiOutput::SynthEffects();
    options.TempoFactor = transport.TempoPercent() / 100.0;
    options.Rules = transport.Rules();
    soundExport.Save(QString::fromStdString(song.FileName()), options);
}

bool TTransportCommands::CanSaveSongAsSound() const
{
    return !song.FileName().empty() && !soundExport.Busy();
}

// An ended song stands at its length, its words at their end, and offers "Abspielen"; a
// looped one starts again.
void TTransportCommands::SongFinished()
{
    ClearKeyboard();
    view.ShowPlayTime();
    if (transport.Ended())
        view.ShowPlaying(false);
}

QString TTransportCommands::SongFolder() const
{
    if (const QString last = preferences.SongFolder(); !last.isEmpty() && QDir(last).exists())
        return last;
    const QString beside = programFolder + "Musikdaten";
    if (QDir(beside).exists())
        return beside;
    return QStringLiteral(KORVANEL_DATA_DIR "/Musikdaten");
}

// As at the start: nothing to play, pause, seek or save.
void TTransportCommands::ShowNoSong()
{
    song.Clear();
    transport.SongLoaded();
    view.ShowNoSong();
}

// A new song: nothing of the last one's choices stays.
void TTransportCommands::SongChanged()
{
    transport.SongLoaded();
    view.ShowSong();
}

void TTransportCommands::Start()
{
    output.StartWhenReady([this] { transport.Start(); });
}

// The song's keys of before the jump go up; the channel states sent on the way light none.
void TTransportCommands::ShowMoved(bool moved)
{
    if (!moved)
        return;
    ClearKeyboard();
    view.ShowPlayTime();
    if (transport.Playing())
        view.ShowPlaying(true);
}

// The song's keys; those a MIDI keyboard holds stay down.
void TTransportCommands::ClearKeyboard()
{
    keys.ReleaseAll(TNoteSource::Song);
}
