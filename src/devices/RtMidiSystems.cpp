/*
 * Judges which MIDI systems can be used by device access or a JACK server, and the program's own
 * ports by name alone.
 */
#include "devices/RtMidiSystems.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace devices {

bool MidiSystemPresent(RtMidi::Api api)
{
    if (api == RtMidi::LINUX_ALSA)
        return access("/dev/snd/seq", R_OK | W_OK) == 0;
    return TJackLife::Now().has_value();
}

bool OwnPort(const std::string& name)
{
    // Without a colon, find gives npos and the whole name counts as the client.
    const std::string_view client = std::string_view(name).substr(0, name.find(':'));
    if (!client.starts_with(RtMidiClientName))
        return false;
    const std::string_view number = client.substr(std::string_view(RtMidiClientName).size());
    // "MIDI-Korvanel-02:in" leaves "-02", which matches; a lone "-" or "-2b" does not.
    return number.empty()
        || (number.size() > 1 && number[0] == '-'
            && std::all_of(number.begin() + 1, number.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }));
}

void IgnoreError(RtMidiError::Type, const std::string&, void*) {}

std::optional<TJackLife> JackLifeFor(RtMidi::Api api)
{
    return api == RtMidi::UNIX_JACK ? TJackLife::Now() : std::nullopt;
}

} // namespace devices
