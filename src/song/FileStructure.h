#pragma once

// The chunks of a Standard MIDI File, and the RIFF (RMID) file that may wrap one.

#include "song/FileWindow.h"
#include "song/MidiFile.h"

#include <exception>
#include <vector>

namespace song {

// A stretch of the file.
struct TExtent {
    std::uint64_t Offset = 0;
    std::uint64_t Size = 0;
    std::uint64_t End() const { return Offset + Size; }
};

// Whether a file that begins with these bytes (at least 4) can be a song: a header chunk
// or a RIFF file.
bool HasSongTag(TBytes start);

// Where the Standard MIDI File is in a file of fileSize bytes: the content of the "data"
// chunk of a RIFF file of type RMID; else the whole file.
TExtent StandardMidiFileIn(TFileWindow& window, std::uint64_t fileSize);

struct TSongLayout {
    TSongHeader Header;
    std::vector<TExtent> TrackBodies;
    std::exception_ptr Failure; // what ended the reading, after the tracks before it
};

// Finds the header and the track bodies of the song at smf. Throws what makes the file no
// song at all; what ends it later is the layout's Failure. previous: the header so far,
// whose format stays where the file gives an unknown one.
TSongLayout ScanChunks(TFileWindow& window, TExtent smf, const TSongHeader& previous);

} // namespace song
