#pragma once

// What the RtMidi back ends share: the client name, and which MIDI systems are there.

#include <rtmidi/RtMidi.h>

namespace devices {

constexpr const char* RtMidiClientName = "MIDI-Korvanel";

// Whether the system runs here. RtMidi prints its complaints when a system is missing,
// before a callback can be set: ask first.
bool MidiSystemPresent(RtMidi::Api api);

} // namespace devices
