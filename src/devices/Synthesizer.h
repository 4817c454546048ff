#pragma once

// The synthesizer behind device 0: General MIDI rendered into memory.

#include <cstddef>
#include <cstdint>
#include <string>

struct _fluid_hashtable_t;
struct _fluid_synth_t;

namespace devices {

// Reverb and chorus in FluidSynth's own measures; made, a synthesizer has FluidSynth's defaults.
struct TSoundEffects {
    bool Reverb = true;
    double ReverbLevel = 0.9; // 0 to 1
    double RoomSize = 0.2;    // 0 to 1
    bool Chorus = true;
    double ChorusLevel = 2.0; // 0 to 10
    bool operator==(const TSoundEffects&) const = default;
};

// Every call may come from any thread; the audio thread renders while others send.
class TSynthesizer {
public:
    virtual ~TSynthesizer() = default;
    // A packed short message (status in the low byte). Allocates nothing.
    virtual void SendShort(std::uint32_t message) noexcept = 0;
    // A whole system-exclusive message, from F0 to F7; false when refused.
    virtual bool SendSysex(const std::uint8_t* data, std::size_t size) = 0;
    // Ends every sound at once and puts every channel back as it was at power-on.
    virtual void Reset() noexcept = 0;
    virtual void SetGain(float gain) noexcept = 0;
    virtual void SetEffects(const TSoundEffects&) noexcept {}
    // Renders frames of stereo audio.
    virtual void Render(float* left, float* right, int frames) noexcept = 0;
    // From now on renders at sampleRate frames a second (a stream at another rate took it
    // over); the thread that renders, between two renders.
    virtual void FollowRate(int) noexcept {}
};

// FluidSynth with one SoundFont loaded and no audio output of its own.
class TFluidSynth : public TSynthesizer {
public:
    static constexpr int SampleRate = 44100; // where the sound server leaves the rate to us
    // A sound server's own rate is taken within these: FluidSynth renders up to 96 kHz.
    static constexpr int LowestRate = 22050;
    static constexpr int HighestRate = 96000;

    // Renders at sampleRate frames a second, its voices on that many threads. Throws
    // std::runtime_error naming the file and FluidSynth's reason when the SoundFont cannot
    // be loaded. Synthesizers of one process that load the same file share its samples.
    explicit TFluidSynth(const std::string& soundFont, int sampleRate = SampleRate, int threads = 1);
    ~TFluidSynth() override;
    TFluidSynth(const TFluidSynth&) = delete;
    TFluidSynth& operator=(const TFluidSynth&) = delete;

    void SendShort(std::uint32_t message) noexcept override;
    bool SendSysex(const std::uint8_t* data, std::size_t size) override;
    void Reset() noexcept override;
    void SetGain(float gain) noexcept override;
    void SetEffects(const TSoundEffects& effects) noexcept override;
    void Render(float* left, float* right, int frames) noexcept override;
    // What sounds goes silent when the rate changes.
    void FollowRate(int sampleRate) noexcept override;
    // Silences every voice at once; the channels keep their programs and controllers.
    void AllSoundOff() noexcept;
    // Voices still sounding, release tails included (reverb aside).
    int ActiveVoices() const noexcept;
    // Every channel as the other has it now: program and bank, controllers (but data
    // entry and channel modes), pitch bend and its range.
    void TakeChannelsOf(const TFluidSynth& other) noexcept;

private:
    _fluid_hashtable_t* settings = nullptr; // owned
    _fluid_synth_t* synth = nullptr;        // owned
    int rate = 0; // the rendering thread's, once made
};

} // namespace devices
