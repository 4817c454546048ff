// When the notes sound, heard at the sound output. A generated song of short woodblock hits
// with irregular gaps and four tempos, over a soft organ note that never stops (a gap in it
// is a gap in the stream), is played through the program's own path (player, the window's
// handler, the output device, the built-in synthesizer, a PulseAudio null sink) and the
// sink's monitor is recorded; each hit's onset is compared with the song's tempo map. On
// PipeWire it is recorded twice: through the pulse server, and on the graph's clock (where
// the cycles the graph skipped when this machine stalled are kept as the time they were),
// whose time tells when each key lit against when its sound passed the sink, and how long
// notes sent live after the song, as a clicked key sends them, took to the sink. On
// PulseAudio, which has no such clock, play-stamped records it also with each piece stamped
// as it arrives, which tells the same to within one of the sink's blocks; that second
// recording is one more stream for the server to serve (the shallow live stream ran dry
// more often beside it), so it is a step of its own.
//
//   onset_timing write SONG                  writes the song
//   onset_timing play SERVER SOUNDFONT SONG  plays it through the program on a private
//                                            pulseaudio or pipewire server and measures
//   onset_timing play-stamped SOUNDFONT SONG the same on pulseaudio, also recorded with
//                                            arrival stamps
//   onset_timing clicks SERVER SOUNDFONT     20 notes as a clicked key sends them, no song:
//                                            how long each took to the sink
//   onset_timing analyze SONG RECORDING      measures a recording (float32, stereo, 44.1 kHz)
//   onset_timing replay SERVER RECORDING     plays a recording through the server's sink (pacat)
//                                            and measures it again: what the server and the
//                                            measuring add to a sound that is exact
//   onset_timing calibrate                   what the measuring on PipeWire's graph clock adds
//   onset_timing waits SERVER SOUNDFONT      the song waits at places known ahead and goes
//                                            on: when its sound stops against when the due
//                                            place is heard, and how soon after going on it
//                                            is heard, beside live notes and FluidSynth's own
//   onset_timing practice SERVER SOUNDFONT   the practice window open on a real display (run
//                                            it under Xvfb): when each falling bar meets its
//                                            key on the screen against when its note is heard

#include "application/Main.h"
#include "devices/FluidSynthDriver.h"
#include "devices/PulseStream.h"
#include "application/PracticeSession.h"
#include "application/PracticeWindow.h"
#include "practice/view/FallingNotes.h"

#include "GraphClicker.h"
#include "GraphRecorder.h"
#include "Pitch.h"
#include "SmfWriter.h"
#include "SoundServers.h"
#include "StampedRecorder.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int Rate = 44100;
constexpr int Hits = 225;
constexpr int LiveNotes = 20; // after the song
constexpr int Division = 480;
// Quarter notes a minute, each a whole number so that the player's own conversion is exact.
constexpr int Tempos[] = {120, 96, 150, 80};

// The hits' times in ms from the first, by the tempo map; and the song.
struct TTimingSong {
    std::vector<double> HitMs;
    smf::Bytes File;
};

TTimingSong MakeSong()
{
    // Each hit's tick: gaps of 100 to 391 ms at the tempo of their quarter of the song.
    std::uint32_t seed = 4711;
    std::vector<std::uint32_t> ticks;
    for (int n = 0; n < Hits; ++n) {
        seed = seed * 1664525u + 1013904223u;
        const double gapMs = 100 + (seed >> 8) % 292;
        const double msPerTick = 60000.0 / Tempos[n * 4 / Hits] / Division;
        ticks.push_back(n == 0 ? 0 : ticks.back() + static_cast<std::uint32_t>(std::lround(gapMs / msPerTick)));
    }
    TTimingSong song;
    smf::TrackWriter track;
    track.Short(0, 0xC0, 19).Short(0, 0x90, 48, 12); // the organ, soft and all through
    std::uint32_t last = 0; // the tick of the last event written
    double segmentMs = 0;   // the time where the current tempo began
    std::uint32_t segmentTick = 0;
    for (int n = 0; n < Hits; ++n) {
        const int tempo = Tempos[n * 4 / Hits];
        if (n == 0 || n * 4 / Hits != (n - 1) * 4 / Hits) {
            if (n > 0)
                segmentMs += (ticks[std::size_t(n)] - segmentTick) * 60000.0 / Tempos[(n - 1) * 4 / Hits] / Division;
            segmentTick = ticks[std::size_t(n)];
            track.Tempo(ticks[std::size_t(n)] - last, static_cast<std::uint32_t>(60000000 / tempo));
            last = ticks[std::size_t(n)];
        }
        song.HitMs.push_back(segmentMs + (ticks[std::size_t(n)] - segmentTick) * 60000.0 / tempo / Division);
        track.Short(ticks[std::size_t(n)] - last, 0x99, 76, 127).Short(40, 0x89, 76, 0); // a hi woodblock
        if (n % 8 == 7) // struck again before its sound could fade
            track.Short(0, 0x80, 48, 0).Short(0, 0x90, 48, 12);
        last = ticks[std::size_t(n)] + 40;
    }
    track.Short(Division, 0x80, 48, 0).End();
    song.File = smf::Join({smf::Header(0, 1, Division), track.Chunk()});
    return song;
}

double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

