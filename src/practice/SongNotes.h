#pragma once

#include "player/TempoMap.h"
#include "song/MidiFile.h"

#include <cstdint>
#include <string>
#include <vector>

// One note of the song in song time: milliseconds by the tempo map, before any tempo
// factor (the player's CurrentTime scale), each rounded down, so that a wait at StartMs
// stands before the note is sent.
struct TPracticeNote {
    int Part = 0; // index into TSongNotes::Parts
    std::uint8_t Key = 0;
    std::uint8_t Velocity = 0;
    int StartMs = 0;
    int EndMs = 0;
};

// A track that plays notes on a channel: one of the song's parts a player can take.
struct TPart {
    int Track = 0; // 0-based
    std::uint8_t Channel = 0; // 0 to 15
    std::string Name;  // the track's name in UTF-8, "" where it has none
    int Program = -1;  // the track's first program change on the channel, -1 for none
};

struct TSongNotes {
    std::vector<TPart> Parts;         // by track, then channel
    std::vector<TPracticeNote> Notes; // by StartMs, then part, then key
};

// Every note-on with a velocity above 0 starts a note; a note-off, or a note-on with
// velocity 0, ends the oldest sounding note of its key in its part; a note still sounding
// at the end of its track ends there. A song without time (division 0) has no notes.
TSongNotes ReadSongNotes(const TMidiFile& song, const TTempoMap& map);
