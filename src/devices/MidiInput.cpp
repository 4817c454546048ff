#include "devices/MidiInput.h"

#include "devices/AudioLibraries.h"
#include "devices/RtMidiSystems.h"

#include <algorithm>
#include <stdexcept>

namespace devices {

namespace {

constexpr RtMidi::Api Systems[] {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK};

void IgnoreError(RtMidiError::Type, const std::string&, void*) {}

// An input of the system, quiet where a port vanishes under it; none without the system.
std::unique_ptr<RtMidiIn> MakeInput(RtMidi::Api api)
{
    if (!MidiSystemPresent(api))
        return nullptr;
    try {
        auto input = std::make_unique<RtMidiIn>(api, RtMidiClientName);
        input->setErrorCallback(IgnoreError);
        return input;
    } catch (const RtMidiError&) {
        return nullptr;
    }
}

bool HasPort(RtMidiIn& input, const std::string& name, unsigned& index)
{
    for (unsigned i = 0; i < input.getPortCount(); ++i)
        if (input.getPortName(i) == name) {
            index = i;
            return true;
        }
    return false;
}

} // namespace

std::vector<std::string> MidiInputNames()
{
    PrepareAudioLibraries();
    std::vector<std::string> names;
    for (const RtMidi::Api api : Systems)
        if (const auto input = MakeInput(api))
            for (unsigned i = 0; i < input->getPortCount(); ++i)
                names.push_back(input->getPortName(i));
    return names;
}

TMidiInput::TMidiInput(const std::string& portName, THandler onMessage) : name(portName), handler(std::move(onMessage))
{
    PrepareAudioLibraries();
    for (const RtMidi::Api api : Systems) {
        unsigned index = 0;
        const std::optional<TJackLife> life = JackLifeFor(api); // before its client opens
        auto input = MakeInput(api);
        if (!input || !HasPort(*input, name, index))
            continue;
        input->ignoreTypes(true, true, true); // system exclusive, timing, active sensing
        input->setCallback(Receive, this);
        input->openPort(index, "in");
        if (!input->isPortOpen())
            break;
        in = std::move(input);
        jackLife = life;
        return;
    }
    throw std::runtime_error("The MIDI input " + name + " could not be opened.");
}

TMidiInput::~TMidiInput()
{
    LetGo(in, jackLife); // the port closes first: no callback runs past here
}

// Asked of the system afresh: the open input's own thread is busy receiving. A JACK
// server that has gone takes its ports along, though a client of it still lists them.
bool TMidiInput::Present() const
{
    if (jackLife && jackLife->Ended())
        return false;
    const std::vector<std::string> names = MidiInputNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// RtMidi's thread.
void TMidiInput::Receive(double, std::vector<unsigned char>* message, void* self)
{
    if (!message || message->empty() || (*message)[0] < 0x80 || (*message)[0] >= 0xF0)
        return;
    std::uint32_t packed = (*message)[0];
    for (std::size_t i = 1; i < message->size() && i < 3; ++i)
        packed |= std::uint32_t {(*message)[i]} << (8 * i);
    static_cast<TMidiInput*>(self)->handler(packed);
}

} // namespace devices
