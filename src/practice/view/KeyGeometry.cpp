#include "practice/view/KeyGeometry.h"

#include <algorithm>
#include <array>

namespace {

// A key's left edge within its octave and its width, in twentieths of a white key: the
// offsets of the main window's first octave.
constexpr std::array<int, 12> OctaveOffset {0, 11, 20, 35, 40, 60, 71, 80, 93, 100, 115, 120};
constexpr int WhiteUnits = 20;
constexpr int BlackUnits = 14;
constexpr int OctaveUnits = 7 * WhiteUnits;

int Units(int key)
{
    return key / 12 * OctaveUnits + OctaveOffset[static_cast<std::size_t>(key % 12)];
}

int WidthUnits(int key)
{
    return IsBlackKey(key) ? BlackUnits : WhiteUnits;
}

} // namespace

bool IsBlackKey(int key)
{
    const int pitchClass = key % 12;
    return pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 || pitchClass == 10;
}

TKeyRange ClampedRange(TKeyRange range)
{
    return {std::clamp(range.Lowest, 0, 127), std::clamp(range.Highest, 0, 127)};
}

TKeyRange KeyRangeCovering(int lowestKey, int highestKey)
{
    const TKeyRange standard;
    const int lowest = std::clamp(std::min(lowestKey, standard.Lowest), 0, 127);
    const int highest = std::clamp(std::max(highestKey, standard.Highest), 0, 127);
    return {lowest - lowest % 12, std::min(127, (highest + 11) / 12 * 12)};
}

std::vector<TKeyPlace> KeyGeometry(TKeyRange wanted, double widthPx)
{
    const TKeyRange range = ClampedRange(wanted);
    std::vector<TKeyPlace> places;
    if (range.Highest < range.Lowest)
        return places;
    // A black key at either end is held by the white key beside it.
    const int origin = Units(IsBlackKey(range.Lowest) ? range.Lowest - 1 : range.Lowest);
    int end = origin;
    for (int key = range.Lowest; key <= range.Highest; ++key)
        end = std::max(end, Units(key) + WidthUnits(key));
    const double unit = widthPx / (end - origin);
    places.reserve(static_cast<std::size_t>(range.Highest - range.Lowest + 1));
    for (int key = range.Lowest; key <= range.Highest; ++key)
        places.push_back({(Units(key) - origin) * unit, WidthUnits(key) * unit, IsBlackKey(key)});
    return places;
}

QString NoteName(int key)
{
    // Made once: the falling notes ask for names every frame.
    static const std::array<QString, 128> names = [] {
        static const std::array<const char*, 12> pitches {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
        std::array<QString, 128> all;
        for (int k = 0; k < 128; ++k)
            all[static_cast<std::size_t>(k)] = QString("%1%2").arg(pitches[static_cast<std::size_t>(k % 12)]).arg(k / 12 - 1);
        return all;
    }();
    return key >= 0 && key < 128 ? names[static_cast<std::size_t>(key)] : QString();
}
