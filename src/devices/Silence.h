#pragma once

#include "platform/ChannelMessage.h"

#include <array>
#include <cstdint>

namespace devices {

// What ends every sound on every channel, in the order to send it: sustain off (a held
// pedal keeps notes sounding through all notes off), all notes off, all sound off (which
// also cuts release tails). As packed short messages.
constexpr std::array<std::uint32_t, 48> SilenceMessages()
{
    std::array<std::uint32_t, 48> messages {};
    std::size_t at = 0;
    for (std::uint8_t channel = 0; channel < 16; ++channel)
        for (const std::uint8_t controller : {platform::SustainPedal, platform::AllNotesOff, platform::AllSoundOff})
            messages[at++] = platform::PackShortMessage(std::uint8_t(0xB0 | channel), controller);
    return messages;
}

} // namespace devices
