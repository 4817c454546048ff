#include "application/KeyLighting.h"

void TKeyLighting::Show(TNoteSource source, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    switch (status & 0xF0) {
    case 0x80: Hold(source, data1, false); break;
    case 0x90: Hold(source, data1, data2 > 0); break;
    case 0xB0:
        if (data1 == 126) // mono mode on: every note ends
            ReleaseAll(source);
        break;
    default: break;
    }
}

void TKeyLighting::ReleaseAll(TNoteSource source)
{
    for (std::uint8_t note = 0; note < 128; ++note)
        Hold(source, note, false);
}

void TKeyLighting::Hold(TNoteSource source, std::uint8_t note, bool down)
{
    auto& holders = held[note & 0x7F];
    const bool wasLit = holders[0] || holders[1];
    holders[static_cast<std::size_t>(source)] = down;
    const bool lit = holders[0] || holders[1];
    if (lit != wasLit || (down && lit))
        keyboard.ShowMidiEvent(lit ? 0x90 : 0x80, note, lit ? 127 : 0, colour);
}
