// The output component against real sound servers and MIDI systems, each started by the
// test and ended by its PID.

#include "output/MidiOut.h"
#include "devices/FluidSynthDriver.h"
#include "devices/MidiInput.h"
#include "devices/RtMidiDriver.h"

#include "ChildProcess.h"
#include "GraphRecorder.h"
#include "JackRecorder.h"
#include "Pitch.h"
#include "RecordingDriver.h"
#include "SoundFonts.h"
#include "SoundServers.h"
#include "TempFile.h"

#include <gtest/gtest.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <mutex>
#include <numeric>
#include <semaphore>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>

namespace {

bool WaitUntilReady(const TMidiOutput& output)
{
    return WaitFor([&] { return output.Ready(); });
}

// The open device says it has lost its sound server, or found none, as "Abspielen" asks it.
bool LostItsServer(const TMidiOutput& output)
{
    try {
        output.Ready();
        return false;
    } catch (const EMidiOutputError&) {
        return true;
    }
}

// Device 0 where no PulseAudio answers (nor ALSA through it): on a JACK server, where one runs.
testing::AssertionResult OpenWithoutPulseAudio(TMidiOutput& output)
{
    setenv("PULSE_SERVER", "unix:/nonexistent/korvanel", 1);
    output.SetDeviceID(0);
    const bool opened = output.OpenDevice();
    const bool ready = opened && WaitUntilReady(output); // the stream starts meanwhile
    unsetenv("PULSE_SERVER");
    if (!opened)
        return testing::AssertionFailure() << output.OpenFailure();
    return ready ? testing::AssertionSuccess() : testing::AssertionFailure() << "not ready";
}

class BuiltInSynthesizer : public testing::TestWithParam<SoundFontCase> {
protected:
    void SetUp() override { devices::SetSoundFontFile(GetParam().Path); }
    void TearDown() override { devices::SetSoundFontFile(""); }
};

// Each of the sound servers desktops run, with each SoundFont.
struct ServerCase {
    SoundServerKind Server;
    SoundFontCase Font;
};

const char* ServerName(SoundServerKind server)
{
    return server == SoundServerKind::PipeWire ? "PipeWire" : "PulseAudio";
}

void PrintTo(const ServerCase& c, std::ostream* out) { *out << ServerName(c.Server) << " " << c.Font.Name; }

std::string ServerCaseName(const testing::TestParamInfo<ServerCase>& info)
{
    return std::string(ServerName(info.param.Server)) + "_" + info.param.Font.Name;
}

std::vector<ServerCase> ServerCases()
{
    std::vector<ServerCase> cases;
    for (const SoundServerKind server : {SoundServerKind::PulseAudio, SoundServerKind::PipeWire})
        for (const SoundFontCase& font : GeneralMidiSoundFonts())
            cases.push_back({server, font});
    return cases;
}

class OnSoundServer : public testing::TestWithParam<ServerCase> {
protected:
    void SetUp() override
    {
        devices::SetSoundFontFile(GetParam().Font.Path);
        server = StartSinkServer(GetParam().Server);
        ASSERT_TRUE(server->Ready()) << server->Name();
    }
    void TearDown() override
    {
        server.reset();
        devices::SetSoundFontFile("");
    }

    // Device 0 opened and ready, and its streams given time to settle.
    void OpenSettled(TMidiOutput& output, std::chrono::milliseconds settle = std::chrono::milliseconds(1500))
    {
        output.SetDeviceID(0);
        ASSERT_TRUE(output.OpenDevice());
        ASSERT_TRUE(WaitUntilReady(output));
        std::this_thread::sleep_for(settle);
    }

    // Hi woodblocks a quarter of a second apart, each sent at its moment as the player does,
    // right after a song was stopped: when each was heard, and the cycles the graph skipped.
    void RecordHitsAfterAStop(int hits, double gapMs, std::vector<double>& onsetsMs, int& skipped);

    std::unique_ptr<SinkServer> server;
    DriverTableGuard drivers {std::vector<devices::TMidiOutDriverEntry> {{"Built-in synthesizer", devices::CreateFluidSynthDriver}}};
};

// What the sink played, on the sink's own time. Through PipeWire's pulse server a cycle
// that the graph skipped (this machine stalled past it) is lost from the recording, and
// all that follows comes a cycle early; through PipeWire's own protocol it is kept as the
// silence it was.
class SinkTimeRecorder {
public:
    explicit SinkTimeRecorder(const SinkServer& server)
    {
        if (std::string_view(server.Name()) == "PipeWire")
            graph.emplace("korvanel");
        else
            pulse.emplace(server);
    }

