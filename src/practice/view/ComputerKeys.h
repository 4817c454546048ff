#pragma once

// The computer's keyboard as a piano: two rows of letter keys (with the row above each for
// the black keys) play two octaves, found by the keys' physical places, so any layout works.

#include <QKeyEvent>

#include <functional>
#include <map>
#include <optional>

// Native scan codes are X keyboard codes (evdev codes + 8), as Qt gives them on X11 and Wayland.
// The lower octave lies on Z X C V B N M (white) with S D G H J (black), the upper one on
// Q W E R T Y U (white) with 2 3 5 6 7 (black); each row runs on into the next octave's
// first notes. The key the octave base names is the lower row's C.
std::optional<int> KeyFor(quint32 nativeScanCode, int octaveBase);

// Page Down shifts an octave down (-1), Page Up up (+1).
std::optional<int> OctaveShiftFor(quint32 nativeScanCode);

// A key played from the computer's keyboard: down with the velocity, or up with 0.
using TOnComputerKey = std::function<void(int key, bool down, int velocity)>;

class TComputerKeys {
public:
    // C3: the rows play C3 to G5.
    int OctaveBase() const { return octaveBase; }
    void SetOctaveBase(int value);
    int Velocity() const { return velocity; }
    void SetVelocity(int value) { velocity = value; }
    const TOnComputerKey& OnKey() const { return onKey; }
    void SetOnKey(TOnComputerKey handler) { onKey = std::move(handler); }

    // True when the event was a piano key or an octave key (taken, auto-repeats included).
    bool KeyPress(const QKeyEvent& event);
    bool KeyRelease(const QKeyEvent& event);
    // Ends every held key, as when the window loses the focus.
    void ReleaseAll();

private:
    int octaveBase = 48;
    int velocity = 100;
    std::map<quint32, int> held; // by scan code: the key its press began
    TOnComputerKey onKey;
};
