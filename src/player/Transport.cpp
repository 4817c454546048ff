#include "player/Transport.h"

#include "platform/HiddenWindow.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int WM_RESTART = 1152;

} // namespace

TTransport::TTransport(TMidiPlayer& player_, TTransportOutput& output_)
    : player(player_), output(output_),
      restartWindow(std::make_unique<platform::THiddenWindow>([this](const platform::TWindowMessage&) {
          Start();
          Jumped(); // from the end back to the start, playing on
      }))
{
    player.SetOnMidiEvent([this](PMidiEvent event) { PlayerMidiEvent(event); });
    player.SetOnReadyEvent([this](int) { PlayerReadyEvent(); });
    player.SetOnUpdateEvent([this](TMidiPlayer&) {
        if (onUpdate)
            onUpdate();
    });
}

TTransport::~TTransport() = default;

void TTransport::SongLoaded()
{
    Stop();
    ReadSong();
    StateChanged();
}

void TTransport::Start()
{
    player.StopPlayback();
    paused = false;
    ended = false;
    SilenceNow();
    Begin();
}

void TTransport::StartFollowing()
{
    if (!ended) {
        SongLoaded();
        Start();
        return;
    }
    ended = false;
    output.ResetChannels();
    ReadSong();
    Begin();
}

// Nothing of the last song's choices stays.
void TTransport::ReadSong()
{
    channelStates = player.MidiFile() ? TChannelStates(*player.MidiFile()) : TChannelStates {};
    rules.Clear();
    tempoPercent = 100;
    player.SetTempoFactor(1.0);
}

void TTransport::Begin()
{
    player.StartPlayback();
    SendChannelStates();
    if (NothingLeft() || !player.TempoMap().Moves())
        End(); // nothing to play, or no time to play it in
    StateChanged();
}

void TTransport::Stop()
{
    player.StopPlayback();
    paused = false;
    ended = false;
    SilenceNow();
    StateChanged();
}

void TTransport::TogglePause()
{
    if (ended) {
        Start();
    } else if (paused) {
        paused = false;
        player.ResumePlayback();
        if (NothingLeft())
            End();
        else
            SendChannelStates(); // what was dropped at the pause, bends and all
    } else if (player.Playing()) {
        player.StopPlayback();
        paused = true;
        SilenceNow();
    }
    StateChanged();
}

bool TTransport::Seek(int milliseconds)
{
    return SeekTo(CurrentTime() + milliseconds);
}

bool TTransport::SeekTo(int milliseconds)
{
    if (!Seekable())
        return false;
    const bool fromTheEnd = ended;
    ended = false;
    SilenceNow();
    player.SetCurrentTime(std::max(0, milliseconds));
    if (fromTheEnd)
        player.ResumePlayback(); // the end is a place to play on from
    if (NothingLeft())
        End();
    else
        SendChannelStates();
    StateChanged();
    Jumped();
    return true;
}

void TTransport::DeviceChanged()
{
    if (player.Playing() || paused)
        SendChannelStates();
}

void TTransport::ChangeTempo(int steps)
{
    tempoPercent = std::clamp(tempoPercent + steps * TempoStepPercent, SlowestPercent, FastestPercent);
    player.SetTempoFactor(tempoPercent / 100.0);
    StateChanged();
}

void TTransport::SetLoop(bool value)
{
    loop = value;
    StateChanged();
}

void TTransport::SetMuted(int channel, bool value)
{
    rules.SetMuted(channel, value, [this](const TShortMessage& message) { SendNow(message); });
}

void TTransport::SetSolo(int channel, bool value)
{
    rules.SetSolo(channel, value, [this](const TShortMessage& message) { SendNow(message); });
}

void TTransport::SetTransposition(int semitones)
{
    rules.SetTransposition(semitones, [this](const TShortMessage& message) { SendNow(message); });
}

void TTransport::PlayerMidiEvent(PMidiEvent event)
{
    if (IsChannelStatus(event->Status)) {
        const auto moment = player.EventMoment();
        rules.Pass({event->Status, event->Data1, event->Data2},
            [this, moment](const TShortMessage& message) { output.Send(message, moment); });
    }
    if (onMidiEvent)
        onMidiEvent(event);
}

void TTransport::PlayerReadyEvent()
{
    if (player.Playing() && AllTracksFinished())
        End();
}

// The song's last messages still sound: the silence comes after them.
void TTransport::End()
{
    if (!player.Playing() && !paused)
        return; // ended already, within the same seek
    player.StopPlayback();
    paused = false;
    output.Silence();
    rules.Silenced();
    const TMidiFile* song = player.MidiFile();
    const bool again = loop && song && song->MidiLength() > 0 && player.TempoMap().Moves(); // a song of no length would start for ever
    ended = !again;
    endTime = SongLength();
    if (onSongEnd)
        onSongEnd();
    if (!again)
        StateChanged(); // a looped song plays on: it only jumps
    if (again)
        platform::PostMessage(restartWindow.get(), WM_RESTART);
}

void TTransport::StateChanged() const
{
    if (onStateChange)
        onStateChange();
}

void TTransport::Jumped() const
{
    if (onSeeked)
        onSeeked();
}

void TTransport::SilenceNow()
{
    output.DropQueued();
    output.Silence();
    rules.Silenced();
}

void TTransport::SendChannelStates()
{
    for (const TShortMessage& message : channelStates.MessagesBefore(player.DueLimit()))
        rules.Pass(message, [this](const TShortMessage& passed) { SendNow(passed); });
}

void TTransport::SendNow(const TShortMessage& message)
{
    output.Send(message, std::nullopt);
}

bool TTransport::NothingLeft() const
{
    const TMidiFile* song = player.MidiFile();
    for (int i = 0; song && i < song->TrackCount(); ++i)
        if (song->TrackAt(i)->NextIndex < song->TrackAt(i)->EventTotal())
            return false;
    return true;
}

int TTransport::SongLength() const
{
    const TMidiFile* song = player.MidiFile();
    if (!song || !player.TempoMap().Moves())
        return 0;
    return static_cast<int>(std::lround(player.TempoMap().MsAt(song->MidiLength())));
}

bool TTransport::AllTracksFinished() const
{
    const TMidiFile* song = player.MidiFile();
    for (int i = 0; song && i < song->TrackCount(); ++i)
        if (!song->TrackAt(i)->Finished)
            return false;
    return true;
}
