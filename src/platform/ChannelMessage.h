#pragma once

// A channel message as the MIDI output functions take it, packed in one word (status in
// the low byte, then the two data bytes), and the controllers that end what sounds.

#include <array>
#include <cstdint>

namespace platform {

constexpr std::uint8_t SustainPedal = 64;
// The channel mode messages start at AllSoundOff; from AllNotesOff on, each of them also
// ends every note of its channel.
constexpr std::uint8_t AllSoundOff = 120;
constexpr std::uint8_t ResetAllControllers = 121;
constexpr std::uint8_t AllNotesOff = 123;
constexpr std::uint8_t MonoModeOn = 126;

constexpr std::uint32_t PackShortMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2 = 0)
{
    return std::uint32_t {status} | std::uint32_t {data1} << 8 | std::uint32_t {data2} << 16;
}

// Status, data 1 and data 2 of a packed message.
constexpr std::array<std::uint8_t, 3> UnpackShortMessage(std::uint32_t message)
{
    return {std::uint8_t(message), std::uint8_t(message >> 8), std::uint8_t(message >> 16)};
}

// Whether a message switches its channel to mono mode, which ends every note on it: what
// a keyboard's picture follows (it shows notes, not what a pedal or a release holds on).
constexpr bool TurnsMonoOn(std::uint8_t status, std::uint8_t data1)
{
    return (status & 0xF0) == 0xB0 && data1 == MonoModeOn;
}

} // namespace platform
