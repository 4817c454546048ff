#include "devices/RtMidiSystems.h"

#include <unistd.h>

namespace devices {

bool MidiSystemPresent(RtMidi::Api api)
{
    if (api == RtMidi::LINUX_ALSA)
        return access("/dev/snd/seq", R_OK | W_OK) == 0;
    return TJackLife::Now().has_value();
}

std::optional<TJackLife> JackLifeFor(RtMidi::Api api)
{
    return api == RtMidi::UNIX_JACK ? TJackLife::Now() : std::nullopt;
}

} // namespace devices
