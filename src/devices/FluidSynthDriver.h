#pragma once

// Device 0: the built-in General MIDI synthesizer, FluidSynth playing through the
// system's sound server.

#include "devices/MidiOutDriver.h"
#include "devices/Synthesizer.h"

#include <memory>
#include <string>

namespace devices {

// The first General MIDI SoundFont in the standard places, or "" when there is none.
std::string FindSoundFont();

// The SoundFont that drivers made from now on load; "" (the default) is FindSoundFont's.
void SetSoundFontFile(std::string path);
// The SoundFont that a driver made now loads; once a driver has loaded another in its
// place, that one.
std::string SoundFontFile();

// Reverb and chorus of the synthesizers made from now on (FluidSynth's defaults at first).
void SetSoundEffects(const TSoundEffects& effects);
TSoundEffects SoundEffects();

// The synthesizer's gain at full device volume: FluidSynth's own default, as loud as its
// player; the peaks of loud songs above it are limited.
constexpr float SynthFullVolumeGain = 0.2f;

// The stream through ALSA or JACK, where there is no PulseAudio: a note sent now sounds
// at the latest one buffer (periods x period) later.
constexpr int SynthPeriodFrames = 512;
constexpr int SynthPeriods = 2;
// Each message with a moment sounds at that moment plus this delay: enough for the
// player's pass to come (10 ms, and its rounding) and for the GUI thread to wake, plus a
// period for the audio thread to take it.
constexpr int SynthScheduleDelayMs = 30;
// On a sound server the song plays on a stream that holds this much, so that a late
// wake-up of this machine or a cycle the server misses is no gap in it.
constexpr int SongBufferMs = 150;

// The first opening starts loading the SoundFont on a thread of its own, and the audio
// stream on another, which it waits for briefly: a sound server that hangs holds up no
// opening. The driver keeps both for its whole life; a stream whose server has gone, or that
// found none, is started anew at the next opening. Until the stream has started the open
// device is silent and reports MIDIERR_STILLLOADING, and MIDIERR_NOAUDIO where it found no
// server or still waits for one after seconds. What is sent live (SendLive)
// sounds at once, ahead of the song's messages and, on a sound server, on a synthesizer
// of its own. Closing the device drops what
// waits to sound and resets the synthesizer; the stream plays silence until the next
// opening. Until the load is done the open device is silent and reports
// MIDIERR_STILLLOADING as its state.
std::unique_ptr<TMidiOutDriver> CreateFluidSynthDriver();

} // namespace devices
