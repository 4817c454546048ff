#include "player/MidiPlayer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr std::uint8_t MetaStatus = 0xFF;
constexpr std::uint8_t EndOfTrack = 0x2F;
constexpr std::uint8_t Tempo = 0x51;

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

void TMidiPlayer::ClockTick()
{
    if (!playing)
        return; // a tick queued before the stop
    DispatchDue(PlayTimeNow());
    if (onUpdateEvent)
        onUpdateEvent(*this);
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
}

std::chrono::steady_clock::time_point TMidiPlayer::MomentOf(std::int32_t absTime) const
{
    const double songMs = passMsPerTick > 0 ? passTime + (absTime - passPosition) * passMsPerTick : time;
    const double clockMs = (songMs - anchorTime) / tempoFactor;
    return anchorMoment + std::chrono::nanoseconds(static_cast<std::int64_t>(clockMs * 1e6));
}

int TMidiPlayer::PlayTimeNow() const
{
    // Modular difference: the counter's wrap does not disturb the play time.
    const auto elapsed = static_cast<std::int32_t>(tickSource() - anchorTick);
    return anchorTime + RoundToEven<std::int32_t>(elapsed * tempoFactor);
}

bool TMidiPlayer::MsPerTick(double& msPerTick) const
{
    const int division = song ? song->GetSongHeader().Division : 0;
    if (speed == 0 || division == 0)
        return false; // no tempo to convert with: time does not move the position
    msPerTick = 60000.0 / speed / division;
    return true;
}

std::int64_t TMidiPlayer::DueLimit() const
{
    return RoundToEven<std::int64_t>(position);
}

void TMidiPlayer::AdvancePosition(int newTime)
{
    double msPerTick = 0.0;
    if (MsPerTick(msPerTick))
        position += Difference(newTime, time) / msPerTick;
}

void TMidiPlayer::DispatchDue(int newTime)
{
    if (!song)
        return;
    const double positionBefore = position;
    passTime = time;
    passPosition = position;
    if (!MsPerTick(passMsPerTick))
        passMsPerTick = 0.0;
    AdvancePosition(newTime);
    const std::int64_t limit = DueLimit();
    try {
        for (int i = 0; i < song->TrackCount(); ++i)
            PassDueEvents(i, limit, true);
    } catch (...) {
        // The next pass advances again from the unchanged CurrentTime; undo this pass's
        // advance so that the interval is not counted twice.
        position = positionBefore;
        throw;
    }
    time = newTime;
}

void TMidiPlayer::PassDueEvents(int trackIndex, std::int64_t limit, bool report)
{
    TMidiTrack& track = *song->TrackAt(trackIndex);
    for (; track.NextIndex >= 0 && track.NextIndex < track.EventTotal(); ++track.NextIndex) {
        if (track.AbsTimeAt(track.NextIndex) >= limit)
            break;
        const PMidiEvent event = track.EventAt(track.NextIndex);
        ApplyMetaEvent(trackIndex, event);
        if (report && track.Audible && onMidiEvent) {
            eventMoment = MomentOf(event->AbsTime);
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
    } else if (event->Data1 == Tempo) {
        const std::string_view text = event->Text();
        if (text.size() < 3)
            return;
        const std::uint32_t microsPerQuarter = std::uint32_t {std::uint8_t(text[0])} << 16
            | std::uint32_t {std::uint8_t(text[1])} << 8 | std::uint8_t(text[2]);
        if (microsPerQuarter == 0)
            return;
        speed = static_cast<std::int32_t>(60000000u / microsPerQuarter);
        if (onSpeedChange)
            onSpeedChange(speed);
    }
}

void TMidiPlayer::SetCurrentTime(int value)
{
    if (!song)
        return;
    if (value == 0) {
        time = 0;
        position = 0.0;
    }
    AdvancePosition(value);
    Anchor(value);
    const std::int64_t limit = DueLimit();
    for (int i = 0; i < song->TrackCount(); ++i) {
        song->TrackAt(i)->NextIndex = 0;
        PassDueEvents(i, limit, false); // a seek passes over the events without reporting them
    }
    time = value;
}

void TMidiPlayer::SetCurrentPos(double value)
{
    if (!song)
        return;
    double msPerTick = 0.0;
    const double shift = MsPerTick(msPerTick) ? (value - position) * msPerTick : 0.0;
    SetCurrentTime(RoundToEven<std::int32_t>(time + shift));
}