double Mean(const std::vector<double>& values)
{
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

// Each hit's onset in the recording, in ms from the first, or -1 where none is found.
// Every hit is the same: each begins where the sound first passes a third of the loudest
// hit's peak, far above the organ.
std::vector<double> FindOnsets(const std::vector<float>& samples, const std::vector<double>& expectedMs, std::size_t first)
{
    float loudest = 0;
    for (const float sample : samples)
        loudest = std::max(loudest, std::abs(sample));
    auto onsetNear = [&](double centre) -> double {
        auto at = [&](double ms) { return static_cast<std::size_t>(std::clamp(centre + ms * Rate / 1000.0, 0.0, double(samples.size()))); };
        for (std::size_t i = at(-40); i < at(40); ++i)
            if (std::abs(samples[i]) >= loudest / 3)
                return static_cast<double>(i);
        return -1;
    };
    const double origin = onsetNear(static_cast<double>(first));
    std::vector<double> onsets;
    double drift = 0; // follows the last onset, so that a slow drift does not lose the window
    for (const double ms : expectedMs) {
        const double onset = onsetNear(origin + (ms + drift) * Rate / 1000.0);
        onsets.push_back(onset < 0 ? -1 : (onset - origin) * 1000.0 / Rate);
        if (onset >= 0)
            drift = onsets.back() - ms;
    }
    return onsets;
}

// Prints how far the onsets lie from the expected times once a constant delay and a constant
// rate are taken out: the rate is the sound output's clock against the one the times were
// given in (the steady clock, or none for a rendering to a file), not an error of timing.
void PrintTiming(const char* against, const std::vector<double>& onsets, const std::vector<double>& expectedMs)
{
    std::vector<double> x, y;
    for (std::size_t i = 0; i < onsets.size(); ++i)
        if (onsets[i] >= 0) {
            x.push_back(expectedMs[i]);
            y.push_back(onsets[i]);
        }
    const double mx = Mean(x), my = Mean(y);
    double sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
    }
    const double slope = sxy / sxx;
    std::vector<double> errors, deviation, gapErrors, smooth;
    for (std::size_t i = 0; i < x.size(); ++i)
        errors.push_back(y[i] - my - slope * (x[i] - mx));
    for (const double e : errors)
        deviation.push_back(std::abs(e));
    for (std::size_t i = 1; i < errors.size(); ++i)
        gapErrors.push_back(errors[i] - errors[i - 1]);
    const double gapMean = Mean(gapErrors);
    double gapVariance = 0;
    for (const double g : gapErrors)
        gapVariance += (g - gapMean) * (g - gapMean);
    for (std::size_t i = 0; i + 15 <= errors.size(); ++i)
        smooth.push_back(std::accumulate(errors.begin() + long(i), errors.begin() + long(i + 15), 0.0) / 15);
    std::printf("against %s: hits found %zu of %zu, output clock %+.0f ppm\n", against, x.size(), expectedMs.size(), (slope - 1) * 1e6);
    std::printf("  onset error p50 / p99 / max: %.2f / %.2f / %.2f ms\n", Percentile(deviation, 0.5),
        Percentile(deviation, 0.99), *std::max_element(deviation.begin(), deviation.end()));
    std::printf("  spread of the gaps (sd of their errors): %.2f ms\n", std::sqrt(gapVariance / static_cast<double>(gapErrors.size())));
    std::printf("  delay wandering (range of a 15-hit average): %.2f ms\n",
        smooth.empty() ? 0.0 : *std::max_element(smooth.begin(), smooth.end()) - *std::min_element(smooth.begin(), smooth.end()));
}

// The first sample far above the organ: the first hit.
std::size_t FirstHit(const std::vector<float>& samples)
{
    float loudest = 0;
    for (const float sample : samples)
        loudest = std::max(loudest, std::abs(sample));
    std::size_t first = 0;
    while (first < samples.size() && std::abs(samples[first]) < loudest / 3)
        ++first;
    return first;
}

// Silent stretches of 2 ms or more while the organ sounds: gaps in the stream.
void PrintGaps(const std::vector<float>& samples, std::size_t first, double lastMs)
{
    const auto last = std::min(samples.size(), first + static_cast<std::size_t>(lastMs * Rate / 1000.0));
    int gaps = 0;
    double gapMs = 0;
    for (std::size_t i = first, run = 0; i < last; ++i) {
        run = std::abs(samples[i]) < 1e-6f ? run + 1 : 0;
        gaps += run == 88;
        if (run >= 88)
            gapMs += 1000.0 / Rate;
    }
    std::printf("silent gaps in the recording: %d (%.1f ms in all)\n", gaps, gapMs);
}

// The figures of a recording against the tempo map, and against the moments the player gave
// the hits where those are known.
int Analyze(const std::vector<float>& samples, const std::vector<double>& playerMs = {})
{
    const std::vector<double> tempoMapMs = MakeSong().HitMs;
    const std::size_t first = FirstHit(samples);
    if (first == samples.size()) {
        std::printf("no hit in the recording\n");
        return 1;
    }
    PrintTiming("the tempo map", FindOnsets(samples, tempoMapMs, first), tempoMapMs);
    if (playerMs.size() == tempoMapMs.size())
        PrintTiming("the player's moments", FindOnsets(samples, playerMs, first), playerMs);
    PrintGaps(samples, first, tempoMapMs.back());
    return 0;
}