    bool Ready() const { return graph ? WaitFor([this] { return graph->Ready(); }) : pulse->Ready(); }
    std::vector<float> Stop() { return graph ? graph->Stop() : pulse->Stop(); }
    // Once stopped: the cycles the graph skipped meanwhile; after each, the sink plays what
    // was queued a cycle later than it would have.
    int SkippedCycles() const { return graph ? graph->SkippedCycles() : 0; }

private:
    std::optional<TGraphRecorder> graph;
    std::optional<SinkRecorder> pulse;
};

// Where the recording first rises above the level, in samples; its size where it never does.
// The level by default: well within the attack of a clarinet's note at velocity 100, as the
// synthesizer plays it at full volume.
std::size_t Onset(const std::vector<float>& samples, std::size_t from = 0, float level = 0.004f)
{
    for (std::size_t i = from; i < samples.size(); ++i)
        if (std::abs(samples[i]) > level)
            return i;
    return samples.size();
}

TEST_P(OnSoundServer, PlaysAClarinetInTune)
{
    SinkRecorder recorder(*server);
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
    const std::vector<float> note = Loudest(recorder.Stop());
    ASSERT_GT(Rms(note), 0.005);
    EXPECT_NEAR(EstimatePitch(note, 44100), 261.63, 0.01 * 261.63);
}

// A song's note waits for its moment plus the device's delay; a clicked key, sent live at
// the same moment, sounds first. A stop drops what the song's stream holds, so it is heard
// at once rather than after the stream's buffer.
TEST_P(OnSoundServer, LiveNotesOvertakeTheSongAndAStopIsHeardAtOnce)
{
    TMidiOutput output;
    ASSERT_NO_FATAL_FAILURE(OpenSettled(output));
    const double heardDelayMs = std::chrono::duration<double, std::milli>(output.HeardDelay()).count();
    EXPECT_GT(heardDelayMs, 50);
    output.SendShort(0xC0, 71, 0); // clarinets: their fundamentals are clean
    output.SendLive(0xC0, 71, 0);
    SinkRecorder recorder(*server);
    ASSERT_TRUE(recorder.Ready());

    output.SendShortAt(0x90, 48, 100, std::chrono::steady_clock::now()); // the song's low C
    output.SendLive(0x90, 69, 100);                                       // the click's A
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    output.SendLive(0x80, 69, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    output.Reset(); // as "Anhalten" does: drop what waits, then silence
    output.Silence();

    // Alone, a second later: the song's note from its moment, stopped a second after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    output.SendShortAt(0x90, 48, 100, std::chrono::steady_clock::now());
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    output.Reset();
    output.Silence();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    output.CloseDevice();
    const std::vector<float> samples = recorder.Stop();

    const std::size_t click = Onset(samples);
    ASSERT_LT(click + 44100, samples.size());
    const auto at = [&](std::size_t from, double ms) { return samples.begin() + long(from + std::size_t(ms * 44.1)); };
    EXPECT_NEAR(EstimatePitch({at(click, 5), at(click, 45)}, 44100), 440, 5) << "heard delay " << heardDelayMs;
    EXPECT_NEAR(EstimatePitch({at(click, 400), at(click, 600)}, 44100), 130.81, 2);

    // The second note: heard for its second less the delay it began with, not on for the
    // buffer. It ends where it falls below a fifth of its level (the reverb dies away after).
    const std::size_t quiet = Onset(samples, std::size_t(at(click, 1800) - samples.begin()));
    ASSERT_LT(quiet + 22050, samples.size());
    const double level = Rms(samples, quiet + 8820, quiet + 17640);
    std::size_t end = quiet + 8820;
    while (end < samples.size() && Rms(samples, end, std::min(end + 441, samples.size())) > level / 5)
        end += 441;
    // Played on for the buffer, it would sound its second less the feed's delay; dropped, less
    // the stream's latency as well (half of it is enough to tell).
    const double heardMs = double(end - quiet) / 44.1;
    const double streamLatencyMs = heardDelayMs - devices::SynthScheduleDelayMs;
    EXPECT_GT(heardMs, 700);
    EXPECT_LT(heardMs, 1000 - devices::SynthScheduleDelayMs - streamLatencyMs / 2) << "heard delay " << heardDelayMs;
}

void OnSoundServer::RecordHitsAfterAStop(int hits, double gapMs, std::vector<double>& onsetsMs, int& skipped)
{
    TMidiOutput output;
    ASSERT_NO_FATAL_FAILURE(OpenSettled(output));
    SinkTimeRecorder recorder(*server);
    ASSERT_TRUE(recorder.Ready());
    output.SendShortAt(0x90, 60, 40, std::chrono::steady_clock::now()); // a song, stopped
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    output.Reset();
    output.Silence();

    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < hits; ++n) {
        const auto moment = start + std::chrono::microseconds(static_cast<long>(n * gapMs * 1000));
        std::this_thread::sleep_until(moment);
        output.SendShortAt(0x99, 76, 127, moment);
        output.SendShortAt(0x89, 76, 0, moment + std::chrono::milliseconds(40));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    output.CloseDevice();
    const std::vector<float> samples = recorder.Stop();
    skipped = recorder.SkippedCycles();

    float loudest = 0;
    for (const float sample : samples)
        loudest = std::max(loudest, std::abs(sample));
    ASSERT_GT(loudest, 0.05f);
    onsetsMs.clear();
    for (std::size_t at = Onset(samples, 0, loudest / 3); at < samples.size(); at = Onset(samples, at + 4410, loudest / 3))
        onsetsMs.push_back(static_cast<double>(at) / 44.1);
}

// "Abspielen" right after "Anhalten": the song's stream is flushed and the server asks for
// its whole buffer at once, yet the song's first notes keep the delay of the ones after them.
TEST_P(OnSoundServer, AfterAStopTheSongsFirstNotesKeepTheirTime)
{
    constexpr int Hits = 8;
    constexpr double GapMs = 250;
    std::vector<double> onsetsMs;
    int skipped = 0;
    // A cycle the graph skips (this machine stalled) moves every later hit: measure again.
    for (int attempt = 0; attempt == 0 || (skipped > 0 && attempt < 3); ++attempt)
        ASSERT_NO_FATAL_FAILURE(RecordHitsAfterAStop(Hits, GapMs, onsetsMs, skipped));
    ASSERT_EQ(onsetsMs.size(), std::size_t(Hits));
    // Against the last hits, which are placed by a settled clock.
    const double delayMs = onsetsMs[Hits - 1] - (Hits - 1) * GapMs;
    for (int n = 0; n < Hits; ++n)
        EXPECT_NEAR(onsetsMs[std::size_t(n)] - n * GapMs, delayMs, 4.0) << "hit " << n << ", cycles the graph skipped " << skipped;
}

// A song's key lights at its moment plus the device's heard delay, so that delay holds while
// the song plays, as the sound's does (PipeWire's reports of a stream's latency wander by
// tens of milliseconds), and covers the song's stream.
TEST_P(OnSoundServer, TheHeardDelayHoldsWhileTheSongPlays)
{
    TMidiOutput output;
    // A fresh server's sink first takes the stream with its default latency of seconds.
    ASSERT_NO_FATAL_FAILURE(OpenSettled(output, std::chrono::milliseconds(3000)));
    output.SendShortAt(0x90, 60, 60, std::chrono::steady_clock::now());
    double shortestMs = 1e9, longestMs = 0;
    for (int sample = 0; sample < 60; ++sample) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const double delayMs = std::chrono::duration<double, std::milli>(output.HeardDelay()).count();
        shortestMs = std::min(shortestMs, delayMs);
        longestMs = std::max(longestMs, delayMs);
    }
    output.CloseDevice();
    EXPECT_GT(shortestMs, devices::SynthScheduleDelayMs + 50);
    EXPECT_LT(longestMs - shortestMs, 3.0) << shortestMs << " to " << longestMs << " ms";
}

// A song's key lights at its moment plus the heard delay: on PipeWire, whose sink has a
// clock to read, that is when its sound passes the sink, whatever cycle the graph runs on
// (the live stream holds it shorter than the song's stream alone would).
class OnPipeWire : public OnSoundServer {
protected:
    void RecordResumedAfterLive(double& laterMs, int& skipped);
};

TEST_P(OnPipeWire, ASongsNoteIsHeardWhenItsKeyLights)
{
    TMidiOutput output;
    ASSERT_NO_FATAL_FAILURE(OpenSettled(output, std::chrono::milliseconds(3000)));
    TGraphRecorder recorder("korvanel");
    ASSERT_TRUE(WaitFor([&] { return recorder.Ready(); }));
    std::vector<std::chrono::steady_clock::time_point> keysLit;
    for (int n = 0; n < 8; ++n) {
        const auto moment = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        keysLit.push_back(moment + output.HeardDelay());
        output.SendShortAt(0x99, 76, 127, moment);
        output.SendShortAt(0x89, 76, 0, moment + std::chrono::milliseconds(40));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    output.CloseDevice();
    const std::vector<float> samples = recorder.Stop();
    float loudest = 0;
    for (const float sample : samples)
        loudest = std::max(loudest, std::abs(sample));
    ASSERT_GT(loudest, 0.05f);
    std::vector<std::size_t> onsets;
    for (std::size_t at = Onset(samples, 0, loudest / 3); at < samples.size(); at = Onset(samples, at + 4410, loudest / 3))
        onsets.push_back(at);
    ASSERT_EQ(onsets.size(), keysLit.size());
    std::vector<double> afterKeyMs;
    for (std::size_t n = 0; n < onsets.size(); ++n)
        afterKeyMs.push_back(std::chrono::duration<double, std::milli>(recorder.HeardAt(onsets[n]) - keysLit[n]).count());
    std::sort(afterKeyMs.begin(), afterKeyMs.end());
    // The measuring reads a sound 1.3 ms late (the sink's and the recorder's resampling).
    EXPECT_NEAR(afterKeyMs[afterKeyMs.size() / 2], 1.3, 4.0) << "cycles the graph skipped " << recorder.SkippedCycles();
}

// A song that waited goes on: the device drops the sound its song's stream holds unheard,
// and the message sent for one heard delay ago is heard as soon as a live note would be,
// not behind the song's buffer. Measured on the graph's clock: on PulseAudio the drop
// rewinds the null sink, and a recording of its monitor keeps what was mixed before it
// (there the bench times it by the sound's arrival).
// How much later than a live note the resumed one is heard, and the cycles the graph skipped.
void OnPipeWire::RecordResumedAfterLive(double& laterMs, int& skipped)
{
    TMidiOutput output;
    ASSERT_NO_FATAL_FAILURE(OpenSettled(output));
    output.SendShort(0xC0, 71, 0);
    output.SendLive(0xC0, 71, 0);
    SinkTimeRecorder recorder(*server);
    ASSERT_TRUE(recorder.Ready());
    output.SendShortAt(0x90, 48, 100, std::chrono::steady_clock::now()); // the song, up to the wait
    output.SendShortAt(0x80, 48, 0, std::chrono::steady_clock::now() + std::chrono::milliseconds(200));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));

