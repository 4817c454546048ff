#pragma once

// The words a song sings, syllable by syllable, in lines: its lyric events, or else the
// text events of a karaoke file (its "@" tags left out, "/" starting a line and "\" a
// verse).

#include <cstdint>
#include <string>
#include <vector>

class TMidiFile;

namespace song {

struct TSyllable {
    std::int32_t Tick = 0;
    std::string Text; // UTF-8, without its line marks
};

using TLyricLine = std::vector<TSyllable>;

// The song's lines in order of time; none where it sings nothing.
std::vector<TLyricLine> ReadLyrics(const TMidiFile& song);

} // namespace song
