#pragma once

// The rules of playing a song: start, stop, pause and resume, seek, loop, the tempo
// factor and a change of device, and what each of them sends, in one place.

#include "player/ChannelRules.h"
#include "player/ChannelStates.h"
#include "player/LoopRange.h"
#include "player/Metronome.h"
#include "player/MidiPlayer.h"

#include <bitset>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace platform {
class THiddenWindow;
}

// Where the transport's messages go: the output device, as the window connects it.
class TTransportOutput {
public:
    virtual ~TTransportOutput() = default;
    // To sound at the moment (on the steady clock), or without one as soon as what waits before it.
    virtual void Send(const TShortMessage& message, std::optional<std::chrono::steady_clock::time_point> moment) = 0;
    // Drops every message that waits to sound.
    virtual void DropQueued() = 0;
    // Ends every sound on every channel, after what waits to sound.
    virtual void Silence() = 0;
    // How long after its moment a message sent at a moment is heard.
    virtual std::chrono::nanoseconds HeardDelay() const { return {}; }
    // Drops the sound the device holds made and not yet heard, ending no note: what send
    // sends at moments from HeardDelay ago on is heard from now on.
    virtual void CatchUp(const std::function<void()>& send) { send(); }
    // Sets every channel as at power-on, after what waits to sound.
    virtual void ResetChannels() = 0;
};

using TOnTransportNotify = std::function<void()>;

// Drives a player on its song, and is the one that takes the player's events; lives on the
// GUI thread.
class TTransport {
public:
    TTransport(TMidiPlayer& player, TTransportOutput& output); // both borrowed
    ~TTransport();
    TTransport(const TTransport&) = delete;
    TTransport& operator=(const TTransport&) = delete;

    // Every event the player reports, once its message has gone to the output.
    const TOnMidiEvent& OnMidiEvent() const { return onMidiEvent; }
    void SetOnMidiEvent(TOnMidiEvent handler) { onMidiEvent = std::move(handler); }
    // The song has come to its end (or was found to have nothing to play) and is silent.
    const TOnTransportNotify& OnSongEnd() const { return onSongEnd; }
    void SetOnSongEnd(TOnTransportNotify handler) { onSongEnd = std::move(handler); }
    // The player has gone on a step: CurrentTime may have moved.
    const TOnTransportNotify& OnUpdate() const { return onUpdate; }
    void SetOnUpdate(TOnTransportNotify handler) { onUpdate = std::move(handler); }
    // Whether it plays, is paused or stopped, its tempo, loop or song may have changed.
    const TOnTransportNotify& OnStateChange() const { return onStateChange; }
    void SetOnStateChange(TOnTransportNotify handler) { onStateChange = std::move(handler); }
    // A seek has moved the song, or a looped song has started again.
    const TOnTransportNotify& OnSeeked() const { return onSeeked; }
    void SetOnSeeked(TOnTransportNotify handler) { onSeeked = std::move(handler); }
    // A loop's round is over: the jump from its end to its start is heard now (OnSeeked came
    // as it was sent, the output's HeardDelay before).
    const TOnTransportNotify& OnLoopRound() const { return onLoopRound; }
    void SetOnLoopRound(TOnTransportNotify handler) { onLoopRound = std::move(handler); }

    // A new song is in the player's MidiFile: its channel settings are read, the tempo
    // factor is back to 100 %, no channel is muted or soloed and nothing is transposed.
    void SongLoaded();
    // Plays from the start, every channel as the song has it there.
    void Start();
    // A new song is in the player's MidiFile, after one that has Ended: read as SongLoaded
    // reads it, it plays from the start behind what of the ended one still waits to sound,
    // on channels set as at power-on. Elsewhere as SongLoaded and Start.
    void StartFollowing();
    // Stops and silences.
    void Stop();
    // Pauses a playing song, silenced; resumes a paused one where it paused; plays an ended
    // one again from the start.
    void TogglePause();
    bool Paused() const { return paused; }
    // The song plays (not paused, stopped or ended).
    bool Playing() const { return player.Playing(); }
    // The song came to its end by itself or by a seek, and no loop starts it again: it
    // stands at its end until a start, a stop, a seek or a new song.
    bool Ended() const { return ended; }
    // Where the song stands, in milliseconds of song time: at its length once it has ended.
    int CurrentTime() const { return ended ? endTime : player.CurrentTime(); }
    // A seek moves the song: it plays, pauses or has ended.
    bool Seekable() const { return player.Playing() || paused || ended; }
    // Jumps by the milliseconds (not below the start) from where the song stands. A jump
    // past the end ends the song; a jump from the end plays from where it lands. False,
    // and nothing done, where the song is not Seekable.
    bool Seek(int milliseconds);
    // Jumps to the song time in milliseconds, as Seek does.
    bool SeekTo(int milliseconds);
    // The output is another device now: it gets the channels' state of where the song stands.
    void DeviceChanged();
    // The song time heard now: CurrentTime less the output's HeardDelay at the tempo
    // factor, never before where the song last started sounding.
    int HeardTime() const;

