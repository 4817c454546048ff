/*
 * Mirrors a keyboard's notes and pedals from its messages, then turns what is still down into the
 * messages that end it.
 */
#include "devices/HeldNotes.h"

#include "platform/ChannelMessage.h"

using namespace platform;

void THeldNotes::Track(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    const std::size_t channel = status & 0x0F;
    const std::size_t note = data1 & 0x7F;
    switch (status & 0xF0) {
    case 0x80: notes[channel].reset(note); break;
    // A note-on with velocity 0 counts as a note-off.
    case 0x90: notes[channel].set(note, data2 > 0); break;
    case 0xB0:
        // The mode messages leave the pedal bit alone, so Release still lifts that pedal.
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
            messages.push_back(PackShortMessage(std::uint8_t(0xB0 | channel), SustainPedal));
        // With the pedal already up, a note-off is not sustained; note 60 on channel index 2 gives
        // status 0x82.
        for (std::uint8_t note = 0; note < 128; ++note)
            if (notes[channel][note])
                messages.push_back(PackShortMessage(std::uint8_t(0x80 | channel), note));
    }
    *this = {};
    return messages;
}