// On PipeWire the sink's monitor is also recorded on the graph's clock, where the cycles
// the graph skipped (this machine stalled past them) are kept as the time they were.
std::unique_ptr<TGraphRecorder> GraphRecorderOn(SoundServerKind kind)
{
    std::unique_ptr<TGraphRecorder> recorder;
    if (kind == SoundServerKind::PipeWire) {
        recorder = std::make_unique<TGraphRecorder>("korvanel");
        for (int waited = 0; waited < 200 && !recorder->Ready(); ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return recorder;
}

using TimePoint = std::chrono::steady_clock::time_point;

double MsBetween(TimePoint from, TimePoint to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Every onset in a recording of hits: where the sound first passes a third of the loudest
// peak after 80 ms below it.
std::vector<std::size_t> AllOnsets(const std::vector<float>& samples)
{
    float loudest = 0;
    for (const float sample : samples)
        loudest = std::max(loudest, std::abs(sample));
    std::vector<std::size_t> onsets;
    constexpr std::size_t Quiet = Rate * 80 / 1000;
    for (std::size_t i = 0, lastLoud = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) >= loudest / 3) {
            if (onsets.empty() || i - lastLoud > Quiet)
                onsets.push_back(i);
            lastLoud = i;
        }
    return onsets;
}

// For each time, how long after it a sound was heard: the nearest of the heard moments
// within fromMs to toMs.
std::vector<double> MsToHeard(const std::vector<TimePoint>& heard, const std::vector<TimePoint>& times, double fromMs, double toMs)
{
    std::vector<double> found;
    for (const TimePoint at : times) {
        std::optional<double> best;
        for (const TimePoint h : heard)
            if (const double ms = MsBetween(at, h); ms >= fromMs && ms <= toMs && (!best || std::abs(ms) < std::abs(*best)))
                best = ms;
        if (best)
            found.push_back(*best);
    }
    return found;
}

// Each onset of the recording, on the system's monotonic clock, which the graph's time is
// kept in.
std::vector<TimePoint> HeardOnGraphClock(const TGraphRecorder& recorder, const std::vector<float>& samples)
{
    std::vector<TimePoint> heard;
    for (const std::size_t onset : AllOnsets(samples))
        heard.push_back(recorder.HeardAt(onset));
    return heard;
}

// The same where the recording has no clock of its own (PulseAudio): it is placed on the
// monotonic clock by the song's hits, each heard when its key lit (there the keys follow
// the sound to about a millisecond). Empty unless every hit is found, first.
std::vector<TimePoint> HeardBySongKeys(const std::vector<float>& samples, const std::vector<TimePoint>& keysLit)
{
    const std::vector<std::size_t> onsets = AllOnsets(samples);
    if (keysLit.size() < 2 || onsets.size() < keysLit.size())
        return {};
    // The recording's samples keep the sink's clock, which runs a few hundred ppm off the
    // steady clock: a line through the song's keys, not one offset, carries the clock on to
    // the notes played after the song (a single offset is off by the drift over that time).
    const std::size_t count = keysLit.size();
    std::vector<double> keyMs;
    for (const TimePoint lit : keysLit)
        keyMs.push_back(std::chrono::duration<double, std::milli>(lit.time_since_epoch()).count());
    const double meanMs = Mean(keyMs);
    const double meanSample = std::accumulate(onsets.begin(), onsets.begin() + std::ptrdiff_t(count), 0.0) / double(count);
    double covariance = 0, variance = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double fromMean = static_cast<double>(onsets[i]) - meanSample;
        covariance += fromMean * (keyMs[i] - meanMs);
        variance += fromMean * fromMean;
    }
    const double msPerSample = covariance / variance;
    std::vector<TimePoint> heard;
    for (const std::size_t onset : onsets) {
        const std::chrono::duration<double, std::milli> at(meanMs + msPerSample * (static_cast<double>(onset) - meanSample));
        heard.push_back(TimePoint(std::chrono::duration_cast<TimePoint::duration>(at)));
    }
    return heard;
}

void PrintHeardAfter(const char* what, const std::vector<double>& ms, std::size_t of)
{
    if (ms.empty())
        return;
    std::printf("%s %.1f ms (p50), p1 to p99 %+.1f to %+.1f ms, at most %.1f ms; %zu of %zu found\n", what,
        Percentile(ms, 0.5), Percentile(ms, 0.01), Percentile(ms, 0.99), *std::max_element(ms.begin(), ms.end()), ms.size(), of);
}

// What a recording with a clock of its own tells: when each key lit against when its sound
// passed the sink, and how long a note sent live took to it.
void PrintHeardMoments(const std::vector<TimePoint>& heard, const std::vector<TimePoint>& keysLit, const std::vector<TimePoint>& liveSent)
{
    PrintHeardAfter("a key's sound passes the sink after the key lights:", MsToHeard(heard, keysLit, -100, 100), keysLit.size());
    PrintHeardAfter("a note sent live passes the sink after it is sent:", MsToHeard(heard, liveSent, 0, 200), liveSent.size());
}

void AnalyzeOnGraphClock(const std::unique_ptr<TGraphRecorder>& recorder, const std::vector<double>& playerMs = {},
    const std::vector<TimePoint>& keysLit = {}, const std::vector<TimePoint>& liveSent = {})
{
    if (!recorder)
        return;
    const std::vector<float> samples = recorder->Stop();
    std::printf("-- the same sound recorded on the graph's clock: %d cycles the graph skipped (%.1f ms), kept as silence\n",
        recorder->SkippedCycles(), recorder->SkippedMs());
    Analyze(samples, playerMs);
    PrintHeardMoments(HeardOnGraphClock(*recorder, samples), keysLit, liveSent);
}

std::unique_ptr<StampedRecorder> StampedRecorderIf(bool stamped, const SinkServer& server)
{
    return stamped ? std::make_unique<StampedRecorder>(server) : nullptr;
}

void AnalyzeOnArrivalStamps(const std::unique_ptr<StampedRecorder>& recorder, const std::vector<TimePoint>& keysLit,
    const std::vector<TimePoint>& liveSent)
{
    if (!recorder)
        return;
    const std::vector<float> samples = recorder->Stop();
    std::vector<TimePoint> heard;
    for (const std::size_t onset : AllOnsets(samples))
        heard.push_back(recorder->HeardAt(onset));
    std::printf("-- the same sound recorded with each piece stamped as it arrives (a moment read so is up to one of the sink's blocks early):\n");
    PrintHeardMoments(heard, keysLit, liveSent);
}

// What the measuring on the graph's clock adds: clicks that a stream of PipeWire's own
// puts at the start of a cycle, against that cycle's time.
int Calibrate()
{
    const std::unique_ptr<SinkServer> server = StartSinkServer(SoundServerKind::PipeWire);
    if (!server->Ready())
        return 1;
    const std::unique_ptr<TGraphRecorder> recorder = GraphRecorderOn(SoundServerKind::PipeWire);
    if (!recorder->Ready())
        return 1;
    TGraphClicker clicker("korvanel");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    for (int n = 0; n < LiveNotes; ++n) {
        clicker.Click();
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + 37 * (n % 5)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<TimePoint> clicks = clicker.Stop();
    const std::vector<float> samples = recorder->Stop();
    std::printf("cycles the graph skipped: %d\n", recorder->SkippedCycles());
    PrintHeardAfter("a click at the start of a cycle passes the sink after that cycle's time:",
        MsToHeard(HeardOnGraphClock(*recorder, samples), clicks, -100, 100), clicks.size());
    return 0;
}

std::vector<float> LeftOfStereoFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<float> stereo;
    for (float sample; in.read(reinterpret_cast<char*>(&sample), sizeof sample);)
        stereo.push_back(sample);
    std::vector<float> left;
    for (std::size_t i = 0; i < stereo.size(); i += 2)
        left.push_back(stereo[i]);
    return left;
}

// The window shown, once its output device is ready and its streams have settled.
void ShowReady(TForm1& form)
{
    form.show();
    while (!form.Output().Ready())
        QTest::qWait(10);
    QTest::qWait(1500);
}

// Notes as a clicked key sends them, on the live path, at irregular gaps, and a moment for
// the last to end: when each was sent.
std::vector<TimePoint> SendLiveNotes(TForm1& form)
{
    std::vector<TimePoint> sent;
    for (int n = 0; n < LiveNotes; ++n) {
        sent.push_back(std::chrono::steady_clock::now());
        form.Output().SendLive(0x99, 76, 127);
        QTest::qWait(40);
        form.Output().SendLive(0x89, 76, 0);
        QTest::qWait(200 + 37 * (n % 5));
    }
    QTest::qWait(500);
    return sent;
}

// FluidSynth's own command-line synthesizer on the same server, as it starts by default,
// sent the same notes through its shell's port: when each was sent, none where it did not
// answer.
std::vector<TimePoint> PeerLiveNotes(const char* soundFont)
{
    const int port = 20000 + getpid() % 20000;
    ChildProcess peer({"fluidsynth", "-a", "pulseaudio", "-s", "-i", "-o", "shell.port=" + std::to_string(port), soundFont});
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int shell = socket(AF_INET, SOCK_STREAM, 0);
    const bool connected = WaitFor([&] { return connect(shell, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0; });
    auto send = [&](const std::string& command) { return write(shell, command.data(), command.size()) == ssize_t(command.size()); };
    std::vector<TimePoint> sent;
    QTest::qWait(1500); // its stream settles
    for (int n = 0; connected && n < LiveNotes; ++n) {
        sent.push_back(std::chrono::steady_clock::now());
        send("noteon 9 76 127\n");
        QTest::qWait(40);
        send("noteoff 9 76\n");
        QTest::qWait(200 + 37 * (n % 5));
    }
    QTest::qWait(500);
    close(shell);
    return sent;
}

// Prints how long the notes sent took to the sink: their median, 0 where none was heard.
double PrintClicks(const std::string& what, const std::vector<TimePoint>& heard, const std::vector<TimePoint>& sent)
{
    const std::vector<double> ms = MsToHeard(heard, sent, 0, 200);
    if (ms.empty())
        return 0;
    std::printf("%s: %.1f ms (median), at most %.1f ms; %zu of %zu clicks found\n", what.c_str(), Percentile(ms, 0.5),
        *std::max_element(ms.begin(), ms.end()), ms.size(), sent.size());
    return Percentile(ms, 0.5);
}

// The program's window, ready, on a private server's null sink, and the sink recorded on
// the steady clock: on PipeWire on the graph's clock, on PulseAudio by the stamped recorder
// (which may read a moment up to one of the sink's blocks early).
class TProgramOnSink {
public:
    TProgramOnSink(SoundServerKind kind, const char* soundFont) : server(StartSinkServer(kind))
    {
        if (!server->Ready())
            return;
        devices::SetSoundFontFile(soundFont);
        form.emplace();
        ShowReady(*form);
        graph = GraphRecorderOn(kind);
        stamped = StampedRecorderIf(!graph, *server);
    }

    bool Ready() const { return form && (graph ? graph->Ready() : stamped->Ready()); }
    TForm1& Form() { return *form; }
    const SinkServer& Server() const { return *server; }
    // Ends the recording: what it holds.
    std::vector<float> Stop()
    {
        if (!graph)
            return stamped->Stop();
        std::vector<float> samples = graph->Stop();
        std::printf("the graph's cycle: %.2f ms; cycles it skipped: %d\n", graph->CycleMs(), graph->SkippedCycles());
        return samples;
    }
    // Once stopped: when the sample was heard.
    TimePoint HeardAt(std::size_t sample) const { return graph ? graph->HeardAt(sample) : stamped->HeardAt(sample); }
    std::vector<TimePoint> HeardOnsets(const std::vector<float>& samples) const
    {
        std::vector<TimePoint> heard;
        for (const std::size_t onset : AllOnsets(samples))
            heard.push_back(HeardAt(onset));
        return heard;
    }

private:
    std::unique_ptr<SinkServer> server;
    std::optional<TForm1> form;
    std::unique_ptr<TGraphRecorder> graph;
    std::unique_ptr<StampedRecorder> stamped;
};

// A clicked key to its sound at the sink, with no song.
int Clicks(int argc, char** argv, SoundServerKind kind, const char* soundFont)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TProgramOnSink program(kind, soundFont);
    if (!program.Ready())
        return 1;
    QTest::qWait(500);
    const std::vector<TimePoint> sent = SendLiveNotes(program.Form());
    const std::vector<TimePoint> peerSent = PeerLiveNotes(soundFont);
    const std::vector<TimePoint> heard = program.HeardOnsets(program.Stop());
    const double ours = PrintClicks(std::string("a click to the sink on ") + program.Server().Name(), heard, sent);
    const double peer = PrintClicks("  the same notes sent to FluidSynth's own synthesizer (-a pulseaudio) through its shell", heard, peerSent);
    if (peer > 0)
        std::printf("  ours against it (median): %.2f x\n", ours / peer);
    return ours > 0 ? 0 : 1;
}

int Play(int argc, char** argv, SoundServerKind kind, const char* soundFont, const char* songFile, bool stamped)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::unique_ptr<SinkServer> server = StartSinkServer(kind);
    SinkServer& pulse = *server;
    if (!pulse.Ready())
        return 1;
    devices::SetSoundFontFile(soundFont);
    TForm1 form;
    ShowReady(form);
    // The moment the player gives each hit, as it sends it, and how long after it the window
    // lights its key.
    std::vector<TimePoint> moments, keysLit;
    std::vector<double> keyDelaysMs;
    const TOnMidiEvent windowHandler = form.Player().OnMidiEvent();
    form.Player().SetOnMidiEvent([&](PMidiEvent event) {
        if (event->Status == 0x99 && event->Data2 > 0) {
            moments.push_back(form.Player().EventMoment());
            keyDelaysMs.push_back(std::chrono::duration<double, std::milli>(form.Output().HeardDelay()).count());
            keysLit.push_back(moments.back() + form.Output().HeardDelay());
        }
        windowHandler(event);
    });
    SinkRecorder recorder(pulse);
    const std::unique_ptr<TGraphRecorder> graphRecorder = GraphRecorderOn(kind);
    const std::unique_ptr<StampedRecorder> stampedRecorder = StampedRecorderIf(stamped, pulse);
    if (!recorder.Ready() || (graphRecorder && !graphRecorder->Ready()) || (stampedRecorder && !stampedRecorder->Ready()))
        return 1;
    const int underflowsBefore = devices::PulseUnderflows();
    form.PlayFile(songFile);
    QTest::qWait(500);
    // The server's report where it gives one (PulseAudio); else the stream's own timing.
    double latencyMs = pulse.StreamLatencyMs("Korvanel GM Synthesizer");
    if (latencyMs < 0)
        latencyMs = std::chrono::duration<double, std::milli>(form.Output().HeardDelay()).count() - devices::SynthScheduleDelayMs;
    while (form.Player().Playing())
        QTest::qWait(50);
    QTest::qWait(500);
    const std::vector<TimePoint> liveSent = SendLiveNotes(form); // then notes as a clicked key sends them
    const std::vector<float> samples = recorder.Stop();
    std::vector<double> playerMs;
    for (const auto moment : moments)
        playerMs.push_back(std::chrono::duration<double, std::milli>(moment - moments.front()).count());
    const int result = Analyze(samples, playerMs);
    PrintHeardAfter("a note sent live is heard after it is sent, on the clock the song's keys give:",
        MsToHeard(HeardBySongKeys(samples, keysLit), liveSent, 0, 200), liveSent.size());
    AnalyzeOnGraphClock(graphRecorder, playerMs, keysLit, liveSent);
    AnalyzeOnArrivalStamps(stampedRecorder, keysLit, liveSent);
    std::printf("underflows the server reported (both streams): %d\n", devices::PulseUnderflows() - underflowsBefore);
    if (const double liveMs = pulse.StreamLatencyMs("Korvanel GM Synthesizer (live)"); liveMs >= 0)
        std::printf("a clicked key: the live stream's latency the server reported: %.1f ms, and up to a %.1f ms period\n",
            liveMs, 1000.0 * devices::TPulseStream::PeriodFrames / Rate);
    std::printf("a key lights %.1f ms after its moment (p50), p1 to p99 %+.1f to %+.1f ms around that; the sound's delay holds to within the onset error\n",
        Percentile(keyDelaysMs, 0.5), Percentile(keyDelaysMs, 0.01) - Percentile(keyDelaysMs, 0.5),
        Percentile(keyDelaysMs, 0.99) - Percentile(keyDelaysMs, 0.5));
    std::printf("the song's stream latency (%s): %.1f ms; a song's note sounds at its moment + %d ms + it\n",
        pulse.StreamLatencyMs() < 0 ? "the stream's own timing" : "the server's report", latencyMs, devices::SynthScheduleDelayMs);
    return result;
}

