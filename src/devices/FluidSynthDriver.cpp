#include "devices/FluidSynthDriver.h"

#include "devices/AudioLibraries.h"
#include "devices/MessageQueue.h"
#include "devices/MidiOut.h"

#include <fluidsynth.h>

#include <array>
#include <filesystem>
#include <mutex>
#include <stdexcept>

namespace devices {

namespace {

constexpr float FullVolumeGain = 0.5f;

// The synthesizer with an audio driver playing it. Messages wait in a queue for the
// audio thread, which plays them at the start of its next period: sending costs the GUI
// thread a few nanoseconds instead of a voice start, and lands as early as before.
// While the port lives, the driver's "current" pointer names it for volume changes.
class TSynthPort : public TMidiOutPort {
public:
    TSynthPort(std::unique_ptr<TFluidSynth> playing, TSynthPort*& currentPort)
        : synth(std::move(playing)), current(currentPort)
    {
        current = this;
    }
    ~TSynthPort() override
    {
        if (current == this)
            current = nullptr;
        synth->AllSoundOff(); // no note may hang on into the next opening
        delete_fluid_audio_driver(audio);
    }

    // Tries the sound servers in turn; false when none takes the synthesizer.
    bool StartAudio()
    {
        fluid_settings_t* settings = synth->Settings();
        fluid_settings_setint(settings, "audio.period-size", SynthPeriodFrames);
        fluid_settings_setint(settings, "audio.periods", SynthPeriods);
        fluid_settings_setstr(settings, "audio.pulseaudio.media-role", "music");
        for (const char* driver : {"pulseaudio", "alsa", "jack"}) {
            fluid_settings_setstr(settings, "audio.driver", driver);
            if ((audio = new_fluid_audio_driver2(settings, RenderPeriod, this)))
                return true;
        }
        return false;
    }

    void SetGain(float gain) noexcept { synth->SetGain(gain); }

    void SendShort(std::uint32_t message) noexcept override
    {
        if (!queue.Push(message))
            synth->SendShort(message); // the queue is full: play it at once
    }

    // Plays at once, after what the queue holds has been played.
    std::uint32_t SendLong(const std::uint8_t* data, std::size_t size) override
    {
        const std::lock_guard lock(drainLock);
        queue.Drain([this](std::uint32_t message) { synth->SendShort(message); });
        return synth->SendSysex(data, size) ? MMSYSERR_NOERROR : MMSYSERR_INVALPARAM;
    }

private:
    // Audio thread: the buffers come zero-filled.
    static int RenderPeriod(void* data, int frames, int effectCount, float* effects[], int outputCount, float* outputs[])
    {
        auto* port = static_cast<TSynthPort*>(data);
        {
            // Taken here only against a system-exclusive send, which also drains.
            const std::lock_guard lock(port->drainLock);
            port->queue.Drain([port](std::uint32_t message) { port->synth->SendShort(message); });
        }
        return fluid_synth_process(port->synth->Synth(), frames, effectCount, effects, outputCount, outputs);
    }

    std::unique_ptr<TFluidSynth> synth;
    TMessageQueue queue;
    std::mutex drainLock; // one consumer of the queue at a time
    fluid_audio_driver_t* audio = nullptr; // owned
    TSynthPort*& current;
};

class TFluidSynthDriver : public TMidiOutDriver {
public:
    TFluidSynthDriver() { PrepareAudioLibraries(); }

    int DeviceCount() override { return 1; }
    std::string DeviceName(int) override { return "Korvanel GM Synthesizer"; }

    std::uint32_t Open(int, std::unique_ptr<TMidiOutPort>& port) override
    {
        const std::string soundFont = FindSoundFont();
        if (soundFont.empty())
            return MIDIERR_NOSOUNDFONT;
        std::unique_ptr<TFluidSynth> synth;
        try {
            synth = std::make_unique<TFluidSynth>(soundFont);
        } catch (const std::runtime_error&) {
            return MIDIERR_NOSOUNDFONT;
        }
        synth->SetGain(GainOf(volume));
        auto opened = std::make_unique<TSynthPort>(std::move(synth), current);
        if (!opened->StartAudio())
            return MIDIERR_NOAUDIO;
        port = std::move(opened);
        return MMSYSERR_NOERROR;
    }

