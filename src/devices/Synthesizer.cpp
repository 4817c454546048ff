/*
 * Turns packed MIDI messages into FluidSynth calls and renders the result into two float buffers.
 * The constructor checks the file, builds settings and synthesizer, then loads the font, so a
 * finished object has a font to play. Messages, gain and effects go straight to the one
 * synthesizer handle, while the stored sample rate belongs to the thread that renders. One
 * instance can also copy the channel state of another, which lets a handover carry on mid-song.
 */
#include "devices/Synthesizer.h"

#include "devices/AudioLibraries.h"
#include "platform/BinaryFile.h"
#include "platform/ChannelMessage.h"

#include <fluidsynth.h>

#include <algorithm>
#include <stdexcept>

namespace devices {

namespace {

[[noreturn]] void RefuseSoundFont(const std::string& soundFont, const std::string& reason)
{
    throw std::runtime_error("The SoundFont " + soundFont + " could not be loaded: " + reason);
}

// FluidSynth opens the file as it is given: a named pipe would hold it, waiting for a
// writer, forever. The song reader's own check refuses such a file at once.
void CheckSoundFontFile(const std::string& soundFont)
{
    // The file is opened only to learn whether it can be; a failure is turned into the same
    // std::runtime_error that a failed load gives.
    try {
        const platform::TBinaryFile file(soundFont);
    } catch (const platform::EInOutError& error) {
        RefuseSoundFont(soundFont, error.what());
    }
}

} // namespace

TFluidSynth::TFluidSynth(const std::string& soundFont, int sampleRate, int threads)
{
    // Comes before any allocation, so a refusal here leaves nothing to free.
    CheckSoundFontFile(soundFont);
    settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", sampleRate);
    fluid_settings_setint(settings, "synth.cpu-cores", threads);
    rate = sampleRate;
    synth = new_fluid_synth(settings);
    const TFluidSynthErrors errors; // FluidSynth says why a load failed only in its log
    if (!synth || fluid_synth_sfload(synth, soundFont.c_str(), 1) == FLUID_FAILED) {
        // A constructor that throws never gets its destructor run, so both handles are freed here,
        // the synthesizer before the settings it was made from.
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
        RefuseSoundFont(soundFont, errors.Text().empty() ? std::string("FluidSynth gave no reason") : errors.Text());
    }
}

TFluidSynth::~TFluidSynth()
{
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
}

void TFluidSynth::SendShort(std::uint32_t message) noexcept
{
    const auto [status, data1, data2] = platform::UnpackShortMessage(message);
    const int channel = status & 0x0F;
    switch (status & 0xF0) {
    case 0x80: fluid_synth_noteoff(synth, channel, data1); break;
    case 0x90: fluid_synth_noteon(synth, channel, data1, data2); break;
    case 0xA0: fluid_synth_key_pressure(synth, channel, data1, data2); break;
    case 0xB0: fluid_synth_cc(synth, channel, data1, data2); break;
    case 0xC0: fluid_synth_program_change(synth, channel, data1); break;
    case 0xD0: fluid_synth_channel_pressure(synth, channel, data1); break;
    // Two 7-bit halves make a 14-bit bend, the high half in data2: data1 = 0 and data2 = 64 give
    // 64 << 7 = 8192, the centre.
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
    // The size is tested again because the step above may have left nothing: a lone F0 is down to
    // 0 bytes here. F0 7E 7F 09 01 F7 goes on as 7E 7F 09 01.
    if (size >= 1 && data[size - 1] == 0xF7)
        --size;
    return fluid_synth_sysex(synth, reinterpret_cast<const char*>(data), static_cast<int>(size), nullptr,
               nullptr, nullptr, 0)
        == FLUID_OK;
}

void TFluidSynth::Reset() noexcept
{
    fluid_synth_all_sounds_off(synth, -1);
    fluid_synth_system_reset(synth);
}

void TFluidSynth::AllSoundOff() noexcept
{
    fluid_synth_all_sounds_off(synth, -1);
}

int TFluidSynth::ActiveVoices() const noexcept
{
    return fluid_synth_get_active_voice_count(synth);
}

void TFluidSynth::TakeChannelsOf(const TFluidSynth& other) noexcept
{
    const int channels = std::min(fluid_synth_count_midi_channels(synth), fluid_synth_count_midi_channels(other.synth));
    for (int channel = 0; channel < channels; ++channel) {
        // Stops before 120: the numbers from there on are channel mode messages, which act when
        // sent, such as 123 for all notes off.
        for (int controller = 0; controller < 120; ++controller) {
            // Data entry would change whichever parameter is selected; its values are taken below.
            if (controller == 6 || controller == 38 || controller == 96 || controller == 97)
                continue;
            int value = 0;
            if (fluid_synth_get_cc(other.synth, channel, controller, &value) == FLUID_OK)
                fluid_synth_cc(synth, channel, controller, value);
        }
        // The font number is read but not passed on, since it identifies a font within the other
        // synthesizer; bank and program select the preset from this one's own font.
        int font = 0, bank = 0, preset = 0;
        if (fluid_synth_get_program(other.synth, channel, &font, &bank, &preset) == FLUID_OK) {
            fluid_synth_bank_select(synth, channel, bank);
            fluid_synth_program_change(synth, channel, preset);
        }
        int value = 0;
        if (fluid_synth_get_pitch_wheel_sens(other.synth, channel, &value) == FLUID_OK)
            fluid_synth_pitch_wheel_sens(synth, channel, value);
        if (fluid_synth_get_pitch_bend(other.synth, channel, &value) == FLUID_OK)
            fluid_synth_pitch_bend(synth, channel, value);
    }
}

void TFluidSynth::SetGain(float gain) noexcept
{
    fluid_synth_set_gain(synth, gain);
}

void TFluidSynth::SetEffects(const TSoundEffects& effects) noexcept
{
    constexpr int AllGroups = -1;
    fluid_synth_reverb_on(synth, AllGroups, effects.Reverb);
    fluid_synth_set_reverb_group_level(synth, AllGroups, effects.ReverbLevel);
    fluid_synth_set_reverb_group_roomsize(synth, AllGroups, effects.RoomSize);
    fluid_synth_chorus_on(synth, AllGroups, effects.Chorus);
    fluid_synth_set_chorus_group_level(synth, AllGroups, effects.ChorusLevel);
}

void TFluidSynth::FollowRate(int sampleRate) noexcept
{
    // The feed calls this before every period it renders, so an unchanged rate must leave the
    // sounding voices alone.
    if (sampleRate == rate)
        return;
    rate = sampleRate;
    // Deprecated without a successor in FluidSynth 2.3; a synthesizer made anew would load
    // its SoundFont again.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    fluid_synth_set_sample_rate(synth, static_cast<float>(sampleRate));
#pragma GCC diagnostic pop
}

void TFluidSynth::Render(float* left, float* right, int frames) noexcept
{
    // Offset 0 and step 1 for each side: two separate buffers, not interleaved.
    fluid_synth_write_float(synth, frames, left, 0, 1, right, 0, 1);
}

} // namespace devices