// Hits every 250 ms over the soft organ held all through: the song that waits.
smf::Bytes WaitingSong(int hits)
{
    smf::TrackWriter track;
    track.Short(0, 0xC0, 19).Short(0, 0x90, 48, 12);
    for (int n = 0; n < hits; ++n)
        track.Short(n == 0 ? 0 : Division / 2 - 40, 0x99, 76, 127).Short(40, 0x89, 76, 0);
    track.Short(Division, 0x80, 48, 0).End();
    return smf::Join({smf::Header(0, 1, Division), track.Chunk()});
}

void PrintSpread(const char* what, std::vector<double> ms)
{
    if (ms.empty()) {
        std::printf("%s: none found\n", what);
        return;
    }
    std::printf("%s: median %.1f ms, 90th percentile %.1f ms, at most %.1f ms (%zu)\n", what, Percentile(ms, 0.5),
        Percentile(ms, 0.9), *std::max_element(ms.begin(), ms.end()), ms.size());
}

// The program's own path (window, transport, output device): the song waits at a place
// every two seconds, known ahead as the practice's next chord is, and goes on 300 to 450 ms
// after that place is heard. Measured at the sink on the steady clock: the last sound
// before each wait against the due place's heard time, any onset while it waits, how long
// each GoOn took to its first onset, and whether the organ went on sounding while waiting.
int Waits(int argc, char** argv, SoundServerKind kind, const char* soundFont)
{
    constexpr int Rounds = 12;
    constexpr int FirstPlaceMs = 1000;
    constexpr int PlaceGapMs = 2000;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TProgramOnSink program(kind, soundFont);
    if (!program.Ready())
        return 1;
    TForm1& form = program.Form();
    const std::string songFile = program.Server().Folder() + "/waits.mid";
    const smf::Bytes file = WaitingSong((FirstPlaceMs + Rounds * PlaceGapMs) / 250 + 4);
    std::ofstream(songFile, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    TTransport& transport = form.Transport();
    form.PlayFile(QString::fromStdString(songFile));
    transport.SetWaitAt(FirstPlaceMs);
    std::vector<TimePoint> dueHeard, wentOn;
    for (int round = 0; round < Rounds; ++round) {
        while (!transport.Waiting())
            QTest::qWait(1);
        dueHeard.push_back(form.Player().CurrentMoment() + form.Output().HeardDelay());
        while (std::chrono::steady_clock::now() < dueHeard.back() + std::chrono::milliseconds(300 + 37 * (round % 5)))
            QTest::qWait(1);
        transport.SetWaitAt(round + 1 < Rounds ? std::optional<int>(FirstPlaceMs + (round + 1) * PlaceGapMs) : std::nullopt);
        wentOn.push_back(std::chrono::steady_clock::now());
        transport.GoOn();
    }
    QTest::qWait(1000);
    transport.Stop();
    QTest::qWait(300);
    const std::vector<TimePoint> liveSent = SendLiveNotes(form);
    const std::vector<TimePoint> peerSent = PeerLiveNotes(soundFont);
    const std::vector<float> samples = program.Stop();
    const std::vector<TimePoint> heard = program.HeardOnsets(samples);

    std::vector<double> lastBeforeMs, resumeMs, organRms;
    int whileWaiting = 0;
    for (int round = 0; round < Rounds; ++round) {
        const TimePoint due = dueHeard[std::size_t(round)], on = wentOn[std::size_t(round)];
        std::optional<double> last, first;
        for (const TimePoint h : heard) {
            const double fromDue = MsBetween(due, h);
            if (h < on && fromDue > -400)
                last = fromDue;
            if (h < on && fromDue > 20)
                ++whileWaiting;
            if (h >= on && !first)
                first = MsBetween(on, h);
        }
        if (last)
            lastBeforeMs.push_back(*last + 250); // the hit a beat before the place, against its own heard time
        if (first)
            resumeMs.push_back(*first);
        // The organ in the middle of the wait, where no hit rings.
        for (std::size_t sample = 0; sample < samples.size(); sample += 441)
            if (program.HeardAt(sample) >= due + (on - due) / 2) {
                organRms.push_back(Rms(samples, sample, std::min(samples.size(), sample + 2205)));
                break;
            }
    }
    std::printf("waits on %s, %d rounds, the heard delay %.1f ms\n", program.Server().Name(), Rounds,
        std::chrono::duration<double, std::milli>(form.Output().HeardDelay()).count());
    PrintSpread("the last hit before each wait, against its own heard time", lastBeforeMs);
    std::printf("onsets heard while waiting, 20 ms or more after the due place: %d\n", whileWaiting);
    PrintSpread("from GoOn to the first onset at the sink", resumeMs);
    if (!organRms.empty())
        std::printf("the held organ while waiting: RMS at least %.4f (silence is 0)\n", *std::min_element(organRms.begin(), organRms.end()));
    const double live = PrintClicks("  a live note to the sink, the same run", heard, liveSent);
    const double peer = PrintClicks("  FluidSynth's own synthesizer (-a pulseaudio) sent a note through its shell", heard, peerSent);
    if (!resumeMs.empty() && live > 0)
        std::printf("  GoOn against the live note (medians): %.2f x\n", Percentile(resumeMs, 0.5) / live);
    if (!resumeMs.empty() && peer > 0)
        std::printf("  GoOn against FluidSynth's own (medians): %.2f x\n", Percentile(resumeMs, 0.5) / peer);
    return resumeMs.size() == std::size_t(Rounds) ? 0 : 1;
}

// A woodblock every 500 ms on one key after a lead of 3 s, each 31 ms long: isolated notes
// whose bars fall one after another in one column, too short to carry a name.
constexpr int PracticeLeadMs = 3000;
constexpr int PracticeGapMs = 500;
smf::Bytes PracticeSong(int notes)
{
    // At the default tempo, 120 quarter notes a minute.
    const auto ticks = [](int ms) { return static_cast<std::uint32_t>(ms * Division / 500); };
    constexpr std::uint32_t Length = Division / 16;
    smf::TrackWriter track;
    track.Short(0, 0xC0, 115);
    for (int n = 0; n < notes; ++n)
        track.Short(n == 0 ? ticks(PracticeLeadMs) : ticks(PracticeGapMs) - Length, 0x90, 72, 127).Short(Length, 0x80, 72, 0);
    track.Short(Division, 0xB0, 123, 0).End();
    return smf::Join({smf::Header(0, 1, Division), track.Chunk()});
}

// Where the screen shows bars in one pixel column of the falling notes: each frame read
// back from the X server, stamped on the steady clock, and each bar above its key turned
// into the moment it will meet it (its foot's distance to the keys at the bars' speed).
class TScreenColumn {
public:
    TScreenColumn(QWidget& shown, TFallingNotes& bars, int column, double shownMs, std::function<int()> heardNow)
        : window(shown), notes(bars), x(column), aheadMs(shownMs), heardTime(std::move(heardNow))
    {
        background = Column().front();
        QObject::connect(&timer, &QTimer::timeout, [this] {
            try {
                Read();
            } catch (...) {
                timer.stop();
            }
        });
        timer.setTimerType(Qt::PreciseTimer);
        timer.start(2);
    }

    // The moments the bars on the screen foretold, one for each bar in each frame read.
    const std::vector<TimePoint>& Meetings() const { return meetings; }
    const std::vector<TimePoint>& GivenMeetings() const { return given; }
    int Frames() const { return frames; }
    // The gaps between the readings, in ms: how late a frame may be read after it is shown.
    std::vector<double> ReadingGapsMs() const
    {
        std::vector<double> gaps;
        for (std::size_t i = 1; i < heard.size(); ++i)
            gaps.push_back(MsBetween(heard[i - 1].first, heard[i].first));
        return gaps;
    }
    // The song's heard time at the moment, as the program tells it to its keys and bars.
    double HeardMsAt(TimePoint moment) const
    {
        const auto nearest = std::min_element(heard.begin(), heard.end(), [&](const auto& a, const auto& b) {
            return std::abs(MsBetween(moment, a.first)) < std::abs(MsBetween(moment, b.first));
        });
        return nearest->second + MsBetween(nearest->first, moment);
    }

private:
    std::vector<QRgb> Column() const
    {
        const QPoint at = notes.mapTo(&window, QPoint(x, 0));
        const QImage image = QGuiApplication::primaryScreen()->grabWindow(window.winId(), at.x(), at.y(), 1, notes.height()).toImage();
        std::vector<QRgb> column;
        for (int y = 0; y < image.height(); ++y)
            column.push_back(image.pixel(0, y));
        return column;
    }

    void Read()
    {
        const TimePoint before = std::chrono::steady_clock::now();
        const std::vector<QRgb> column = Column();
        const TimePoint at = before + (std::chrono::steady_clock::now() - before) / 2; // when the server copied it, within half the call
        const TimePoint readBefore = heard.empty() ? at : heard.back().first;
        heard.emplace_back(at, heardTime());
        if (column == last)
            return;
        last = column;
        ++frames;
        // The frame came on the screen after the reading before showed the one before it: in
        // the middle, as its best guess (a reading takes some 10 ms here).
        const TimePoint shown = readBefore + (at - readBefore) / 2;
        const double height = static_cast<double>(column.size());
        const double msPerPixel = aheadMs / height;
        // A bar's foot is the row below its last coloured one; a foot on the keys has arrived.
        const auto meeting = [&](double foot) { return shown + std::chrono::microseconds(std::lround((height - foot) * msPerPixel * 1000)); };
        for (std::size_t y = 0; y + 1 < column.size(); ++y)
            if (column[y] != background && column[y + 1] == background)
                meetings.push_back(meeting(static_cast<double>(y + 1)));
        // The same from the bars the widget holds, for where its pixels differ from them.
        for (const TBar& bar : notes.Bars())
            if (bar.Rect.left() <= x && x < bar.Rect.right() && bar.Rect.bottom() < height)
                given.push_back(meeting(bar.Rect.bottom()));
    }

    QWidget& window;
    TFallingNotes& notes;
    int x;
    double aheadMs;
    std::function<int()> heardTime;
    std::vector<std::pair<TimePoint, int>> heard;
    QRgb background = 0;
    std::vector<QRgb> last;
    std::vector<TimePoint> meetings, given;
    int frames = 0;
    QTimer timer;
};

// The practice window open beside the program's window on a real display, a song of
// isolated notes playing: for each note heard at the sink, when its bar met its key on the
// screen (the median of what the bar foretold in each frame it fell in), both on the steady
// clock.
int Practice(int argc, char** argv, SoundServerKind kind, const char* soundFont)
{
    constexpr int Notes = 40;
    QApplication app(argc, argv);
    TProgramOnSink program(kind, soundFont);
    if (!program.Ready())
        return 1;
    const std::string songFile = program.Server().Folder() + "/practice.mid";
    const smf::Bytes song = PracticeSong(Notes);
    std::ofstream(songFile, std::ios::binary).write(reinterpret_cast<const char*>(song.data()), std::streamsize(song.size()));
    TForm1& form = program.Form();
    form.PlayFile(QString::fromStdString(songFile));
    form.Practice().Open();
    TPracticeWindow& window = form.Practice().Window();
    window.resize(1280, 1000);
    QTest::qWait(1500); // shown and laid out, the first bar in view
    TFallingNotes& notes = window.FallingNotes();
    if (notes.Bars().empty())
        return 1;
    const int x = static_cast<int>(notes.Bars().front().Rect.center().x());
    std::printf("the falling notes: %d x %d pixels, %.2f ms a pixel\n", notes.width(), notes.height(), double(TBarView().AheadMs) / notes.height());
    std::optional<TScreenColumn> screen;
    screen.emplace(window, notes, x, TBarView().AheadMs, [&form] { return form.Transport().HeardTime(); });
    while (form.Player().Playing())
        QTest::qWait(50);
    QTest::qWait(500);
    const std::vector<TimePoint> meetings = screen->Meetings();
    const int frames = screen->Frames();
    const std::vector<TimePoint> heard = program.HeardOnsets(program.Stop());
    // How far the program's heard time was past the start of the note nearest it at the moment.
    const auto pastStart = [&](TimePoint moment) {
        const double heardMs = screen->HeardMsAt(moment);
        return heardMs - PracticeLeadMs - PracticeGapMs * std::round((heardMs - PracticeLeadMs) / PracticeGapMs);
    };
    // The median of what the frames foretold about the note heard at the onset; none for too few.
    const auto foretold = [](const std::vector<TimePoint>& meets, TimePoint onset) -> std::optional<double> {
        std::vector<double> ms;
        for (const TimePoint meet : meets)
            if (const double after = MsBetween(onset, meet); std::abs(after) < 200)
                ms.push_back(after);
        return ms.size() < 10 ? std::nullopt : std::optional(Percentile(ms, 0.5));
    };
    std::vector<double> offsetsMs, heardAheadMs, barBehindMs, screenAfterGivenMs;
    for (const TimePoint onset : heard) {
        heardAheadMs.push_back(pastStart(onset));
        const std::optional<double> shown = foretold(meetings, onset), given = foretold(screen->GivenMeetings(), onset);
        if (!shown || !given)
            continue;
        offsetsMs.push_back(*shown);
        barBehindMs.push_back(pastStart(onset + std::chrono::microseconds(std::lround(*shown * 1000))));
        screenAfterGivenMs.push_back(*shown - *given);
    }
    const std::vector<double> gaps = screen->ReadingGapsMs();
    std::printf("frames read from the screen: %d (%d bar feet); a reading every %.1f ms (median), 90th percentile %.1f ms, at most %.1f ms\n",
        frames, int(meetings.size()), Percentile(gaps, 0.5), Percentile(gaps, 0.9), *std::max_element(gaps.begin(), gaps.end()));
    if (offsetsMs.empty()) {
        std::printf("no note's bar found against its onset (%zu onsets heard)\n", heard.size());
        return 1;
    }
    std::vector<double> sizes;
    for (const double ms : offsetsMs)
        sizes.push_back(std::abs(ms));
    std::printf("a bar meets its key minus its note's onset at the sink on %s: median %+.1f ms, 10th to 90th percentile %+.1f to %+.1f ms, at most %.1f ms off (%zu of %d notes)\n",
        program.Server().Name(), Percentile(offsetsMs, 0.5), Percentile(offsetsMs, 0.1), Percentile(offsetsMs, 0.9),
        *std::max_element(sizes.begin(), sizes.end()), offsetsMs.size(), Notes);
    std::printf("  the program's heard time at each onset, past its note's start (what its keys light by): median %+.1f ms, 10th to 90th percentile %+.1f to %+.1f ms\n",
        Percentile(heardAheadMs, 0.5), Percentile(heardAheadMs, 0.1), Percentile(heardAheadMs, 0.9));
    std::printf("  the same heard time when the bar met its key on the screen, past its note's start: median %+.1f ms, 10th to 90th percentile %+.1f to %+.1f ms\n",
        Percentile(barBehindMs, 0.5), Percentile(barBehindMs, 0.1), Percentile(barBehindMs, 0.9));
    std::printf("  the bar's pixels on the screen against the bar the widget holds: median %+.1f ms, 10th to 90th percentile %+.1f to %+.1f ms\n",
        Percentile(screenAfterGivenMs, 0.5), Percentile(screenAfterGivenMs, 0.1), Percentile(screenAfterGivenMs, 0.9));
    return 0;
}

std::optional<SoundServerKind> ServerNamed(const char* name)
{
    if (std::strcmp(name, "pulseaudio") == 0)
        return SoundServerKind::PulseAudio;
    if (std::strcmp(name, "pipewire") == 0)
        return SoundServerKind::PipeWire;
    return std::nullopt;
}

int Replay(SoundServerKind kind, const char* rendering)
{
    const std::unique_ptr<SinkServer> server = StartSinkServer(kind);
    if (!server->Ready())
        return 1;
    SinkRecorder recorder(*server);
    const std::unique_ptr<TGraphRecorder> graphRecorder = GraphRecorderOn(kind);
    if (!recorder.Ready() || (graphRecorder && !graphRecorder->Ready()))
        return 1;
    // The song's stream's buffer, as the program asks for it.
    ChildProcess player({"pacat", "-s", server->Address(), "--raw", "--format=float32le", "--rate=44100", "--channels=2",
        "--latency-msec=150", rendering});
    player.Wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int result = Analyze(recorder.Stop());
    AnalyzeOnGraphClock(graphRecorder);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "write") == 0) {
        const smf::Bytes file = MakeSong().File;
        std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        return 0;
    }
    const std::optional<SoundServerKind> server = argc > 2 ? ServerNamed(argv[2]) : std::nullopt;
    if (argc == 5 && std::strcmp(argv[1], "play") == 0 && server)
        return Play(argc, argv, *server, argv[3], argv[4], false);
    if (argc == 4 && std::strcmp(argv[1], "clicks") == 0 && server)
        return Clicks(argc, argv, *server, argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "play-stamped") == 0)
        return Play(argc, argv, SoundServerKind::PulseAudio, argv[2], argv[3], true);
    if (argc == 2 && std::strcmp(argv[1], "calibrate") == 0)
        return Calibrate();
    if (argc == 4 && std::strcmp(argv[1], "waits") == 0 && server)
        return Waits(argc, argv, *server, argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "practice") == 0 && server)
        return Practice(argc, argv, *server, argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "replay") == 0 && server)
        return Replay(*server, argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "analyze") == 0)
        return Analyze(LeftOfStereoFile(argv[3]));
    std::fprintf(stderr, "usage: onset_timing write SONG | play pulseaudio|pipewire SOUNDFONT SONG"
                         " | clicks pulseaudio|pipewire SOUNDFONT"
                         " | play-stamped SOUNDFONT SONG | analyze SONG RECORDING"
                         " | replay pulseaudio|pipewire RECORDING | calibrate"
                         " | waits pulseaudio|pipewire SOUNDFONT | practice pulseaudio|pipewire SOUNDFONT\n");
    return 2;
}
