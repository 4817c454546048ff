#pragma once

#include "song/MidiFile.h"

#include <cstdint>
#include <vector>

// A song's own time: where each tick falls, in milliseconds from the start, by the song's
// tempo events. 500000 µs a quarter (120 a minute) until the first; each valid one (three
// data bytes, a value above 0) from its own tick on, the last in track order where several
// share a tick. A song with time-code division runs in real time, its tempo events aside.
// A song whose division is 0 has no time: nothing in it ever falls due. One thread's: it
// remembers where it found the last tick, as a song played forward asks near it again.
class TTempoMap {
public:
    TTempoMap() = default; // no song: no time
    explicit TTempoMap(const TMidiFile& song);

    // False where song time does not move the position (no song, division 0).
    bool Moves() const { return !segments.empty(); }
    double MsAt(double tick) const;
    double TickAt(double ms) const;
    // Quarter notes a minute at the tick, as a tempo event reports it: the whole number.
    // 0 where there is no tempo (no song, time-code division).
    int SpeedAt(double tick) const;
    // The tick of the last tempo event below limit, or -1 for none.
    double LastTempoEventBelow(std::int64_t limit) const;
    // From the tick on, until the song's next tempo event, the tempo is this many
    // quarter notes a minute.
    void SetSpeedFrom(double tick, int speed);

    // A tempo event's microseconds a quarter note; 0 for any other event, and for a tempo
    // event without a value (fewer than three data bytes, or 0).
    static std::uint32_t MicrosPerQuarter(const TMidiEvent& event);
    static int SpeedOf(std::uint32_t microsPerQuarter); // the whole number a tempo event reports

private:
    struct TSegment {
        double Tick = 0;       // where it starts
        double Ms = 0;         // its start in song time
        double MsPerTick = 0;
        std::uint32_t MicrosPerQuarter = 0; // 0 for real-time segments
        bool FromEvent = false;             // begun by a tempo event of the song
    };
    std::size_t SegmentAt(double tick) const;
    void Retime(std::size_t from); // the start times from segment from on, after a change

    std::vector<TSegment> segments; // by tick; the first at tick 0
    mutable std::size_t hint = 0;   // the segment SegmentAt found last
    int division = 0;               // ticks a quarter note, where the song counts in quarters
};
