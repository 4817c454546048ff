#pragma once

#include <array>
#include <cstdint>

// A channel message: status and two data bytes (the second unused by some kinds).
using TShortMessage = std::array<std::uint8_t, 3>;

// Whether a status is one of a channel message, the only kind a song sends to a device: its
// system-exclusive and meta events stay in the player, and an event written before any
// status byte has none.
constexpr bool IsChannelStatus(std::uint8_t status)
{
    return status >= 0x80 && status < 0xF0;
}
