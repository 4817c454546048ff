#include "devices/SynthHandover.h"
#include "devices/Synthesizer.h"

#include "Pitch.h"
#include "SoundFonts.h"
#include "TempFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using devices::TFluidSynth;

namespace {

constexpr std::uint32_t Clarinet = 0x0047C0; // its samples have a clean fundamental in both SoundFonts

// A correct synthesizer is within 1 % (17 cents) of the pitch; a wrong note is 6 % off.
void ExpectPitch(const std::vector<float>& sound, double hertz)
{
    EXPECT_NEAR(EstimatePitch(sound, TFluidSynth::SampleRate), hertz, 0.01 * hertz);
}

class FluidSynthTest : public testing::TestWithParam<SoundFontCase> {
protected:
    void SetUp() override { synth = std::make_unique<TFluidSynth>(GetParam().Path); }

    std::vector<float> Render(double seconds)
    {
        std::vector<float> left(static_cast<std::size_t>(seconds * TFluidSynth::SampleRate));
        std::vector<float> right(left.size());
        synth->Render(left.data(), right.data(), static_cast<int>(left.size()));
        return left;
    }

    std::unique_ptr<TFluidSynth> synth;
};

// Made for a stream at one rate, taken over by a stream at another: in tune at the new one.
TEST_P(FluidSynthTest, FollowsTheRateOfTheStreamThatTakesItOver)
{
    synth = std::make_unique<TFluidSynth>(GetParam().Path, 48000);
    synth->FollowRate(TFluidSynth::SampleRate);
    synth->SendShort(Clarinet);
    synth->SendShort(0x643C90);
    ExpectPitch(Loudest(Render(0.8)), 261.63);
}

TEST_P(FluidSynthTest, NotesSoundAtTheirPitchOnEveryChannel)
{
    synth->SendShort(Clarinet);
    synth->SendShort(0x643C90); // middle C
    const std::vector<float> middleC = Render(0.5);
    EXPECT_GT(Rms(middleC), 0.003);
    ExpectPitch(middleC, 261.63);
    synth->SendShort(0x003C80);
    Render(1.0);
    synth->SendShort(Clarinet | 5);
    synth->SendShort(0x643995); // A3 on channel 5
    ExpectPitch(Render(0.5), 220.0);
}

// Silence: the last tenth of a second holds under 2% of the note's level (reverb fades).
TEST_P(FluidSynthTest, NoteOffAndAllNotesOffSilence)
{
    for (const std::uint32_t silencer : {0x003C80u /* note-off 60 */, 0x007BB0u /* controller 123 */}) {
        synth->SendShort(0x643C90);
        const double level = Rms(Render(0.3));
        synth->SendShort(silencer);
        const std::vector<float> after = Render(3.0);
        EXPECT_LT(Rms(after, after.size() - 4410), 0.02 * level) << std::hex << silencer;
    }
}

TEST_P(FluidSynthTest, ResetSilencesAtOnceAndRestoresThePrograms)
{
    synth->SendShort(0x0030C0); // strings hold on after a note-off; a reset does not wait
    synth->SendShort(0x643C90);
    const double level = Rms(Render(0.3));
    synth->Reset();
    const std::vector<float> after = Render(1.0);
    EXPECT_LT(Rms(after, after.size() - 4410), 0.02 * level);

    // After the reset channel 0 plays the piano again, not the strings: a piano fades.
    synth->SendShort(0x643C90);
    Render(0.2);
    const double attack = Rms(Render(0.2));
    Render(3.0);
    EXPECT_LT(Rms(Render(0.2)), 0.5 * attack);
}

// A note's voice has ended: what sounds on is the reverb's tail, and only with the reverb on.
TEST_P(FluidSynthTest, TheReverbLeavesATailAfterTheLastVoiceOnlyWhenItIsOn)
{
    const struct {
        devices::TSoundEffects effects;
        bool tail;
    } cases[] {
        {{.Reverb = true, .ReverbLevel = 1.0, .RoomSize = 0.8, .Chorus = false}, true},
        {{.Reverb = false, .ReverbLevel = 1.0, .RoomSize = 0.8, .Chorus = false}, false},
        {{.Reverb = true, .ReverbLevel = 0.0, .RoomSize = 0.8, .Chorus = false}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail ? "tail" : "none");
        synth = std::make_unique<TFluidSynth>(GetParam().Path);
        synth->SetEffects(c.effects);
        synth->SendShort(Clarinet);
        synth->SendShort(0x7F3C90);
        const double level = Rms(Render(0.3));
        synth->SendShort(0x003C80);
        for (int i = 0; i < 100 && synth->ActiveVoices() > 0; ++i)
            Render(0.01);
        ASSERT_EQ(synth->ActiveVoices(), 0);
        const double after = Rms(Render(0.1));
        if (c.tail)
            EXPECT_GT(after, 0.01 * level);
        else
            EXPECT_LT(after, 0.0001 * level);
    }
}

// The same note, sent to the chorus (controller 93), with the chorus on and off: only the
// chorus makes the two differ; at no level it adds nothing.
TEST_P(FluidSynthTest, TheChorusChangesTheSoundOnlyWhenItIsOn)
{
    const auto play = [this](const devices::TSoundEffects& effects) {
        synth = std::make_unique<TFluidSynth>(GetParam().Path);
        synth->SetEffects(effects);
        synth->SendShort(Clarinet);
        synth->SendShort(0x7F5DB0);
        synth->SendShort(0x7F3C90);
        return Render(0.5);
    };
    const std::vector<float> dry = play({.Reverb = false, .Chorus = false});
    const struct {
        devices::TSoundEffects effects;
        bool changes;
    } cases[] {
        {{.Reverb = false, .Chorus = true, .ChorusLevel = 4.0}, true},
        {{.Reverb = false, .Chorus = true, .ChorusLevel = 0.0}, false},
        {{.Reverb = false, .Chorus = false, .ChorusLevel = 4.0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.effects.ChorusLevel);
        const std::vector<float> sound = play(c.effects);
        std::vector<float> difference(sound.size());
        for (std::size_t i = 0; i < sound.size(); ++i)
            difference[i] = sound[i] - dry[i];
        if (c.changes)
            EXPECT_GT(Rms(difference), 0.05 * Rms(dry));
        else
            EXPECT_LT(Rms(difference), 0.001 * Rms(dry));
    }
}

TEST_P(FluidSynthTest, AcceptsAGeneralMidiReset)
{
    const std::uint8_t reset[] {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    EXPECT_TRUE(synth->SendSysex(reset, sizeof reset));
}

// From each SoundFont to the other: the note held before the handover sounds on with the
// one before until its note-off; a note after it plays on the new one with the channel's
// program, volume and bend (two semitones up) as they were.
TEST_P(FluidSynthTest, AHandoverKeepsTheChannelsAndLetsTheNotesBeforeItEnd)
{
    const std::string other = GetParam().Name == "TimGM6mb" ? "/usr/share/sounds/sf2/FluidR3_GM.sf2" : "/usr/share/sounds/sf2/TimGM6mb.sf2";
    TFluidSynth next(other);
    synth->SendShort(Clarinet);
    synth->SendShort(0x7F7FE0); // the bend wheel up: two semitones
    synth->SendShort(0x6407B0);
    synth->SendShort(0x643C90);
    Render(0.3);
    devices::TSynthHandover handover(*synth, next);
    std::vector<float> left(TFluidSynth::SampleRate / 2), right(left.size());
    const auto render = [&] {
        handover.Render(left.data(), right.data(), static_cast<int>(left.size()));
        return left;
    };
    EXPECT_NEAR(EstimatePitch(Loudest(render()), TFluidSynth::SampleRate), 293.66, 0.01 * 293.66) << "the held note";
    handover.SendShort(0x003C80);
    for (int i = 0; i < 20 && synth->ActiveVoices() > 0; ++i)
        render();
    EXPECT_EQ(synth->ActiveVoices(), 0);
    handover.SendShort(0x643990); // A3, bent to B3
    EXPECT_EQ(synth->ActiveVoices(), 0);
    EXPECT_GT(next.ActiveVoices(), 0);
    const std::vector<float> after = render();
    EXPECT_GT(Rms(after), 0.003);
    ExpectPitch(after, 246.94);
}

// What another thread sends while the new synthesizer takes the channels over comes after
// the take-over: a bend sent then is not undone by the bend copied from the one before.
TEST_P(FluidSynthTest, WhatIsSentWhileAHandoverTakesTheChannelsComesAfterIt)
{
    const std::string other = GetParam().Name == "TimGM6mb" ? "/usr/share/sounds/sf2/FluidR3_GM.sf2" : "/usr/share/sounds/sf2/TimGM6mb.sf2";
    TFluidSynth next(other);
    synth->SendShort(0x0047CF); // a clarinet on the last channel, the last one taken over
    std::vector<float> left(64), right(64), heard(TFluidSynth::SampleRate / 2), unused(heard.size());
    int undone = 0;
    for (int trial = 0; trial < 20; ++trial) {
        next.SendShort(0x4000EF); // the bend in the middle
        devices::TSynthHandover handover(*synth, next);
        std::atomic<bool> taking {false};
        std::thread rendering([&] {
            taking = true;
            handover.Render(left.data(), right.data(), 64); // takes the channels over
        });
        while (!taking) {
        }
        const auto soon = std::chrono::steady_clock::now() + std::chrono::microseconds(10);
        while (std::chrono::steady_clock::now() < soon) {
        } // within the take-over, which copies every channel's controllers
        handover.SendShort(0x7F7FEF); // up two semitones
        rendering.join();
        next.SendShort(0x64459F); // A4, bent to B4
        next.Render(heard.data(), unused.data(), static_cast<int>(heard.size()));
        next.AllSoundOff();
        if (std::abs(EstimatePitch(Loudest(heard), TFluidSynth::SampleRate) - 493.88) > 0.01 * 493.88)
            ++undone;
    }
    EXPECT_EQ(undone, 0) << "of 20 handovers";
}

INSTANTIATE_TEST_SUITE_P(SoundFonts, FluidSynthTest, testing::ValuesIn(GeneralMidiSoundFonts()), SoundFontName);

TEST(FluidSynth, ASoundFontThatFailsToLoadIsNamedWithTheReason)
{
    const TempFile junk(std::vector<std::uint8_t>(64, 0x78), ".sf2");
    try {
        TFluidSynth synth(junk.Path());
        FAIL() << "loaded";
    } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(junk.Path()), std::string::npos) << message;
        EXPECT_NE(message.find("could not be loaded: "), std::string::npos) << message;
        EXPECT_EQ(message.find("no reason"), std::string::npos) << message;
    }
}

// What is no SoundFont file is refused at once, naming the file and why; a named pipe
// would hold the load forever, waiting for a writer.
TEST(FluidSynth, RefusesWhatIsNoRegularFileAtOnce)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("korvanel-sf-" + std::to_string(::getpid()));
    std::filesystem::create_directory(folder);
    const std::string pipe = (folder / "pipe.sf2").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* reason;
    } cases[] {
        {pipe, "Not a regular file"},
        {"/dev/null", "Not a regular file"},
        {folder.string(), "Is a directory"},
        {(folder / "none.sf2").string(), "File not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto loading = std::async(std::launch::async, [&] {
            try {
                TFluidSynth synth(c.path);
            } catch (const std::runtime_error& error) {
                return std::string(error.what());
            }
            return std::string("loaded");
        });
        if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "still waiting on the pipe";
            ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK)); // a writer that leaves at once ends the wait
        }
        EXPECT_EQ(loading.get(), "The SoundFont " + c.path + " could not be loaded: " + c.reason);
    }
    std::filesystem::remove_all(folder);
}

} // namespace
