#pragma once

// Which sources hold each key down, the song and a MIDI keyboard: a key stays lit while
// either holds it, and ending the song's notes leaves the player's alone. A song's keys
// can wait for the moment their notes are heard.

#include "keyboard/PianoKeyboard.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>

enum class TNoteSource { Song, Input };

class TKeyLighting : public QObject {
public:
    TKeyLighting(TPianoKeyboard& shown, TPianoColor lit);

    // A note-on (with a velocity above 0) or note-off of the source lights or releases its
    // key; mono mode on (controller 126) ends every note of the source; anything else is
    // left alone.
    void Show(TNoteSource source, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    // The same once the steady clock reaches when; in the order given.
    void ShowAt(std::chrono::steady_clock::time_point when, TNoteSource source, std::uint8_t status, std::uint8_t data1,
        std::uint8_t data2);
    // Every key the source holds is released, and what waits for it is dropped.
    void ReleaseAll(TNoteSource source);

private:
    struct TPending {
        std::chrono::steady_clock::time_point When;
        TNoteSource Source;
        std::uint8_t Status, Data1, Data2;
    };

    void Hold(TNoteSource source, std::uint8_t note, bool down);
    void ShowDue();
    void Arm();

    TPianoKeyboard& keyboard; // borrowed
    TPianoColor colour;
    std::array<std::array<bool, 2>, 128> held {}; // by note, by source
    std::deque<TPending> pending;                 // by when
    QTimer due;                                   // fires when the first pending is
};