    constexpr int GapMs = 600;
    const auto live = std::chrono::steady_clock::now();
    output.SendLive(0x90, 60, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    output.SendLive(0x80, 60, 0);
    std::this_thread::sleep_until(live + std::chrono::milliseconds(GapMs));
    const auto heardFrom = std::chrono::steady_clock::now() - output.HeardDelay();
    output.CatchUp([&] {
        output.SendShortAt(0x90, 67, 100, heardFrom);
        output.SendShortAt(0x80, 67, 0, heardFrom + std::chrono::milliseconds(100));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    output.CloseDevice();
    const std::vector<float> samples = recorder.Stop();
    skipped = recorder.SkippedCycles();

    std::vector<std::size_t> onsets; // the song's note, the live one, the resumed one
    for (std::size_t at = Onset(samples); at < samples.size() && onsets.size() < 3; at = Onset(samples, at)) {
        onsets.push_back(at);
        for (at += 8820; at < samples.size() && Rms(samples, at, std::min(at + 441, samples.size())) > 0.002;)
            at += 441; // on past the note and its reverb
    }
    ASSERT_EQ(onsets.size(), 3u);
    laterMs = double(onsets[2] - onsets[1]) / 44.1 - GapMs;
}

TEST_P(OnPipeWire, ASongGoingOnAfterAWaitIsHeardAsSoonAsALiveNote)
{
    double laterMs = 0;
    int skipped = 0;
    // A cycle the graph skips (this machine stalled) moves what follows: measure again.
    for (int attempt = 0; attempt == 0 || (skipped > 0 && attempt < 3); ++attempt)
        ASSERT_NO_FATAL_FAILURE(RecordResumedAfterLive(laterMs, skipped));
    EXPECT_LT(laterMs, 20) << "cycles the graph skipped " << skipped;
    EXPECT_GT(laterMs, -40); // earlier where the live note came late; not by a buffer
}

// Nothing consumes the audio (a suspended sink, a server that hangs): sending never waits,
// and the device says it is not heard; once the sink plays again, so does the device.
TEST_P(OnSoundServer, ASuspendedSinkNeverHoldsUpTheSender)
{
    TMidiOutput output;
    output.SetDeviceID(0);
    ASSERT_TRUE(output.OpenDevice());
    ASSERT_TRUE(WaitUntilReady(output));
    EXPECT_TRUE(WaitFor([&] { return output.Sounding(); }));
    ASSERT_TRUE(server->Hold(true));
    EXPECT_TRUE(WaitFor([&] { return !output.Sounding(); }));
    const auto start = std::chrono::steady_clock::now();
    for (int message = 0; message < 10'000; ++message) // more than the queue holds
        output.SendShortAt(0x90, static_cast<std::uint8_t>(message % 128), 100, std::chrono::steady_clock::now());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    ASSERT_TRUE(server->Hold(false));
    EXPECT_TRUE(WaitFor([&] { return output.Sounding(); }));
    EXPECT_TRUE(output.CloseDevice());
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

// A PulseAudio server held still takes the connection and answers nothing: opening returns
// all the same, and the device says it has no audio once its start has waited for seconds.
// Once the server answers again, so does the device.
TEST_P(BuiltInSynthesizer, AServerHeldStillHoldsUpNoOpening)
{
    PulseServer pulse;
    ASSERT_TRUE(pulse.Ready());
    DriverTableGuard drivers({{"Built-in synthesizer", devices::CreateFluidSynthDriver}});
    ASSERT_TRUE(pulse.HoldStill(true));
    TMidiOutput output;
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_TRUE(output.OpenDevice());
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(1000));
    EXPECT_FALSE(output.Sounding());
    EXPECT_TRUE(WaitFor([&] { return LostItsServer(output); }));
    ASSERT_TRUE(pulse.HoldStill(false));
    SinkRecorder recorder(pulse);
    ASSERT_TRUE(recorder.Ready());
    EXPECT_TRUE(WaitFor([&] { return !LostItsServer(output) && output.Ready(); }, 10));
    output.SendShort(0xC0, 71, 0);
    output.SendShort(0x90, 60, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    output.SendShort(0x80, 60, 0);
    output.CloseDevice();
    const std::vector<float> note = Loudest(recorder.Stop());
    ASSERT_GT(Rms(note), 0.005);
    EXPECT_NEAR(EstimatePitch(note, 44100), 261.63, 0.01 * 261.63);
}

// The sound server dies mid-song: the device goes quiet and says it is not heard, and
// sending to it, closing it and ending the program still return at once. The desktop starts
// its server again: the next opening sounds on it, the song's notes and those played live.
TEST_P(OnSoundServer, TheSynthOutlivesItsSoundServerAndSoundsOnTheNextOne)
{
    TMidiOutput output;
    ASSERT_TRUE(output.OpenDevice());
    ASSERT_TRUE(WaitUntilReady(output));
    output.SendShort(0x90, 60, 100);
    EXPECT_TRUE(WaitFor([&] { return output.Sounding(); }));
    server.reset();
    EXPECT_TRUE(WaitFor([&] { return !output.Sounding(); })) << "heard on a server that is gone";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    for (int message = 0; message < 10'000; ++message) // more than the device's queue holds
        output.SendShort(0x90, static_cast<std::uint8_t>(message % 128), 100);
    EXPECT_TRUE(output.CloseDevice());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));

    server = StartSinkServer(GetParam().Server);
    ASSERT_TRUE(server->Ready());
    SinkRecorder recorder(*server);
    ASSERT_TRUE(recorder.Ready());
    ASSERT_TRUE(output.OpenDevice());
    ASSERT_TRUE(WaitUntilReady(output));
    output.SendLive(0xC0, 71, 0);
    output.SendLive(0x90, 60, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    output.SendLive(0x80, 60, 0);
    EXPECT_GT(Rms(recorder.Stop()), 0.005) << "played live";

    SinkRecorder songRecorder(*server);
    ASSERT_TRUE(songRecorder.Ready());
    output.SendShort(0xC0, 71, 0);
    output.SendShort(0x90, 60, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    output.CloseDevice();
    EXPECT_GT(Rms(songRecorder.Stop()), 0.005) << "the song's";
}

// The longest run of samples at or below the level between the first and the last loud one, in ms.
double LongestSilenceMs(const std::vector<float>& samples, float level = 0.001f)
{
    const std::size_t first = Onset(samples, 0, level);
    std::size_t longest = 0;
    std::size_t quiet = 0;
    for (std::size_t i = first; i < samples.size(); ++i) {
        quiet = std::abs(samples[i]) > level ? 0 : quiet + 1;
        longest = std::max(longest, quiet);
    }
    longest -= quiet; // the silence after the last note is no gap
    return 1000.0 * static_cast<double>(longest) / 44100;
}

// A clarinet bent two semitones up plays notes one after another while the other SoundFont
// loads and takes over: no gap in the sound, and the last notes, played by the new one,
// still bent.
TEST_P(OnSoundServer, AnotherSoundFontTakesOverWhileTheNotesGoOn)
{
    const std::string other = GetParam().Font.Name == "TimGM6mb" ? "/usr/share/sounds/sf2/FluidR3_GM.sf2" : "/usr/share/sounds/sf2/TimGM6mb.sf2";
    TMidiOutput output;
    OpenSettled(output);
    SinkRecorder recorder(*server);
    ASSERT_TRUE(recorder.Ready());
    output.SendShort(0xC0, 71, 0);
    output.SendShort(0xE0, 0x7F, 0x7F);
    bool loaded = false;
    for (int note = 0; note < 30; ++note) {
        if (note == 5)
            TMidiOutput::LoadSynthSoundFont(other);
        output.SendShort(0x90, 57, 100);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        output.SendShort(0x80, 57, 0);
        loaded = note >= 5 && (loaded || TMidiOutput::SynthSoundFontLoaded());
        if (loaded && note < 20)
            note = 20; // ten notes on the new one
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(loaded);
    EXPECT_EQ(devices::SoundFontFile(), other);
    const std::vector<float> sound = recorder.Stop();
    EXPECT_LT(LongestSilenceMs(sound), 50.0);
    const std::size_t end = Onset(std::vector<float>(sound.rbegin(), sound.rend()));
    ASSERT_GT(sound.size(), end + 44100);
    const std::vector<float> last(sound.end() - static_cast<std::ptrdiff_t>(end) - 44100 / 2, sound.end() - static_cast<std::ptrdiff_t>(end));
    EXPECT_NEAR(EstimatePitch(Loudest(last), 44100), 246.94, 0.01 * 246.94);
}

// What is no SoundFont is said, naming the file and FluidSynth's reason; the one before
// plays on, and another can be asked for.
TEST_P(OnSoundServer, ASoundFontThatCannotBeLoadedLeavesTheOneBefore)
{
    TMidiOutput output;
    OpenSettled(output, std::chrono::milliseconds(0));
    const TempFile junk(std::vector<std::uint8_t>(64, 0x78), ".sf2");
    TMidiOutput::LoadSynthSoundFont(junk.Path());
    std::string said;
    ASSERT_TRUE(WaitFor([&] {
        try {
            return TMidiOutput::SynthSoundFontLoaded();
        } catch (const EMidiOutputError& error) {
            said = error.what();
            return true;
        }
    }));
    EXPECT_NE(said.find(junk.Path()), std::string::npos) << said;
    EXPECT_EQ(devices::SoundFontFile(), GetParam().Font.Path);
    SinkRecorder recorder(*server);
    ASSERT_TRUE(recorder.Ready());
    output.SendShort(0x90, 60, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_GT(Rms(recorder.Stop()), 0.005);
    TMidiOutput::LoadSynthSoundFont(GetParam().Font.Path);
    EXPECT_TRUE(WaitFor([] { return TMidiOutput::SynthSoundFontLoaded(); }));
}

INSTANTIATE_TEST_SUITE_P(Servers, OnSoundServer, testing::ValuesIn(ServerCases()), ServerCaseName);

std::vector<ServerCase> PipeWireCases()
{
    std::vector<ServerCase> cases = ServerCases();
    std::erase_if(cases, [](const ServerCase& c) { return c.Server != SoundServerKind::PipeWire; });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Servers, OnPipeWire, testing::ValuesIn(PipeWireCases()), ServerCaseName);

// The synthesizer's port on the JACK server: a clarinet's middle C played as the song's is
// heard there in tune, at the server's rate.
void ExpectInTuneOnJack(TMidiOutput& output)
{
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
    output.SendShort(0x80, 60, 0);
    const std::vector<float> note(recorder.Samples().begin() + 4800, recorder.Samples().end()); // past the attack
    ASSERT_GT(Rms(note), 0.005) << port;
    EXPECT_NEAR(EstimatePitch(note, recorder.Rate()), 261.63, 0.01 * 261.63);
    EXPECT_EQ(recorder.Rate(), 48000);
}

// Device 0 opened on a JACK server, ready; then the server stops, and the device says so.
void OpenOnAJackServerThatStops(TMidiOutput& output)
{
    JackServer jack;
    ASSERT_TRUE(jack.Ready());
    ASSERT_TRUE(OpenWithoutPulseAudio(output));
    jack.Stop();
    EXPECT_TRUE(WaitFor([&] { return LostItsServer(output); }));
}

// A JACK server runs at its own rate, which its clients cannot change: without PulseAudio,
// the synthesizer plays through JACK at that rate, in tune.
TEST_P(BuiltInSynthesizer, PlaysInTuneThroughJackAtItsRate)
{
    JackServer jack; // at 48000 Hz
    ASSERT_TRUE(jack.Ready());
    DriverTableGuard drivers({{"Built-in synthesizer", devices::CreateFluidSynthDriver}});
    TMidiOutput output;
    ASSERT_TRUE(OpenWithoutPulseAudio(output));
    ExpectInTuneOnJack(output);
    output.CloseDevice();
}

// The JACK server stops and another starts: the device says it has lost its server, and
// the next opening (as "Anhalten" and "Abspielen" do) plays on the new one.
TEST_P(BuiltInSynthesizer, SoundsOnAJackServerThatStartedAgain)
{
    DriverTableGuard drivers({{"Built-in synthesizer", devices::CreateFluidSynthDriver}});
    TMidiOutput output;
    ASSERT_NO_FATAL_FAILURE(OpenOnAJackServerThatStops(output));
    JackServer again;
    ASSERT_TRUE(again.Ready());
    output.CloseDevice();
    ASSERT_TRUE(OpenWithoutPulseAudio(output));
    ExpectInTuneOnJack(output);
    output.CloseDevice();
}

// The song's synthesizer, made for JACK at 48 kHz, plays on PulseAudio at 44.1 kHz once
// JACK has gone: still in tune.
TEST_P(BuiltInSynthesizer, StaysInTuneFromJackToPulseAudio)
{
    DriverTableGuard drivers({{"Built-in synthesizer", devices::CreateFluidSynthDriver}});
    TMidiOutput output;
    ASSERT_NO_FATAL_FAILURE(OpenOnAJackServerThatStops(output)); // the SoundFont loaded meanwhile
    output.CloseDevice();
    PulseServer pulse;
    ASSERT_TRUE(pulse.Ready());
    SinkRecorder recorder(pulse);
    ASSERT_TRUE(recorder.Ready());
    ASSERT_TRUE(output.OpenDevice());
    ASSERT_TRUE(WaitUntilReady(output));
    output.SendShort(0xC0, 71, 0);
    output.SendShort(0x90, 60, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    output.SendShort(0x80, 60, 0);
    output.CloseDevice();
    const std::vector<float> note = Loudest(recorder.Stop());
    ASSERT_GT(Rms(note), 0.005);
    EXPECT_NEAR(EstimatePitch(note, 44100), 261.63, 0.01 * 261.63);
}

// The JACK server stops under the synthesizer's stream: it closes quietly, also once
// another JACK client has opened since.
TEST_P(BuiltInSynthesizer, ClosesQuietlyWhenItsJackServerStops)
{
    JackServer jack;
    ASSERT_TRUE(jack.Ready());
    DriverTableGuard drivers({{"Built-in synthesizer", devices::CreateFluidSynthDriver}});
    TMidiOutput output;
    ASSERT_TRUE(OpenWithoutPulseAudio(output));
    jack.Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(devices::MidiInputNames().empty()); // a client opens: the old ones are freed
    output.SendShort(0x90, 60, 100);
    output.CloseDevice();
}

INSTANTIATE_TEST_SUITE_P(SoundFonts, BuiltInSynthesizer, testing::ValuesIn(GeneralMidiSoundFonts()), SoundFontName);

// jack_midi_dump on a JACK server of the test's own, and the output opened on its port.
class JackMidiPort : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(jack.Ready());
        dump.emplace(std::vector<std::string> {"jack_midi_dump"}, dumpFile);
        ASSERT_TRUE(WaitFor([] { return ChildProcess::Succeeds({"sh", "-c", "jack_lsp | grep -q midi-monitor:input"}); }));
        output.SetProductName("midi-monitor:input");
        EXPECT_EQ(output.DeviceID(), 0);
        ASSERT_TRUE(output.OpenDevice());
    }

    std::string Dumped() const
    {
        std::ifstream in(dumpFile);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The connection settles in the server's next cycle: sends until the monitor hears.
    bool Heard(const std::function<void()>& send, const std::string& bytes) const
    {
        return WaitFor([&] {
            send();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return Dumped().find(bytes) != std::string::npos;
        });
    }

    JackServer jack;
    const std::string dumpFile = MakeTempFolder("korvanel-jack") + "/dump.txt";
    std::optional<ChildProcess> dump;
    DriverTableGuard drivers {std::vector<devices::TMidiOutDriverEntry> {{"JACK MIDI ports", devices::CreateJackMidiDriver}}};
    TMidiOutput output;
};

TEST_F(JackMidiPort, ShortMessagesReachAJackMidiPort)
{
    EXPECT_TRUE(Heard([&] { output.SendShort(0x90, 60, 100); }, "90 3c 64")) << Dumped();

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
        EXPECT_TRUE(WaitFor([&] { return Dumped().find(silencer) != std::string::npos; })) << silencer << Dumped();
}

// A song may carry data bytes above 127 (Songwrite writes its velocities as 0xCC): a port
// receives them as MIDI has them, in seven bits, whichever way they are sent.
TEST_F(JackMidiPort, DataBytesAbove127ArriveInSevenBits)
{
    const struct {
        const char* name;
        std::function<void()> send;
        const char* received;
    } cases[] = {
        {"at once", [&] { output.SendShort(0x90, 60, 0xCC); }, "90 3c 4c"},
        {"at a moment", [&] { output.SendShortAt(0x90, 0xBE, 0x80, std::chrono::steady_clock::now()); }, "90 3e 00"},
        {"live", [&] { output.SendLive(0xB1, 0x87, 0xFF); }, "b1 07 7f"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(Heard(c.send, c.received)) << c.name << Dumped();
}

// The JACK server stops under an open output and an open input, and another starts. JACK's
// library frees the old server's clients as soon as another client opens: neither closing
// them after that nor listing the ports may touch them, and the new server's ports serve.
TEST(SoundServer, AJackServerThatStopsAndComesBackBreaksNothing)
{
    DriverTableGuard drivers({{"JACK MIDI ports", devices::CreateJackMidiDriver}});
    TMidiOutput output;
    std::unique_ptr<devices::TMidiInput> input;
    auto ports = [] { return ChildProcess::OutputOf({"jack_lsp"}); };
    {
        JackServer jack;
        ASSERT_TRUE(jack.Ready());
        ChildProcess monitor({"jack_midi_dump"}, "/dev/null");
        ChildProcess sequencer({"jack_midiseq", "Sequenz", "48000", "0", "60", "24000"}, "/dev/null");
        ASSERT_TRUE(WaitFor([&] { return ports().find("midi-monitor:input") != std::string::npos && ports().find("Sequenz:out") != std::string::npos; }));
        output.SetProductName("midi-monitor:input");
        ASSERT_TRUE(output.OpenDevice());
        input = std::make_unique<devices::TMidiInput>("Sequenz:out", [](std::uint32_t) {});
        EXPECT_TRUE(input->Present());
        jack.Stop();
    }
    EXPECT_TRUE(WaitFor([&] { return !input->Present(); }));
    EXPECT_TRUE(devices::MidiInputNames().empty()); // a client opens: the old ones are freed
    output.SendShort(0x90, 60, 100);
    input.reset();
    output.CloseDevice();

    JackServer again;
    ASSERT_TRUE(again.Ready());
    ChildProcess monitor({"jack_midi_dump"}, "/dev/null");
    ASSERT_TRUE(WaitFor([&] { return ports().find("midi-monitor:input") != std::string::npos; }));
    output.SetProductName("midi-monitor:input");
    EXPECT_EQ(output.DeviceID(), 0);
    EXPECT_TRUE(output.OpenDevice());
    output.CloseDevice();
}

// A client of the test's own on a JACK server, counting the cycles the graph runs.
class JackCycles {
public:
    JackCycles() : client(jack_client_open("korvanel-test-cycles", JackNoStartServer, nullptr))
    {
        jack_set_process_callback(client, Count, this);
        jack_activate(client);
    }
    ~JackCycles() { jack_client_close(client); }
    JackCycles(const JackCycles&) = delete;
    JackCycles& operator=(const JackCycles&) = delete;
    std::uint64_t Cycles() const { return cycles; }

private:
    static int Count(jack_nframes_t, void* self)
    {
        ++static_cast<JackCycles*>(self)->cycles;
        return 0;
    }
    jack_client_t* client;
    std::atomic<std::uint64_t> cycles = 0;
};

// The input's handler is busy for a while: JACK's graph runs on meanwhile, and what the
// port sends waits for the handler, all of it, in order.
TEST(SoundServer, ABusyInputHandlerHoldsUpNeitherJacksGraphNorTheMessages)
{
    JackServer jack;
    ASSERT_TRUE(jack.Ready());
    const JackCycles graph;
    RtMidiOut keyboard(RtMidi::UNIX_JACK, "Test-Keyboard");
    keyboard.openVirtualPort("Tasten");
    auto play = [&](std::vector<unsigned char> message) { keyboard.sendMessage(&message); };
    std::binary_semaphore busy {0};
    std::binary_semaphore done {0};
    std::atomic<bool> first = true;
    std::mutex receiving;
    std::vector<std::uint32_t> offs;
    const devices::TMidiInput input("Test-Keyboard:Tasten", [&](std::uint32_t message) {
        if (first.exchange(false)) {
            busy.release();
            done.acquire();
        }
        const std::lock_guard lock(receiving);
        if ((message & 0xF0) == 0x80)
            offs.push_back(message >> 8);
    });
    // The server joins the ports at one of its next cycles: play until the handler hears.
    ASSERT_TRUE(WaitFor([&] {
        play({0x90, 60, 100});
        return busy.try_acquire_for(std::chrono::milliseconds(20));
    }));
    const std::uint64_t before = graph.Cycles();
    for (unsigned char note = 0; note < 100; ++note)
        play({0x80, note, 0});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_GE(graph.Cycles() - before, 30u); // 75 of 5.3 ms in 400 ms, on a busy machine fewer
    done.release();
    std::vector<std::uint32_t> expected(100);
    std::iota(expected.begin(), expected.end(), 0u);
    EXPECT_TRUE(WaitFor([&] {
        const std::lock_guard lock(receiving);
        return offs.size() >= expected.size();
    }));
    const std::lock_guard lock(receiving);
    EXPECT_EQ(offs, expected);
}

// A JACK server that starts after the ports were first listed: its ports are offered as
// they come, but not the program's own input port.
TEST(SoundServer, PortsOfAJackServerStartedLaterAreOfferedButNotTheProgramsOwn)
{
    setenv("JACK_DEFAULT_SERVER", ("korvanel-none-" + std::to_string(getpid())).c_str(), 1);
    DriverTableGuard drivers({{"JACK MIDI ports", devices::CreateJackMidiDriver}});
    EXPECT_TRUE(TMidiOutput::DeviceNames().empty());
    JackServer jack;
    ASSERT_TRUE(jack.Ready());
    RtMidiOut keyboard(RtMidi::UNIX_JACK, "Test-Keyboard");
    keyboard.openVirtualPort("Tasten");
    const devices::TMidiInput input("Test-Keyboard:Tasten", [](std::uint32_t) {});
    RtMidiIn synthesizer(RtMidi::UNIX_JACK, "Test-Synth");
    synthesizer.openVirtualPort("Klang");
    EXPECT_EQ(TMidiOutput::DeviceNames(), std::vector<std::string> {"Test-Synth:Klang"});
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
