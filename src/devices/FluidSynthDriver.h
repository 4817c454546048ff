#pragma once

// Device 0: the built-in General MIDI synthesizer, FluidSynth playing through the
// system's sound server.

#include "devices/MidiOutDriver.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct _fluid_hashtable_t;
struct _fluid_synth_t;

namespace devices {

// The first General MIDI SoundFont in the standard places, or "" when there is none.
std::string FindSoundFont();

// A synthesizer with a SoundFont loaded and no audio output of its own.
class TFluidSynth {
public:
    // Throws std::runtime_error when the SoundFont cannot be loaded.
    explicit TFluidSynth(const std::string& soundFont);
    ~TFluidSynth();
    TFluidSynth(const TFluidSynth&) = delete;
    TFluidSynth& operator=(const TFluidSynth&) = delete;

    // A packed short message (status in the low byte). Thread-safe, allocates nothing.
    void SendShort(std::uint32_t message) noexcept;
    // A whole system-exclusive message, from F0 to F7; false when the synthesizer refuses it.
    bool SendSysex(const std::uint8_t* data, std::size_t size);
    void AllSoundOff() noexcept;
    void SetGain(float gain) noexcept;
    // Renders frames of stereo audio at SampleRate into memory.
    void Render(float* left, float* right, int frames);

    static constexpr int SampleRate = 44100;
    _fluid_hashtable_t* Settings() const { return settings; }
    _fluid_synth_t* Synth() const { return synth; }

private:
    _fluid_hashtable_t* settings = nullptr; // owned
    _fluid_synth_t* synth = nullptr;        // owned
};

// Audio period of the built-in synthesizer: a note sent now sounds at the latest one
// buffer (periods x period) later at the sound server.
constexpr int SynthPeriodFrames = 512;
constexpr int SynthPeriods = 2;

std::unique_ptr<TMidiOutDriver> CreateFluidSynthDriver();

} // namespace devices
