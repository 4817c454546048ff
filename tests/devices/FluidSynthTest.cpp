#include "devices/FluidSynthDriver.h"

#include "Pitch.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using devices::TFluidSynth;

namespace {

class FluidSynthTest : public testing::Test {
protected:
    void SetUp() override
    {
        const std::string soundFont = devices::FindSoundFont();
        ASSERT_FALSE(soundFont.empty()) << "the test script installs a General MIDI SoundFont";
        synth = std::make_unique<TFluidSynth>(soundFont);
    }

    std::vector<float> Render(double seconds)
    {
        std::vector<float> left(static_cast<std::size_t>(seconds * TFluidSynth::SampleRate));
        std::vector<float> right(left.size());
        synth->Render(left.data(), right.data(), static_cast<int>(left.size()));
        return left;
    }

    std::unique_ptr<TFluidSynth> synth;
};

TEST_F(FluidSynthTest, MiddleCSoundsAtItsPitch)
{
    synth->SendShort(0x0000C0); // piano
    synth->SendShort(0x643C90); // note-on 60, velocity 100
    const std::vector<float> sound = Render(0.5);
    EXPECT_GT(Rms(sound), 0.003);
    EXPECT_NEAR(EstimatePitch(sound, TFluidSynth::SampleRate), 261.63, 2.0);
}

TEST_F(FluidSynthTest, OtherNotesAndChannelsSoundToo)
{
    synth->SendShort(0x644590); // A4 on channel 0
    EXPECT_NEAR(EstimatePitch(Render(0.5), TFluidSynth::SampleRate), 440.0, 3.0);
    synth->SendShort(0x004580);
    Render(2.0);
    synth->SendShort(0x0030C5); // strings on channel 5
    synth->SendShort(0x643995); // A3
    EXPECT_NEAR(EstimatePitch(Render(0.5), TFluidSynth::SampleRate), 220.0, 2.0);
}

// Silence: the last tenth of a second holds under 2% of the note's level (reverb fades).
TEST_F(FluidSynthTest, NoteOffAndAllNotesOffSilence)
{
    for (const std::uint32_t silencer : {0x003C80u /* note-off 60 */, 0x007BB0u /* controller 123 */}) {
        synth->SendShort(0x643C90);
        const double level = Rms(Render(0.3));
        synth->SendShort(silencer);
        const std::vector<float> after = Render(3.0);
        EXPECT_LT(Rms(after, after.size() - 4410), 0.02 * level) << std::hex << silencer;
    }
}

TEST_F(FluidSynthTest, AllSoundOffSilencesAtOnce)
{
    synth->SendShort(0x0030C0); // strings hold on after a note-off; all sound off does not wait
    synth->SendShort(0x643C90);
    const double level = Rms(Render(0.3));
    synth->AllSoundOff();
    const std::vector<float> after = Render(1.0);
    EXPECT_LT(Rms(after, after.size() - 4410), 0.02 * level);
}

TEST_F(FluidSynthTest, AcceptsAGeneralMidiReset)
{
    const std::uint8_t reset[] {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    EXPECT_TRUE(synth->SendSysex(reset, sizeof reset));
}

} // namespace
