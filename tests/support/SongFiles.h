#pragma once

#include "song/MidiFile.h"

#include "SmfWriter.h"
#include "TempFile.h"

#include <cstdint>
#include <vector>

// Loads a format 1 song of the given tracks into song.
inline void LoadTracks(TMidiFile& song, std::uint16_t division, const std::vector<smf::TrackWriter>& tracks)
{
    smf::Bytes file = smf::Header(1, static_cast<std::uint16_t>(tracks.size()), division);
    for (const smf::TrackWriter& track : tracks)
        file = smf::Join({file, track.Chunk()});
    TempFile temp(file);
    song.SetFileName(temp.Path());
    song.LoadSong();
}

// One track of note-ons at the given ticks.
inline smf::TrackWriter NotesAt(const std::vector<std::uint32_t>& ticks)
{
    smf::TrackWriter track;
    std::uint32_t last = 0;
    for (std::uint32_t tick : ticks) {
        track.Short(tick - last, 0x90, 60, 100);
        last = tick;
    }
    return track;
}
