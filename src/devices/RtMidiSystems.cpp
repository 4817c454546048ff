#include "devices/RtMidiSystems.h"

#include "devices/JackLife.h"

#include <unistd.h>

namespace devices {

bool MidiSystemPresent(RtMidi::Api api)
{
    if (api == RtMidi::LINUX_ALSA)
        return access("/dev/snd/seq", R_OK | W_OK) == 0;
    return TJackLife::Now().has_value();
}

} // namespace devices
