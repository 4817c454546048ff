#pragma once

#include <array>
#include <cstdint>

namespace devices {

// What ends every sound on every channel, in the order to send it: sustain off (a held
// pedal keeps notes sounding through all notes off), all notes off, all sound off (which
// also cuts release tails). As short messages: status | data1 << 8 | data2 << 16.
constexpr std::array<std::uint32_t, 48> SilenceMessages()
{
    std::array<std::uint32_t, 48> messages {};
    std::size_t at = 0;
    for (std::uint32_t channel = 0; channel < 16; ++channel)
        for (const std::uint32_t controller : {64u, 123u, 120u})
            messages[at++] = (0xB0 | channel) | controller << 8;
    return messages;
}

} // namespace devices
