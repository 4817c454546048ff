#pragma once

// What a MIDI keyboard holds: the notes it has not ended and the channels whose sustain
// pedal is down. A keyboard that goes away sends no more note-offs, so what it held must
// be ended for it.

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

class THeldNotes {
public:
    // One channel message as the keyboard sent it.
    void Track(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    // The packed short messages (status in the low byte) that end all that is held, which
    // is then forgotten.
    std::vector<std::uint32_t> Release();

private:
    std::array<std::bitset<128>, 16> notes; // by channel, by note
    std::bitset<16> pedal;                  // by channel
};
