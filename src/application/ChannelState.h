#pragma once

// What a song has set on its channels before a position: after a jump, the sound must be
// as if the song had been played up to there.

#include "song/MidiFile.h"

#include <array>
#include <cstdint>
#include <vector>

using TShortMessage = std::array<std::uint8_t, 3>;

// The controller values, program and pitch bend in force on each channel from the events
// before each track's NextIndex (the latest one wins, across tracks), as short messages:
// per channel its controllers in number order, then its program, then its pitch bend.
// Channel mode messages (controllers 120 to 127) are not repeated.
std::vector<TShortMessage> ChannelStateMessages(const TMidiFile& song);
