#pragma once

// The system's MIDI input ports through RtMidi: the ALSA sequencer's where the machine has
// one, JACK's where a server runs.

#include "devices/JackLife.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class RtMidiIn;

namespace devices {

// The ports there are now, by name.
std::vector<std::string> MidiInputNames();

// One open input port. Every channel message it receives goes to the handler on RtMidi's
// own thread, as a packed short message (status in the low byte); system messages (clock,
// active sensing, system exclusive) are left out.
class TMidiInput {
public:
    using THandler = std::function<void(std::uint32_t message)>;

    // Throws std::runtime_error naming the port where it is not there or will not open.
    TMidiInput(const std::string& portName, THandler onMessage);
    ~TMidiInput();
    TMidiInput(const TMidiInput&) = delete;
    TMidiInput& operator=(const TMidiInput&) = delete;

    const std::string& PortName() const { return name; }
    // False once the port has gone from the system.
    bool Present() const;

private:
    static void Receive(double, std::vector<unsigned char>* message, void* self);

    std::string name;
    THandler handler;
    std::unique_ptr<RtMidiIn> in;
    std::optional<TJackLife> jackLife; // where the port is JACK's
};

} // namespace devices
