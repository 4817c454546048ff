#pragma once

// Which sources hold each key down, the song and a MIDI keyboard: a key stays lit while
// either holds it, and ending the song's notes leaves the player's alone.

#include "keyboard/PianoKeyboard.h"

#include <array>
#include <cstdint>

enum class TNoteSource { Song, Input };

class TKeyLighting {
public:
    TKeyLighting(TPianoKeyboard& shown, TPianoColor lit) : keyboard(shown), colour(lit) {}

    // A note-on (with a velocity above 0) or note-off of the source lights or releases its
    // key; mono mode on (controller 126) ends every note of the source; anything else is
    // left alone.
    void Show(TNoteSource source, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    // Every key the source holds is released.
    void ReleaseAll(TNoteSource source);

private:
    void Hold(TNoteSource source, std::uint8_t note, bool down);

    TPianoKeyboard& keyboard; // borrowed
    TPianoColor colour;
    std::array<std::array<bool, 2>, 128> held {}; // by note, by source
};
