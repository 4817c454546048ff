#include "devices/RtMidiSystems.h"

#include <jack/jack.h>
#include <unistd.h>

namespace devices {

bool MidiSystemPresent(RtMidi::Api api)
{
    if (api == RtMidi::LINUX_ALSA)
        return access("/dev/snd/seq", R_OK | W_OK) == 0;
    jack_status_t status {};
    jack_client_t* client = jack_client_open("MIDI-Korvanel-probe", JackNoStartServer, &status);
    if (!client)
        return false;
    jack_client_close(client);
    return true;
}

} // namespace devices
