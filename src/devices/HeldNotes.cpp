#include "devices/HeldNotes.h"

namespace {

constexpr std::uint8_t SustainPedal = 64;
constexpr std::uint8_t AllSoundOff = 120;
constexpr std::uint8_t ResetAllControllers = 121;
constexpr std::uint8_t AllNotesOff = 123;

std::uint32_t Pack(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    return status | std::uint32_t {data1} << 8 | std::uint32_t {data2} << 16;
}

} // namespace

void THeldNotes::Track(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    const std::size_t channel = status & 0x0F;
    const std::size_t note = data1 & 0x7F;
    switch (status & 0xF0) {
    case 0x80: notes[channel].reset(note); break;
    case 0x90: notes[channel].set(note, data2 > 0); break;
    case 0xB0:
        if (data1 == SustainPedal)
            pedal.set(channel, data2 >= 64);
        else if (data1 == ResetAllControllers)
            pedal.reset(channel);
        else if (data1 == AllSoundOff || data1 >= AllNotesOff) // the mode messages end notes too
            notes[channel].reset();
        break;
    default: break;
    }
}

std::vector<std::uint32_t> THeldNotes::Release()
{
    std::vector<std::uint32_t> messages;
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
        if (pedal[channel])
            messages.push_back(Pack(0xB0 | channel, SustainPedal, 0));
        for (std::uint8_t note = 0; note < 128; ++note)
            if (notes[channel][note])
                messages.push_back(Pack(0x80 | channel, note, 0));
    }
    *this = {};
    return messages;
}
