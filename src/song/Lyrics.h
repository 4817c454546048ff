#pragma once

// The words a song sings, syllable by syllable, in lines: the lyric events of the track
// that has the most of them, or else the text events of a karaoke file's words track
// (its "@" tags and the information written with them left out, "/" starting a line and
// "\" a verse).

#include <cstdint>
#include <string>
#include <vector>

class TMidiFile;

namespace song {

struct TSyllable {
    std::int32_t Tick = 0;
    std::string Text; // UTF-8, without its line marks
};

// The syllables between two line marks; as long as the song writes them, however wide.
using TLyricLine = std::vector<TSyllable>;

// The song's lines in order of time; none where it sings nothing.
std::vector<TLyricLine> ReadLyrics(const TMidiFile& song);

} // namespace song
