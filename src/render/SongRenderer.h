#pragma once

// A song written as sound: a synthesizer of its own plays it by its tempo map, faster than
// real time, into a WAV, FLAC or Ogg Vorbis file.

#include "devices/FluidSynthDriver.h"
#include "devices/Synthesizer.h"
#include "player/ChannelRules.h"
#include "render/AudioFile.h"

#include <atomic>
#include <functional>
#include <string>

namespace render {

struct TRenderOptions {
    std::string SoundFont;   // as device 0 loads it; "" for the system's General MIDI SoundFont
    double TempoFactor = 1.0; // song time against the file's time, as the player runs it
    float Gain = devices::SynthFullVolumeGain; // as device 0 plays
    TSampleFormat Format = TSampleFormat::Pcm16;
    TChannelRules Rules; // the channels muted, soloed and transposed, as the song plays now
    devices::TSoundEffects Effects; // reverb and chorus, as device 0 plays
    // The synthesizer renders its voices on this many threads: all cores pay where
    // nothing else plays, one leaves the live sound its own.
    int Threads = 1;
};

constexpr int RenderRate = 44100;
constexpr int RenderBlockFrames = 64; // each event starts in the block its exact time is nearest
constexpr double LongestTailSeconds = 10;

// Renders the song file into the target: every channel message of the song in the block
// of its time on the tempo map, then on until every voice and the reverb have died away
// (at most LongestTailSeconds past the last event). progress gets the share done, from 0
// to 1, every few hundred milliseconds of sound. Gives false, and leaves nothing, once
// cancel is set. Throws ERenderError saying what failed (the song, the SoundFont, the
// file); a failed render leaves no file behind, and an existing target as it was.
bool RenderSong(const std::string& songFile, const std::string& target, const TRenderOptions& options,
    const std::function<void(double)>& progress, const std::atomic<bool>& cancel);

} // namespace render
