// The output component against real sound servers and MIDI systems, each started by the
// test and ended by its PID.

#include "output/MidiOut.h"
#include "devices/FluidSynthDriver.h"
#include "devices/RtMidiDriver.h"

#include "ChildProcess.h"
#include "JackRecorder.h"
#include "Pitch.h"
#include "RecordingDriver.h"
#include "SoundFonts.h"
#include "SoundServers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace {

bool WaitUntilReady(const TMidiOutput& output)
{
    return WaitFor([&] { return output.Ready(); });
}

class BuiltInSynthesizer : public testing::TestWithParam<SoundFontCase> {
protected:
    void SetUp() override { devices::SetSoundFontFile(GetParam().Path); }
    void TearDown() override { devices::SetSoundFontFile(""); }
};

TEST_P(BuiltInSynthesizer, PlaysThroughPulseAudio)
{
    PulseServer pulse;
    ASSERT_TRUE(pulse.Ready());
    DriverTableGuard drivers({{"Built-in synthesizer", devices::CreateFluidSynthDriver}});
    SinkRecorder recorder(pulse);
    ASSERT_TRUE(recorder.Ready());

    TMidiOutput output;
    output.SetDeviceID(0);
    ASSERT_TRUE(output.OpenDevice());
    ASSERT_TRUE(WaitUntilReady(output));
    output.SendShort(0xC0, 71, 0); // a clarinet: its fundamental is clean
    output.SendShort(0x90, 60, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    output.SendShort(0x80, 60, 0);
    EXPECT_TRUE(output.CloseDevice());
    const std::vector<float> samples = recorder.Stop();

    // The loudest stretch of the recording is the note.
    std::size_t loudest = 0;
    double loudestRms = 0;
    for (std::size_t start = 0; start + 8820 <= samples.size(); start += 4410) {
        if (const double rms = Rms(samples, start, start + 8820); rms > loudestRms) {
            loudestRms = rms;
            loudest = start;
        }
    }
    ASSERT_GT(loudestRms, 0.005) << samples.size() << " samples recorded";
    const std::vector<float> note(samples.begin() + static_cast<long>(loudest),
        samples.begin() + static_cast<long>(loudest + 8820));
    EXPECT_NEAR(EstimatePitch(note, 44100), 261.63, 0.01 * 261.63);
}

// The synthesizer outlives the opening: opening again starts the audio, not a new load,
// and what the last opening set up is gone.
TEST_P(BuiltInSynthesizer, OpensAgainReadyAndReset)
{
    PulseServer pulse;
    ASSERT_TRUE(pulse.Ready());
    DriverTableGuard drivers({{"Built-in synthesizer", devices::CreateFluidSynthDriver}});
    TMidiOutput output;
    ASSERT_TRUE(output.OpenDevice());
    ASSERT_TRUE(WaitUntilReady(output));
    output.SendShort(0x90, 60, 100);
    ASSERT_TRUE(output.CloseDevice());
    ASSERT_TRUE(output.OpenDevice());
    EXPECT_TRUE(output.Ready());
    output.CloseDevice();
}

// The sound server dies mid-song: the device goes quiet, and sending to it, closing it and
// ending the program still return at once.
TEST(SoundServer, TheSynthOutlivesItsSoundServer)
{
    std::optional<PulseServer> pulse(std::in_place);
    ASSERT_TRUE(pulse->Ready());
    DriverTableGuard drivers({{"Built-in synthesizer", devices::CreateFluidSynthDriver}});
    TMidiOutput output;
    ASSERT_TRUE(output.OpenDevice());
    ASSERT_TRUE(WaitUntilReady(output));
    output.SendShort(0x90, 60, 100);
    pulse.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // More than the device's queue holds: it is still played, into silence, so no send waits.
    for (int message = 0; message < 10'000; ++message)
        output.SendShort(0x90, static_cast<std::uint8_t>(message % 128), 100);
    EXPECT_TRUE(output.CloseDevice());

    // The desktop starts its server again: the next opening sounds on it.
    PulseServer restarted;
    ASSERT_TRUE(restarted.Ready());
    SinkRecorder recorder(restarted);
    ASSERT_TRUE(recorder.Ready());
    ASSERT_TRUE(output.OpenDevice());
    output.SendShort(0xC0, 71, 0);
    output.SendShort(0x90, 60, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    output.CloseDevice();
    EXPECT_GT(Rms(recorder.Stop()), 0.005);
}

// A JACK server runs at its own rate, which its clients cannot change: without PulseAudio,
// the synthesizer plays through JACK at that rate, in tune.
TEST_P(BuiltInSynthesizer, PlaysInTuneThroughJackAtItsRate)
{
    JackServer jack; // at 48000 Hz
    ASSERT_TRUE(jack.Ready());
    setenv("PULSE_SERVER", "unix:/nonexistent/korvanel", 1); // no PulseAudio, nor ALSA through it
    DriverTableGuard drivers({{"Built-in synthesizer", devices::CreateFluidSynthDriver}});
    TMidiOutput output;
    output.SetDeviceID(0);
    const bool opened = output.OpenDevice();
    unsetenv("PULSE_SERVER");
    ASSERT_TRUE(opened) << output.OpenFailure();
    ASSERT_TRUE(WaitUntilReady(output));
    std::string port;
    ASSERT_TRUE(WaitFor([&] {
        std::istringstream ports(ChildProcess::OutputOf({"jack_lsp"}));
        for (std::string line; std::getline(ports, line);)
            if (line.starts_with("fluidsynth"))
                return !(port = line).empty();
        return false;
    }));
    JackRecorder recorder(port, 24000);
    ASSERT_TRUE(recorder.Ready()) << port;
    output.SendShort(0xC0, 71, 0);
    output.SendShort(0x90, 60, 100);
    ASSERT_TRUE(WaitFor([&] { return recorder.Full(); }));
    output.CloseDevice();
    const std::vector<float> note(recorder.Samples().begin() + 4800, recorder.Samples().end()); // past the attack
    ASSERT_GT(Rms(note), 0.005) << port;
    EXPECT_NEAR(EstimatePitch(note, recorder.Rate()), 261.63, 0.01 * 261.63);
    EXPECT_EQ(recorder.Rate(), 48000);
}

INSTANTIATE_TEST_SUITE_P(SoundFonts, BuiltInSynthesizer, testing::ValuesIn(GeneralMidiSoundFonts()), SoundFontName);

TEST(SoundServer, ShortMessagesReachAJackMidiPort)
{
    JackServer jack;
    ASSERT_TRUE(jack.Ready());
    const std::string dumpFile = MakeTempFolder("korvanel-jack") + "/dump.txt";
    ChildProcess dump({"jack_midi_dump"}, dumpFile);
    ASSERT_TRUE(WaitFor([] { return ChildProcess::Succeeds({"sh", "-c", "jack_lsp | grep -q midi-monitor:input"}); }));

    DriverTableGuard drivers({{"JACK MIDI ports", devices::CreateJackMidiDriver}});
    TMidiOutput output;
    output.SetProductName("midi-monitor:input");
    EXPECT_EQ(output.DeviceID(), 0);
    ASSERT_TRUE(output.OpenDevice());
    auto dumped = [&] {
        std::ifstream in(dumpFile);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    // The connection settles in the server's next cycle: send until the monitor hears.
    EXPECT_TRUE(WaitFor([&] {
        output.SendShort(0x90, 60, 100);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return dumped().find("90 3c 64") != std::string::npos;
    })) << dumped();

    std::string error;
    try {
        output.MidiVolume();
    } catch (const EMidiOutputError& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "This function is not supported by the MIDI output device.");

    // Closing ends whatever the synthesizer on the other end still sounds, on every channel.
    output.CloseDevice();
    for (const char* silencer : {"b0 40 00", "b0 7b 00", "b0 78 00", "bf 40 00", "bf 7b 00", "bf 78 00"})
        EXPECT_TRUE(WaitFor([&] { return dumped().find(silencer) != std::string::npos; })) << silencer << dumped();
}

TEST(SoundServer, WithoutSoundServerOrMidiSystemTheSynthFailsCleanly)
{
    if (std::filesystem::exists("/dev/snd"))
        GTEST_SKIP() << "this machine has sound hardware";
    unsetenv("PULSE_SERVER");
    unsetenv("JACK_DEFAULT_SERVER");
    DriverTableGuard drivers({{"Built-in synthesizer", devices::CreateFluidSynthDriver},
        {"System MIDI ports", devices::CreateRtMidiDriver}});
    EXPECT_EQ(devices::midiOutGetNumDevs(), 1u); // the synthesizer, and no port
    TMidiOutput output;
    output.SetDeviceID(0);
    EXPECT_EQ(output.ProductName(), "Korvanel GM Synthesizer");
    EXPECT_FALSE(output.OpenDevice());
    EXPECT_TRUE(output.Closed());
    output.SendShort(0x90, 60, 100); // goes nowhere, raises nothing
    devices::TMidiOutHandle* device = nullptr;
    EXPECT_EQ(devices::midiOutOpen(device, 0, nullptr, 0), devices::MIDIERR_NOAUDIO);
}

} // namespace