    // The next place the song waits at, in milliseconds of song time: nothing at or after it
    // is sent; once the song reaches it, CurrentTime stands there while the clock runs on
    // and the notes sounding keep sounding. A place the song has passed is none. Set while
    // it waits, it is the place after: only GoOn goes on, or nullopt. Cleared by a start,
    // a stop, a seek, a new song and a loop's jump.
    std::optional<int> WaitAt() const { return waitAt; }
    void SetWaitAt(std::optional<int> songMs);
    bool Waiting() const { return waiting; }
    // Goes on from where the song waits, with no jump: where the place has been heard
    // already, the device's unheard sound is dropped and the song sent at once up to one
    // HeardDelay on (set the next wait place before), so that it is heard at once.
    void GoOn();

    // A part is a track (0-based index) on a channel (0 to 15): muted, its notes do not
    // sound and its sounding ones end at once; its other messages pass, and other tracks on
    // the channel sound. Not part of Rules(): the song written as sound plays every part.
    bool PartMuted(int track, std::uint8_t channel) const { return mutedParts.contains(PartKey(track, channel)); }
    void SetPartMuted(int track, std::uint8_t channel, bool value);

    // Once the song reaches BMs, it jumps to AMs, every channel as the song has it there, at
    // the moment it reached BMs. Set where the song stands at or past BMs, it jumps at once.
    // BMs is at most the song's length; a range with BMs not after AMs is none.
    const std::optional<TLoopRange>& LoopRange() const { return loopRange; }
    void SetLoopRange(std::optional<TLoopRange> range);

    // A click on each beat of the song (see TMetronome), with its messages at their moments.
    bool Metronome() const { return metronome; }
    void SetMetronome(bool value);

    bool Loop() const { return loop; }
    void SetLoop(bool value);
    // Song time against the clock, in percent: 50 to 200, in steps.
    int TempoPercent() const { return tempoPercent; }
    void ChangeTempo(int steps);

    // The listener's mute, solo and transposition, applied to every message the song sends;
    // a change is heard at once.
    const TChannelRules& Rules() const { return rules; }
    // The song sends the channel (0 to 15) anything.
    bool ChannelUsed(int channel) const { return channelStates.Used(channel); }
    void SetMuted(int channel, bool value);
    void SetSolo(int channel, bool value);
    void SetTransposition(int semitones);

    static constexpr int TempoStepPercent = 10;
    static constexpr int SlowestPercent = 50;
    static constexpr int FastestPercent = 200;

    static constexpr std::uint8_t ClickChannel = 9;
    static constexpr std::uint8_t FirstBeatKey = 76; // hi wood block
    static constexpr std::uint8_t BeatKey = 77;      // low wood block
    static constexpr std::uint8_t FirstBeatVelocity = 127;
    static constexpr std::uint8_t BeatVelocity = 90;

private:
    static int PartKey(int track, std::uint8_t channel) { return track * 16 + (channel & 15); }
    void ReadSong();
    void Begin();
    void PlayerMidiEvent(PMidiEvent event);
    void PlayerPassed();
    bool PartHolds(const TShortMessage& message);
    void ClearWait();
    void ApplyHold();
    void LoopRound();
    void SoundsFrom(int place);
    void ClickBefore(std::int64_t tick);
    double DelayMs() const;
    int HeardByClock() const;
    void RoundHeard();
    void PlayerReadyEvent();
    void End();
    void StateChanged() const;
    void Jumped() const;
    void SilenceNow();
    void Silenced();
    void SendChannelStates();
    void SendNow(const TShortMessage& message);
    bool NothingLeft() const;
    int SongLength() const;
    bool AllTracksFinished() const;

    TMidiPlayer& player;
    TTransportOutput& output;
    TChannelStates channelStates;
    TChannelRules rules;
    bool paused = false;
    bool ended = false;
    int endTime = 0; // the song's length in milliseconds, once it has ended
    bool loop = false;
    int tempoPercent = 100;
    TOnMidiEvent onMidiEvent;
    TOnTransportNotify onSongEnd;
    TOnTransportNotify onUpdate;
    TOnTransportNotify onStateChange;
    TOnTransportNotify onSeeked;
    TOnTransportNotify onLoopRound;
    std::optional<int> waitAt;
    bool waiting = false;
    std::optional<TLoopRange> loopRange;
    std::set<int> mutedParts; // by PartKey
    std::map<int, std::bitset<128>> partNotes; // by PartKey: the keys it sounds
    bool metronome = false;
    TMetronome beats;
    std::int64_t clickedTo = 0; // the tick up to which the beats are sent
    std::optional<std::uint8_t> clickKey; // the click sounding
    // Where the song last started sounding: its time and the moment it was heard from.
    int heardFrom = 0;
    // The place the last loop jump left, heard until heardFrom is.
    std::optional<int> jumpedFrom;
    // Restarts a looped song once the player's pass that found its end is over.
    std::unique_ptr<platform::THiddenWindow> restartWindow;
};
