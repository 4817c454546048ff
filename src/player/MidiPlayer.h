#pragma once

#include "platform/TickCount.h"
#include "player/PlayerClock.h"
#include "player/TempoMap.h"
#include "song/MidiFile.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TMidiPlayer;

using TOnMidiEvent = std::function<void(PMidiEvent event)>;
using TOnSpeedChange = std::function<void(int value)>;
using TOnReadEvent = std::function<void(int track)>; // 0-based track index
using TOnPlayerNotify = std::function<void(TMidiPlayer& sender)>;

// Plays a song: turns play time in milliseconds into a song position in ticks and
// reports the events that fall due, track by track, on every tick of a periodic clock.
// Lives on the GUI thread; only the clock's timer thread is another, and it only posts.
class TMidiPlayer {
public:
    TMidiPlayer();
    ~TMidiPlayer();
    TMidiPlayer(const TMidiPlayer&) = delete;
    TMidiPlayer& operator=(const TMidiPlayer&) = delete;

    TMidiFile* MidiFile() const { return song; }
    void SetMidiFile(TMidiFile* value) { song = value; } // borrowed; the player never owns it
    // Quarter notes per minute, the whole number, as tempo events report it. Writing it
    // sets the tempo from the current position on, until the song's next tempo event.
    int Speed() const { return speed; }
    void SetSpeed(int value);
    bool Playing() const { return playing; }
    double CurrentPos() const { return position; }      // ticks
    void SetCurrentPos(double value);                   // seeks
    int CurrentTime() const { return time; }            // milliseconds of song time
    void SetCurrentTime(int value);                     // seeks
    // The song's time, as of the last seek or pass: where its ticks fall in milliseconds.
    const TTempoMap& TempoMap() const { return map; }
    // How fast song time runs against the clock, on top of the song's own tempo: 1 plays
    // as written, 2 twice as fast.
    double TempoFactor() const { return tempoFactor; }
    void SetTempoFactor(double value);

    // While OnMidiEvent runs: the moment on the steady clock that the reported event belongs
    // to, by the song's tempo as the player converts it, whenever the pass that reports it
    // comes. A device that plays each message at its moment plus a fixed delay puts every
    // note where it belongs, however late the pass.
    std::chrono::steady_clock::time_point EventMoment() const { return eventMoment; }
    // While OnMidiEvent runs: the 0-based index of the track the reported event is in.
    int EventTrack() const { return eventTrack; }
    // The moment on the steady clock the tick falls at, as the player converts it now.
    std::chrono::steady_clock::time_point MomentAt(double tick) const;
    // The moment CurrentTime falls at, as the player converts it now.
    std::chrono::steady_clock::time_point CurrentMoment() const;

    // Holds the song at a song time in milliseconds: no event at or after it (nor within a
    // millisecond before it, which is its rounding) is reported, and CurrentTime goes no
    // further while the clock runs on. nullopt, or a time the song has passed, holds nothing.
    void SetHoldAt(std::optional<int> at) { hold = at; }
    std::optional<int> HoldAt() const { return hold; }
    // The song stands at its hold.
    bool Held() const { return hold && time == *hold; }
    // Where the song would stand by the millisecond counter, were it not held.
    int ClockTime() const { return PlayTimeNow(); }
    // From now on the song plays on from CurrentTime as if it had done so since clockMs
    // milliseconds of the clock ago: the next pass reports what has fallen due since.
    void PlayOnAhead(int clockMs);
    // A pass now: reports what has fallen due by the counter.
    void PassDue() { ClockTick(); }

    const TOnMidiEvent& OnMidiEvent() const { return onMidiEvent; }
    void SetOnMidiEvent(TOnMidiEvent handler) { onMidiEvent = std::move(handler); }
    const TOnSpeedChange& OnSpeedChange() const { return onSpeedChange; }
    void SetOnSpeedChange(TOnSpeedChange handler) { onSpeedChange = std::move(handler); }
    const TOnPlayerNotify& OnUpdateEvent() const { return onUpdateEvent; }
    void SetOnUpdateEvent(TOnPlayerNotify handler) { onUpdateEvent = std::move(handler); }
    const TOnReadEvent& OnReadyEvent() const { return onReadyEvent; }
    void SetOnReadyEvent(TOnReadEvent handler) { onReadyEvent = std::move(handler); }

    // Where the player reads the millisecond counter; platform::GetTickCount unless a test drives it.
    void SetTickSource(platform::TTickSource source) { tickSource = std::move(source); }

    // Events with an AbsTime below this are due: the position rounded half to even.
    std::int64_t DueLimit() const;

    void AdvancePosition(int time);
    void DispatchDue(int time);
    void ApplyMetaEvent(int trackIndex, PMidiEvent event);

    // Plays from play time 0 by the song's own tempo map (any Speed written before is
    // gone); every track's Finished flag starts afresh.
    void StartPlayback();
    // Plays on from CurrentTime.
    void ResumePlayback();
    void StopPlayback();

    bool ClockRunning() const { return clock.Running(); }

private:
    void ClockTick();
    int PlayTimeNow() const; // song time by the millisecond counter
    void Anchor(int playTime);
    // Applies and reports every event of the track below limit.
    void PassDueEvents(int trackIndex, std::int64_t limit);
    void ClearFinishedFlags();
    // Makes the tempo map and the end-of-track indices of the song, where the song is
    // not the one they were made for.
    void FollowSong();
    void MapSong();

    TMidiFile* song = nullptr; // borrowed
    bool playing = false;
    std::uint32_t anchorTick = 0; // the millisecond counter when the play time was anchorTime
    std::chrono::steady_clock::time_point anchorMoment; // the steady clock then
    std::int32_t anchorTime = 0;
    double anchorSongMs = 0.0; // the song time then, on the tempo map
    std::chrono::steady_clock::time_point eventMoment;
    int eventTrack = 0;
    std::optional<int> hold;
    double tempoFactor = 1.0;
    double position = 0.0;
    double songMs = 0.0; // the tempo map's time of position; CurrentTime, but without its wrap
    std::int32_t time = 0;
    std::int32_t speed = 100;
    TTempoMap map;
    std::vector<int> endOfTrack; // by track: the index of its first end-of-track event, or past its end
    const TMidiFile* mappedSong = nullptr; // what map and endOfTrack were made for (borrowed)
    std::uint64_t mappedLoad = 0;
    TOnMidiEvent onMidiEvent;
    TOnSpeedChange onSpeedChange;
    TOnPlayerNotify onUpdateEvent;
    TOnReadEvent onReadyEvent;
    platform::TTickSource tickSource = platform::GetTickCount;
    TPlayerClock clock;
};
