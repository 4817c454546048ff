#pragma once

// The chunks of a Standard MIDI File, and the RIFF (RMID) file that may wrap one.

#include "song/EventReader.h"
#include "song/MidiFile.h"

#include <exception>
#include <vector>

namespace song {

// Whether a file that begins with these bytes (at least 4) can be a song: a header chunk
// or a RIFF file.
bool HasSongTag(TBytes start);

// The Standard MIDI File inside a RIFF file of type RMID: the content of its "data"
// chunk; anything else as it is.
TBytes StandardMidiFileIn(TBytes file);

struct TSongLayout {
    TSongHeader Header;
    std::vector<TBytes> TrackBodies;
    std::exception_ptr Failure; // what ended the reading, after the tracks before it
};

// Finds the header and the track bodies. Throws what makes the file no song at all;
// what ends it later is the layout's Failure. previous: the header so far, whose format
// stays where the file gives an unknown one.
TSongLayout ScanChunks(TBytes smf, const TSongHeader& previous);

} // namespace song
