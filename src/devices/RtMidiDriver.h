#pragma once

// Devices 1 to n: the system's MIDI output ports through RtMidi, on the ALSA sequencer
// where it exists, else on JACK.

#include "devices/MidiOutDriver.h"

#include <memory>

namespace devices {

std::unique_ptr<TMidiOutDriver> CreateRtMidiDriver();
// The ports of JACK alone, for a test that runs its own JACK server.
std::unique_ptr<TMidiOutDriver> CreateJackMidiDriver();

} // namespace devices
