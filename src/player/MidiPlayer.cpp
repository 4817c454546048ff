#include "player/MidiPlayer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr std::uint8_t MetaStatus = 0xFF;
constexpr std::uint8_t EndOfTrack = 0x2F;

std::int32_t Difference(std::int32_t later, std::int32_t earlier)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(later) - static_cast<std::uint32_t>(earlier));
}

// Round half to even, as the default floating-point rounding mode does; saturates.
template <typename Int>
Int RoundToEven(double value)
{
    const double rounded = std::nearbyint(value);
    if (!(rounded < static_cast<double>(std::numeric_limits<Int>::max())))
        return std::numeric_limits<Int>::max();
    if (!(rounded > static_cast<double>(std::numeric_limits<Int>::min())))
        return std::numeric_limits<Int>::min();
    return static_cast<Int>(rounded);
}

} // namespace

TMidiPlayer::TMidiPlayer() : clock([this] { ClockTick(); }) {}

TMidiPlayer::~TMidiPlayer() = default;

void TMidiPlayer::StartPlayback()
{
    if (song)
        MapSong(); // the song's own tempo from its start, whatever played before
    if (const int songSpeed = map.SpeedAt(0); songSpeed > 0)
        speed = songSpeed;
    ClearFinishedFlags();
    SetCurrentTime(0);
    clock.Start(); // refused: playing, but no tick will come
    playing = true;
}

void TMidiPlayer::ResumePlayback()
{
    ClearFinishedFlags(); // the seek marks again the tracks that ended before CurrentTime
    SetCurrentTime(time);
    clock.Start();
    playing = true;
}

void TMidiPlayer::StopPlayback()
{
    clock.Stop();
    playing = false;
}

void TMidiPlayer::ClearFinishedFlags()
{
    if (!song)
        return;
    for (int i = 0; i < song->TrackCount(); ++i)
        song->TrackAt(i)->Finished = false;
}

void TMidiPlayer::FollowSong()
{
    if (song != mappedSong || song->LoadCount() != mappedLoad)
        MapSong();
}

void TMidiPlayer::MapSong()
{
    map = TTempoMap(*song);
    endOfTrack.assign(static_cast<std::size_t>(song->TrackCount()), std::numeric_limits<int>::max());
    for (int t = 0; t < song->TrackCount(); ++t) {
        const TMidiTrack& track = *song->TrackAt(t);
        for (int n = 0; n < track.MetaEventTotal(); ++n) {
            const int index = track.MetaEventIndex(n);
            if (track.EventAt(index)->Data1 == EndOfTrack) {
                endOfTrack[static_cast<std::size_t>(t)] = index;
                break;
            }
        }
    }
    mappedSong = song;
    mappedLoad = song->LoadCount();
}

void TMidiPlayer::ClockTick()
{
    if (!playing)
        return; // a tick queued before the stop
    DispatchDue(PlayTimeNow());
    if (onUpdateEvent)
        onUpdateEvent(*this);
}

void TMidiPlayer::SetSpeed(int value)
{
    speed = value;
    if (!song)
        return;
    FollowSong();
    map.SetSpeedFrom(position, value);
}

void TMidiPlayer::SetTempoFactor(double value)
{
    if (playing) // the time played so far stays; from now on it runs at the new rate
        Anchor(PlayTimeNow());
    tempoFactor = value;
}

void TMidiPlayer::Anchor(int playTime)
{
    anchorTick = tickSource();
    anchorMoment = std::chrono::steady_clock::now();
    anchorTime = playTime;
    anchorSongMs = songMs + Difference(playTime, time);
}

void TMidiPlayer::PlayOnAhead(int clockMs)
{
    Anchor(time);
    anchorTick -= static_cast<std::uint32_t>(clockMs);
    anchorMoment -= std::chrono::milliseconds(clockMs);
}

std::chrono::steady_clock::time_point TMidiPlayer::MomentAt(double tick) const
{
    const double clockMs = (map.MsAt(tick) - anchorSongMs) / tempoFactor;
    return anchorMoment + std::chrono::nanoseconds(static_cast<std::int64_t>(clockMs * 1e6));
}

std::chrono::steady_clock::time_point TMidiPlayer::CurrentMoment() const
{
    const double clockMs = (songMs - anchorSongMs) / tempoFactor;
    return anchorMoment + std::chrono::nanoseconds(static_cast<std::int64_t>(clockMs * 1e6));
}

