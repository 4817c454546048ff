#include "player/Transport.h"

#include "platform/ChannelMessage.h"
#include "platform/HiddenWindow.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int WM_RESTART = 1152;
constexpr std::uint8_t NoteOff = 0x80;
constexpr std::uint8_t NoteOn = 0x90;
constexpr std::uint8_t Controller = 0xB0;

bool IsNote(const TShortMessage& message)
{
    const std::uint8_t kind = message[0] & 0xF0;
    return kind == NoteOn || kind == NoteOff;
}

bool StartsNote(const TShortMessage& message)
{
    return (message[0] & 0xF0) == NoteOn && message[2] > 0;
}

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
    player.SetOnUpdateEvent([this](TMidiPlayer&) { PlayerPassed(); });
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
    beats = player.MidiFile() ? TMetronome(*player.MidiFile()) : TMetronome {};
    rules.Clear();
    mutedParts.clear();
    loopRange.reset();
    tempoPercent = 100;
    player.SetTempoFactor(1.0);
}

void TTransport::Begin()
{
    ClearWait();
    player.StartPlayback();
    SoundsFrom(0);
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
    ClearWait();
    StateChanged();
}

void TTransport::TogglePause()
{
    if (ended) {
        Start();
    } else if (paused) {
        paused = false;
        player.ResumePlayback();
        SoundsFrom(player.CurrentTime());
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
    ClearWait();
    player.SetCurrentTime(std::max(0, milliseconds));
    if (fromTheEnd)
        player.ResumePlayback(); // the end is a place to play on from
    SoundsFrom(player.CurrentTime());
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

int TTransport::HeardTime() const
{
    if (!player.Playing())
        return CurrentTime();
    const int heard = HeardByClock();
    if (jumpedFrom && heard < heardFrom)
        return heard - heardFrom + *jumpedFrom; // still the round before the loop's jump
    return std::clamp(heard, std::min(heardFrom, player.CurrentTime()), player.CurrentTime());
}

int TTransport::HeardByClock() const
{
    return player.ClockTime() - static_cast<int>(std::lround(DelayMs() * player.TempoFactor()));
}

double TTransport::DelayMs() const
{
    return std::chrono::duration<double, std::milli>(output.HeardDelay()).count();
}

void TTransport::SetWaitAt(std::optional<int> songMs)
{
    if (songMs && *songMs < player.CurrentTime() && !waiting)
        songMs.reset(); // passed: what is at it has been sent
    waitAt = songMs;
    if (waiting && !waitAt)
        GoOn();
    else if (!waiting)
        ApplyHold();
}

void TTransport::GoOn()
{
    if (!waiting)
        return;
    waiting = false;
    if (waitAt && *waitAt <= player.CurrentTime())
        waitAt.reset();
    ApplyHold();
    const int delayMs = static_cast<int>(std::ceil(DelayMs()));
    StateChanged();
    if (player.ClockTime() - player.CurrentTime() < delayMs * player.TempoFactor()) {
        player.PassDue(); // not heard standing yet: it plays on as if it had not
        return;
    }
    heardFrom = player.CurrentTime();
    jumpedFrom.reset();
    // The song has stood audibly: it sounds again at once, what is at the place too (the
    // player reports an event once the clock is past it).
    player.PlayOnAhead(std::max(delayMs, 1));
    if (delayMs > 0)
        output.CatchUp([this] { player.PassDue(); });
    else
        player.PassDue();
}

void TTransport::SetPartMuted(int track, std::uint8_t channel, bool value)
{
    const int key = PartKey(track, channel);
    if (!value) {
        mutedParts.erase(key);
        return;
    }
    mutedParts.insert(key);
    auto sounding = partNotes.find(key);
    if (sounding == partNotes.end())
        return;
    for (int note = 0; note < 128; ++note)
        if (sounding->second.test(static_cast<std::size_t>(note)))
            rules.Pass({static_cast<std::uint8_t>(NoteOff | (channel & 15)), static_cast<std::uint8_t>(note), 0},
                [this](const TShortMessage& message) { SendNow(message); });
    partNotes.erase(sounding);
}

void TTransport::SetLoopRange(std::optional<TLoopRange> range)
{
    if (range)
        range->BMs = std::min(range->BMs, SongLength());
    if (range && range->BMs <= range->AMs)
        range.reset();
    loopRange = range;
    ApplyHold();
    StateChanged();
    if (loopRange && Seekable() && CurrentTime() >= loopRange->BMs)
        SeekTo(loopRange->AMs);
}

void TTransport::SetMetronome(bool value)
{
    metronome = value;
    clickedTo = player.DueLimit();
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
    ClickBefore(event->AbsTime + 1); // a click before the song's messages of its tick
    if (const TShortMessage message {event->Status, event->Data1, event->Data2}; IsChannelStatus(event->Status) && !PartHolds(message)) {
        const auto moment = player.EventMoment();
        rules.Pass(message, [this, moment](const TShortMessage& passed) { output.Send(passed, moment); });
    }
    if (onMidiEvent)
        onMidiEvent(event);
}

// A note of a muted part stays back; the notes of every part are kept track of, so that a
// part muted later ends its own.
bool TTransport::PartHolds(const TShortMessage& message)
{
    if (!IsNote(message))
        return false;
    const int key = PartKey(player.EventTrack(), message[0] & 15);
    if (mutedParts.contains(key))
        return true;
    partNotes[key].set(message[1] & 127, StartsNote(message));
    return false;
}

// After every pass of the player: a song at its hold waits there or, at the loop's end, jumps.
void TTransport::PlayerPassed()
{
    ClickBefore(player.DueLimit());
    if (player.Playing() && player.Held()) {
        if (loopRange && player.CurrentTime() == loopRange->BMs) {
            LoopRound();
        } else if (!waiting) {
            waiting = true;
            StateChanged();
        }
    }
    RoundHeard();
    if (onUpdate)
        onUpdate();
}

// Once the loop's jump is heard, the round before it is over.
void TTransport::RoundHeard()
{
    if (!jumpedFrom || !player.Playing() || HeardByClock() < heardFrom)
        return;
    jumpedFrom.reset();
    if (onLoopRound)
        onLoopRound();
}

// The jump goes out at the moment the song reached the end: the notes end, every channel is
// as at the start, and the start follows at once, without a gap.
void TTransport::LoopRound()
{
    const auto moment = player.CurrentMoment();
    const int lateMs = static_cast<int>(std::lround((player.ClockTime() - player.CurrentTime()) / player.TempoFactor()));
    jumpedFrom = player.CurrentTime();
    waiting = false;
    waitAt.reset();
    for (std::uint8_t channel = 0; channel < TChannelRules::ChannelCount; ++channel)
        for (const std::uint8_t controller : {platform::SustainPedal, platform::AllNotesOff})
            output.Send({static_cast<std::uint8_t>(Controller | channel), controller, 0}, moment);
    Silenced();
    player.SetCurrentTime(loopRange->AMs);
    player.PlayOnAhead(lateMs);
    heardFrom = player.CurrentTime();
    clickedTo = player.DueLimit();
    for (const TShortMessage& message : channelStates.MessagesBefore(player.DueLimit()))
        rules.Pass(message, [this, moment](const TShortMessage& passed) { output.Send(passed, moment); });
    ApplyHold();
    Jumped();
    StateChanged();
}

// The beats of the song from where they were sent to the tick, at their moments; each
// click ends as the next begins. They pass no channel rule.
void TTransport::ClickBefore(std::int64_t tick)
{
    if (!metronome) {
        clickedTo = tick;
        return;
    }
    for (const TBeat& beat : beats.Between(clickedTo, tick)) {
        const auto moment = player.MomentAt(static_cast<double>(beat.Tick));
        if (clickKey)
            output.Send({NoteOff | ClickChannel, *clickKey, 0}, moment);
        clickKey = beat.First ? FirstBeatKey : BeatKey;
        output.Send({NoteOn | ClickChannel, *clickKey, beat.First ? FirstBeatVelocity : BeatVelocity}, moment);
    }
    clickedTo = std::max(clickedTo, tick);
}

void TTransport::ClearWait()
{
    waitAt.reset();
    waiting = false;
}

// The player holds at whichever comes first: the wait place or the loop's end, where the
// song has not passed it (a seek past the loop plays on).
void TTransport::ApplyHold()
{
    std::optional<int> at = waitAt;
    if (loopRange && loopRange->BMs >= player.CurrentTime() && (!at || loopRange->BMs < *at))
        at = loopRange->BMs;
    player.SetHoldAt(at);
}

// The song sounds from the place: as heard now, and without a click from before.
void TTransport::SoundsFrom(int place)
{
    ApplyHold();
    heardFrom = place;
    jumpedFrom.reset();
    clickedTo = player.DueLimit();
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
    Silenced();
    waiting = false;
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
    Silenced();
}

void TTransport::Silenced()
{
    rules.Silenced();
    partNotes.clear();
    clickKey.reset();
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
