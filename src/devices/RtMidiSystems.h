#pragma once

// What the RtMidi back ends share: the client name, which MIDI systems are there, and an
// error callback that keeps a client quiet.

#include "devices/JackLife.h"

#include <rtmidi/RtMidi.h>

#include <optional>
#include <string>

namespace devices {

constexpr const char* RtMidiClientName = "MIDI-Korvanel";

// Whether the system runs here. RtMidi prints its complaints when a system is missing,
// before a callback can be set: ask first.
bool MidiSystemPresent(RtMidi::Api api);

// Whether a port, by the name RtMidi gives it, is one of the program's own: its client
// carries the program's name, on JACK with the number JACK adds to tell clients apart
// ("MIDI-Korvanel-02:in"). Offered to itself, a port of ours would make a loop.
bool OwnPort(const std::string& name);

// An error callback for a client whose failures show otherwise (a port that vanishes
// under it reads as none): RtMidi neither throws nor prints where one is set.
void IgnoreError(RtMidiError::Type, const std::string&, void*);

// The life of the JACK server a client of the system is about to open on; none on ALSA.
std::optional<TJackLife> JackLifeFor(RtMidi::Api api);

} // namespace devices
