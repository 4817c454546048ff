#pragma once

// The rules of playing a song: start, stop, pause and resume, seek, loop, the tempo
// factor and a change of device, and what each of them sends, in one place.

#include "player/ChannelRules.h"
#include "player/ChannelStates.h"
#include "player/MidiPlayer.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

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

private:
    void ReadSong();
    void Begin();
    void PlayerMidiEvent(PMidiEvent event);
    void PlayerReadyEvent();
    void End();
    void StateChanged() const;
    void Jumped() const;
    void SilenceNow();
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
    // Restarts a looped song once the player's pass that found its end is over.
    std::unique_ptr<platform::THiddenWindow> restartWindow;
};