    std::uint32_t GetVolume(int, std::uint32_t& value) override
    {
        value = volume;
        return MMSYSERR_NOERROR;
    }

    // The synthesizer's gain follows the left channel; it has no balance.
    std::uint32_t SetVolume(int, std::uint32_t value) override
    {
        volume = value;
        if (current)
            current->SetGain(GainOf(volume));
        return MMSYSERR_NOERROR;
    }

private:
    static float GainOf(std::uint32_t value) { return FullVolumeGain * float(value & 0xFFFF) / 65535.0f; }

    std::uint32_t volume = 0xFFFFFFFF;
    TSynthPort* current = nullptr; // the open synthesizer, borrowed
};

} // namespace

std::string FindSoundFont()
{
    static const std::array<const char*, 5> places {
        "/usr/share/sounds/sf2/default-GM.sf2",
        "/usr/share/sounds/sf3/default-GM.sf3",
        "/usr/share/sounds/sf2/FluidR3_GM.sf2",
        "/usr/share/sounds/sf2/TimGM6mb.sf2",
        "/usr/share/soundfonts/default.sf2",
    };
    for (const char* place : places) {
        std::error_code error;
        if (std::filesystem::is_regular_file(place, error))
            return place;
    }
    return {};
}

TFluidSynth::TFluidSynth(const std::string& soundFont)
    : settings(new_fluid_settings())
{
    fluid_settings_setnum(settings, "synth.sample-rate", SampleRate);
    synth = new_fluid_synth(settings);
    if (!synth || fluid_synth_sfload(synth, soundFont.c_str(), 1) == FLUID_FAILED) {
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
        throw std::runtime_error("Cannot load the SoundFont " + soundFont);
    }
}

TFluidSynth::~TFluidSynth()
{
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
}

void TFluidSynth::SendShort(std::uint32_t message) noexcept
{
    const int status = message & 0xFF;
    const int data1 = (message >> 8) & 0xFF;
    const int data2 = (message >> 16) & 0xFF;
    const int channel = status & 0x0F;
    switch (status & 0xF0) {
    case 0x80: fluid_synth_noteoff(synth, channel, data1); break;
    case 0x90: fluid_synth_noteon(synth, channel, data1, data2); break;
    case 0xA0: fluid_synth_key_pressure(synth, channel, data1, data2); break;
    case 0xB0: fluid_synth_cc(synth, channel, data1, data2); break;
    case 0xC0: fluid_synth_program_change(synth, channel, data1); break;
    case 0xD0: fluid_synth_channel_pressure(synth, channel, data1); break;
    case 0xE0: fluid_synth_pitch_bend(synth, channel, (data2 & 0x7F) << 7 | (data1 & 0x7F)); break;
    default:
        if (status == 0xFF)
            fluid_synth_system_reset(synth);
        break;
    }
}

bool TFluidSynth::SendSysex(const std::uint8_t* data, std::size_t size)
{
    // FluidSynth takes the message without its framing bytes.
    if (size >= 1 && data[0] == 0xF0) {
        ++data;
        --size;
    }
    if (size >= 1 && data[size - 1] == 0xF7)
        --size;
    return fluid_synth_sysex(synth, reinterpret_cast<const char*>(data), static_cast<int>(size), nullptr,
               nullptr, nullptr, 0)
        == FLUID_OK;
}

void TFluidSynth::AllSoundOff() noexcept
{
    fluid_synth_all_sounds_off(synth, -1);
}

void TFluidSynth::SetGain(float gain) noexcept
{
    fluid_synth_set_gain(synth, gain);
}

void TFluidSynth::Render(float* left, float* right, int frames)
{
    fluid_synth_write_float(synth, frames, left, 0, 1, right, 0, 1);
}

std::unique_ptr<TMidiOutDriver> CreateFluidSynthDriver()
{
    return std::make_unique<TFluidSynthDriver>();
}

} // namespace devices
