#pragma once

namespace devices {

// Readies the sound libraries for the MIDI drivers: they print nothing (failures reach
// the caller as result codes), and a JACK client never starts a server of its own, which
// can hang for seconds. Cheap to call again.
void PrepareAudioLibraries();

} // namespace devices
