#include "practice/view/ComputerKeys.h"

#include <array>
#include <utility>

namespace {

// evdev codes of the keys and their semitones above the octave base.
constexpr std::array<std::pair<quint32, int>, 37> PianoRows {{
    // Z row and the home row above it.
    {44, 0}, {31, 1}, {45, 2}, {32, 3}, {46, 4}, {47, 5}, {34, 6}, {48, 7}, {35, 8}, {49, 9}, {36, 10}, {50, 11},
    {51, 12}, {38, 13}, {52, 14}, {39, 15}, {53, 16},
    // Q row and the digit row above it.
    {16, 12}, {3, 13}, {17, 14}, {4, 15}, {18, 16}, {19, 17}, {6, 18}, {20, 19}, {7, 20}, {21, 21}, {8, 22},
    {22, 23}, {23, 24}, {10, 25}, {24, 26}, {11, 27}, {25, 28}, {26, 29}, {13, 30}, {27, 31},
}};
constexpr quint32 EvdevOffset = 8;
constexpr quint32 PageUp = 104;
constexpr quint32 PageDown = 109;
constexpr int HighestOffset = 31;

} // namespace

std::optional<int> KeyFor(quint32 nativeScanCode, int octaveBase)
{
    for (const auto& [code, offset] : PianoRows)
        if (code + EvdevOffset == nativeScanCode && octaveBase + offset >= 0 && octaveBase + offset <= 127)
            return octaveBase + offset;
    return std::nullopt;
}

std::optional<int> OctaveShiftFor(quint32 nativeScanCode)
{
    if (nativeScanCode == PageUp + EvdevOffset)
        return 1;
    if (nativeScanCode == PageDown + EvdevOffset)
        return -1;
    return std::nullopt;
}

void TComputerKeys::SetOctaveBase(int value)
{
    // Every key of the rows stays a MIDI key.
    if (value >= 0 && value + HighestOffset <= 127)
        octaveBase = value;
}

bool TComputerKeys::KeyPress(const QKeyEvent& event)
{
    // Ctrl and Alt with a key are the window's shortcuts.
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return false;
    const quint32 code = event.nativeScanCode();
    if (const auto shift = OctaveShiftFor(code)) {
        if (!event.isAutoRepeat())
            SetOctaveBase(octaveBase + 12 * *shift);
        return true;
    }
    const auto key = KeyFor(code, octaveBase);
    if (!key)
        return false;
    if (event.isAutoRepeat() || held.contains(code))
        return true;
    held[code] = *key;
    if (onKey)
        onKey(*key, true, velocity);
    return true;
}

bool TComputerKeys::KeyRelease(const QKeyEvent& event)
{
    const quint32 code = event.nativeScanCode();
    if (OctaveShiftFor(code))
        return true;
    if (event.isAutoRepeat())
        return KeyFor(code, octaveBase).has_value() || held.contains(code);
    // The key its press began, whatever octave the rows play now.
    const auto begun = held.extract(code);
    if (!begun)
        return false;
    if (onKey)
        onKey(begun.mapped(), false, 0);
    return true;
}

void TComputerKeys::ReleaseAll()
{
    for (const auto& [code, key] : std::exchange(held, {}))
        if (onKey)
            onKey(key, false, 0);
}
