#pragma once

// A song's texts are bytes without a declared encoding: UTF-8 where they are valid as
// such, else Windows-1252, the common encoding of older songs and karaoke files.

#include <string>
#include <string_view>

class TMidiFile;

namespace song {

enum class TTextEncoding { Utf8, Windows1252 };

bool IsUtf8(std::string_view bytes);
// Decided once for the whole song: UTF-8 only where every meta text of it is.
TTextEncoding SongEncoding(const TMidiFile& song);
std::string ToUtf8(std::string_view bytes, TTextEncoding encoding);

} // namespace song
