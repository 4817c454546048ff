#pragma once

// Where a song's beats fall, by its time signatures (meta event 0x58): 4/4 until the first.
// A beat is a note of the signature's denominator, and in a compound metre (6/8, 9/8,
// 12/8: a numerator of 6 or more that three divides, over eighths or shorter) three of them;
// a bar starts at each signature and after every numerator's worth of beats from there.
// A song whose division counts no quarter notes (time code, or 0) has no beats.

#include "song/MidiFile.h"

#include <cstdint>
#include <vector>

struct TBeat {
    std::int64_t Tick = 0;
    bool First = false; // the bar's first beat
};

class TMetronome {
public:
    TMetronome() = default; // no song: no beats
    explicit TMetronome(const TMidiFile& song);

    // The beats at ticks from fromTick up to, not including, toTick.
    std::vector<TBeat> Between(std::int64_t fromTick, std::int64_t toTick) const;

private:
    struct TMetre {
        std::int64_t Tick = 0; // where it starts
        double BeatTicks = 0;
        int BeatsPerBar = 4;
    };
    std::vector<TMetre> metres; // by tick; none where there are no beats
};
