/*
 * Cuts a song into stretches of constant tempo, each with a start tick, a start in milliseconds
 * and a tick length, and converts ticks to milliseconds and back along a straight line within one
 * stretch. The constructor gathers the tempo events of every track in tick order, then chains the
 * start times, each from the stretch before. A speed set later replaces or splits a stretch and
 * shifts the start times after it, while later tempo events keep their ticks.
 */
#include "player/TempoMap.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace {

constexpr std::uint8_t MetaStatus = 0xFF;
constexpr std::uint8_t TempoType = 0x51;
constexpr std::uint32_t DefaultMicrosPerQuarter = 500000;

struct TTempoEvent {
    std::int32_t Tick;
    std::uint32_t MicrosPerQuarter;
};

// Every valid tempo event of the song, by tick; where several share a tick, track order.
std::vector<TTempoEvent> TempoEvents(const TMidiFile& song)
{
    std::vector<TTempoEvent> events;
    for (int t = 0; t < song.TrackCount(); ++t) {
        const TMidiTrack& track = *song.TrackAt(t);
        for (int n = 0; n < track.MetaEventTotal(); ++n) {
            const PMidiEvent event = track.EventAt(track.MetaEventIndex(n));
            if (const std::uint32_t micros = TTempoMap::MicrosPerQuarter(*event); micros > 0)
                events.push_back({std::max(0, event->AbsTime), micros});
        }
    }
    // Stability matters: events at one tick stay in track order, so the constructor's overwriting
    // leaves the last track's.
    std::stable_sort(events.begin(), events.end(), [](const TTempoEvent& a, const TTempoEvent& b) { return a.Tick < b.Tick; });
    return events;
}

// Frames a second of a time-code division's upper byte (a negative number); 0 for none.
double FramesPerSecond(int division)
{
    // Division 0xE728 has the upper byte 231, and 256 - 231 gives 25 frames.
    switch (256 - (division >> 8)) {
    case 24: return 24.0;
    case 25: return 25.0;
    case 29: return 30000.0 / 1001.0; // drop-frame: 29.97
    case 30: return 30.0;
    default: return 0.0;
    }
}

} // namespace

std::uint32_t TTempoMap::MicrosPerQuarter(const TMidiEvent& event)
{
    const std::string_view data = event.Text();
    if (event.Status != MetaStatus || event.Data1 != TempoType || data.size() < 3)
        return 0;
    // Big-endian: the bytes 07 A1 20 give 500000.
    return std::uint32_t {std::uint8_t(data[0])} << 16 | std::uint32_t {std::uint8_t(data[1])} << 8 | std::uint8_t(data[2]);
}

int TTempoMap::SpeedOf(std::uint32_t microsPerQuarter)
{
    // Cuts the fraction off; the argument must be above 0, as it divides.
    return static_cast<int>(60000000u / microsPerQuarter);
}

TTempoMap::TTempoMap(const TMidiFile& song)
{
    const int header = song.GetSongHeader().Division;
    if (header >= 0x8000) {
        // 25 frames of 40 ticks make 1000 ticks a second, so 1 ms a tick.
        const double ticksPerSecond = FramesPerSecond(header) * (header & 0xFF);
        if (ticksPerSecond > 0)
            segments.push_back({0, 0, 1000.0 / ticksPerSecond, 0, false});
        // The division member stays 0 here, which makes SpeedAt return 0 and SetSpeedFrom do
        // nothing.
        return;
    }
    if (header == 0)
        return;
    division = header;
    auto msPerTick = [this](std::uint32_t micros) { return micros / 1000.0 / division; };
    segments.push_back({0, 0, msPerTick(DefaultMicrosPerQuarter), DefaultMicrosPerQuarter, false});
    for (const TTempoEvent& event : TempoEvents(song)) {
        TSegment next {double(event.Tick), 0, msPerTick(event.MicrosPerQuarter), event.MicrosPerQuarter, true};
        if (segments.back().Tick == next.Tick)
            segments.back() = next; // the later one at the same tick wins
        else
            segments.push_back(next);
    }
    Retime(1);
}

void TTempoMap::Retime(std::size_t from)
{
    // Goes upward, since each start builds on the one before. At 480 ticks a quarter and 500000
    // µs, a change at tick 960 starts at 1000 ms.
    for (std::size_t i = std::max<std::size_t>(from, 1); i < segments.size(); ++i) {
        const TSegment& before = segments[i - 1];
        segments[i].Ms = before.Ms + (segments[i].Tick - before.Tick) * before.MsPerTick;
    }
}

std::size_t TTempoMap::SegmentAt(double tick) const
{
    // Most asks fall in the segment of the last: a song is played forward.
    if (hint < segments.size() && segments[hint].Tick <= tick && (hint + 1 == segments.size() || tick < segments[hint + 1].Tick))
        return hint;
    // Needs at least one segment. The search skips the first, so a tick before 0 still lands in
    // segment 0.
    const auto after = std::upper_bound(segments.begin() + 1, segments.end(), tick,
        [](double wanted, const TSegment& segment) { return wanted < segment.Tick; });
    return hint = static_cast<std::size_t>(after - segments.begin()) - 1;
}

double TTempoMap::MsAt(double tick) const
{
    if (segments.empty())
        return 0.0;
    const TSegment& segment = segments[SegmentAt(tick)];
    return segment.Ms + (tick - segment.Tick) * segment.MsPerTick;
}

double TTempoMap::TickAt(double ms) const
{
    if (segments.empty())
        return 0.0;
    const auto after = std::upper_bound(segments.begin() + 1, segments.end(), ms,
        [](double wanted, const TSegment& segment) { return wanted < segment.Ms; });
    const TSegment& segment = *(after - 1);
    return segment.Tick + (ms - segment.Ms) / segment.MsPerTick;
}

int TTempoMap::SpeedAt(double tick) const
{
    if (segments.empty() || division == 0)
        return 0;
    return SpeedOf(segments[SegmentAt(tick)].MicrosPerQuarter);
}

double TTempoMap::LastTempoEventBelow(std::int64_t limit) const
{
    // A tempo event exactly at the limit does not count; the walk back passes over the default
    // tempo and set speeds.
    const auto below = std::lower_bound(segments.begin(), segments.end(), static_cast<double>(limit),
        [](const TSegment& segment, double wanted) { return segment.Tick < wanted; });
    for (auto i = below; i != segments.begin();)
        if ((--i)->FromEvent)
            return i->Tick;
    return -1.0;
}

void TTempoMap::SetSpeedFrom(double tick, int speed)
{
    if (segments.empty() || division == 0 || speed <= 0)
        return; // no quarter notes to count, or no tempo to count them at
    const auto micros = static_cast<std::uint32_t>(std::lround(60000000.0 / speed));
    // The start time is taken under the old tempo, so song time does not jump at the change.
    TSegment changed {tick, MsAt(tick), 60000.0 / speed / division, micros, false};
    const std::size_t at = SegmentAt(tick);
    if (segments[at].Tick == tick) {
        segments[at] = changed;
    } else {
        segments.insert(segments.begin() + static_cast<std::ptrdiff_t>(at + 1), changed);
    }
    // When a segment was inserted, this recomputes its own start too, to the same time.
    Retime(at + 1);
}
