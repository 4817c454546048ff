#pragma once

#include <string>

namespace devices {

// Readies the sound libraries for the MIDI drivers, once for the process: they print
// nothing (failures reach the caller as result codes), and a JACK client never starts a
// server of its own, which can hang for seconds.
void PrepareAudioLibraries();

// Collects FluidSynth's error messages on this thread while it lives; elsewhere they are
// dropped.
class TFluidSynthErrors {
public:
    TFluidSynthErrors();
    ~TFluidSynthErrors();
    TFluidSynthErrors(const TFluidSynthErrors&) = delete;
    TFluidSynthErrors& operator=(const TFluidSynthErrors&) = delete;
    const std::string& Text() const { return text; }

private:
    std::string text;
};

} // namespace devices
