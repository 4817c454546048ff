#pragma once

// The system's MIDI input ports, for the layers above: this one is their way to the devices.

#include "devices/MidiInput.h"

using TMidiInput = devices::TMidiInput;

// The ports there are now, by name, but the program's own.
inline std::vector<std::string> MidiInputNames()
{
    return devices::MidiInputNames();
}
