#pragma once

// Where each key of a range stands across a given width, for every widget that must sit
// above or on the keys: the falling notes and the practice keyboard share this one layout.

#include <QString>

#include <vector>

// MIDI key numbers, both ends shown.
struct TKeyRange {
    int Lowest = 36;  // C2
    int Highest = 96; // C7
    bool operator==(const TKeyRange&) const = default;
};

// Where a key stands across the width, in pixels from the left edge.
struct TKeyPlace {
    double X = 0;
    double Width = 0;
    bool Black = false;
};

// A black key's length as a share of a white key's, as the main window's keys have it.
constexpr double BlackKeyLength = 73.0 / 104.0;

bool IsBlackKey(int key);

// The range with both ends within the MIDI keys 0 to 127.
TKeyRange ClampedRange(TKeyRange range);

// C2 to C7, widened by whole octaves (to C, within 0..127) as far as the keys need.
TKeyRange KeyRangeCovering(int lowestKey, int highestKey);

// The place of every key of the range (clamped), index key - Lowest: white keys tile the
// width, black keys stand between them as on the main window's keyboard.
std::vector<TKeyPlace> KeyGeometry(TKeyRange range, double widthPx);

// "C4" for key 60, "F#5" for key 78.
QString NoteName(int key);