int TMidiPlayer::PlayTimeNow() const
{
    // Modular difference: the counter's wrap does not disturb the play time.
    const auto elapsed = static_cast<std::int32_t>(tickSource() - anchorTick);
    return anchorTime + RoundToEven<std::int32_t>(elapsed * tempoFactor);
}

std::int64_t TMidiPlayer::DueLimit() const
{
    const std::int64_t limit = RoundToEven<std::int64_t>(position);
    if (!hold || Difference(*hold, time) < 0 || !map.Moves())
        return limit;
    // The first tick past the millisecond before the hold: its rounding is the hold's.
    const std::int64_t held = *hold <= 0 ? 0 : static_cast<std::int64_t>(std::floor(map.TickAt(*hold - 1))) + 1;
    return std::min(limit, held);
}

void TMidiPlayer::AdvancePosition(int newTime)
{
    if (!song)
        return;
    FollowSong();
    if (!map.Moves())
        return; // no time to convert: the position stays
    songMs += Difference(newTime, time);
    position = map.TickAt(songMs);
}

void TMidiPlayer::DispatchDue(int newTime)
{
    if (!song)
        return;
    const double positionBefore = position;
    const double songMsBefore = songMs;
    if (hold && Difference(*hold, time) >= 0 && Difference(newTime, *hold) > 0)
        newTime = *hold;
    AdvancePosition(newTime);
    const std::int64_t limit = DueLimit();
    try {
        for (int i = 0; i < song->TrackCount(); ++i)
            PassDueEvents(i, limit);
    } catch (...) {
        // The next pass advances again from the unchanged CurrentTime; undo this pass's
        // advance so that the interval is not counted twice.
        position = positionBefore;
        songMs = songMsBefore;
        throw;
    }
    time = newTime;
}

void TMidiPlayer::PassDueEvents(int trackIndex, std::int64_t limit)
{
    TMidiTrack& track = *song->TrackAt(trackIndex);
    for (; track.NextIndex >= 0 && track.NextIndex < track.EventTotal(); ++track.NextIndex) {
        if (track.AbsTimeAt(track.NextIndex) >= limit)
            break;
        const PMidiEvent event = track.EventAt(track.NextIndex);
        ApplyMetaEvent(trackIndex, event);
        if (track.Audible && onMidiEvent) {
            eventMoment = MomentAt(event->AbsTime);
            eventTrack = trackIndex;
            onMidiEvent(event);
        }
    }
}

void TMidiPlayer::ApplyMetaEvent(int trackIndex, PMidiEvent event)
{
    if (event->Status != MetaStatus)
        return;
    if (event->Data1 == EndOfTrack) {
        song->TrackAt(trackIndex)->Finished = true;
        if (onReadyEvent)
            onReadyEvent(trackIndex);
    } else if (const std::uint32_t microsPerQuarter = TTempoMap::MicrosPerQuarter(*event); microsPerQuarter > 0) {
        // Reported only: the tempo map has it at its own tick already.
        speed = TTempoMap::SpeedOf(microsPerQuarter);
        if (onSpeedChange)
            onSpeedChange(speed);
    }
}

// Lands where the tempo map puts the time. Each track's next event is found by its time
// alone; of the events passed over, only the end of each track and the tempo in force
// are applied, and none is reported.
void TMidiPlayer::SetCurrentTime(int value)
{
    if (!song)
        return;
    FollowSong();
    time = value;
    songMs = value;
    if (map.Moves())
        position = map.TickAt(songMs);
    else if (value == 0)
        position = 0.0;
    Anchor(value);
    const std::int64_t limit = DueLimit();
    for (int i = 0; i < song->TrackCount(); ++i) {
        TMidiTrack& track = *song->TrackAt(i);
        int first = 0, count = track.EventTotal();
        while (count > 0) { // the first event not due; times within a track do not fall
            const int half = count / 2;
            if (track.AbsTimeAt(first + half) < limit) {
                first += half + 1;
                count -= half + 1;
            } else {
                count = half;
            }
        }
        track.NextIndex = first;
        if (endOfTrack[static_cast<std::size_t>(i)] < first) {
            track.Finished = true;
            if (onReadyEvent)
                onReadyEvent(i);
        }
    }
    if (const double tempoTick = map.LastTempoEventBelow(limit); tempoTick >= 0) {
        speed = map.SpeedAt(tempoTick);
        if (onSpeedChange)
            onSpeedChange(speed);
    }
}

void TMidiPlayer::SetCurrentPos(double value)
{
    if (!song)
        return;
    FollowSong();
    SetCurrentTime(map.Moves() ? RoundToEven<std::int32_t>(map.MsAt(value)) : time);
}
