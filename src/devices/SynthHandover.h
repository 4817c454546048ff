#pragma once

#include "devices/Synthesizer.h"

#include <atomic>

namespace devices {

// A synthesizer with another SoundFont taking over from the one that played: at its first
// use it takes every channel as the previous one has it then, and plays all that follows;
// what the previous one sounds plays on to its end, and it is sent only what ends sound
// (note-offs, the pedals let go, sounds and notes off, a reset). Both borrowed.
class TSynthHandover : public TSynthesizer {
public:
    TSynthHandover(TFluidSynth& playing, TFluidSynth& takingOver) : previous(playing), next(takingOver) {}

    void SendShort(std::uint32_t message) noexcept override;
    bool SendSysex(const std::uint8_t* data, std::size_t size) override;
    void Reset() noexcept override;
    void SetGain(float gain) noexcept override;
    void SetEffects(const TSoundEffects& effects) noexcept override;
    void Render(float* left, float* right, int frames) noexcept override;
    void FollowRate(int sampleRate) noexcept override;

private:
    // The first caller takes the channels over; a message waits for that to end, so that
    // what it changes is not undone by what is copied. Rendering need not: the new one has
    // nothing to sound until then.
    void TakeOver(bool waitForIt) noexcept;
    enum TTaking { NotTaken, Taking, Taken };

    static constexpr int ScratchFrames = 64;

    TFluidSynth& previous;
    TFluidSynth& next;
    std::atomic<TTaking> taking {NotTaken};
    float scratchLeft[ScratchFrames] = {}; // the rendering thread's
    float scratchRight[ScratchFrames] = {};
};

} // namespace devices
