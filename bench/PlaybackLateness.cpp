// Plays a generated multi-track song in real time on the periodic clock, into the
// recording output back end, and prints how late each sent event was against its ideal
// time from the tempo map, and the CPU the process used.
//
//   playback_lateness [--seconds N] [--busy]
//
// --busy keeps the other core busy with stress-ng while playing.

#include "output/MidiOut.h"
#include "player/MidiPlayer.h"

#include "ChildProcess.h"
#include "RecordingDriver.h"
#include "SongFiles.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <sys/resource.h>

namespace {

// Builds a song from Division and TempoMap, plays it through TMidiPlayer and compares the moment
// each channel message has been sent with the time IdealMs works out from the same two constants.
// The player's event handler collects the differences, and its ready handler ends the event loop
// so that main can print them. GenerateSong and IdealMs must keep sharing these constants, or a
// mismatch would show up as lateness.
constexpr int Division = 480;
constexpr int Tracks = 8;

// Tempo changes by tick, in microseconds a quarter; each gives a whole number of quarters a minute.
const std::map<std::uint32_t, std::uint32_t> TempoMap {
    {0, 600000}, {Division * 8, 500000}, {Division * 20, 750000}, {Division * 32, 480000}};

// Adds up the tempo segments up to tick, each at its own tempo. Tick 4800 takes 3840 ticks at
// 600000, 4800 ms, and 960 ticks at 500000, 1000 ms: 5800 ms. The last segment ends at tick
// itself, so the loop returns before it could step past the map's end.
double IdealMs(std::int64_t tick)
{
    double ms = 0;
    auto change = TempoMap.begin();
    while (true) {
        const auto next = std::next(change);
        const std::int64_t end = next == TempoMap.end() ? tick : std::min<std::int64_t>(tick, next->first);
        ms += double(end - change->first) * change->second / 1000.0 / Division;
        if (end == tick)
            return ms;
        change = next;
    }
}

std::vector<smf::TrackWriter> GenerateSong(double seconds)
{
    // Grows by 120 ticks until the song lasts at least as long as asked: 30 seconds give 25560
    // ticks.
    std::int64_t lastTick = 0;
    while (IdealMs(lastTick) < seconds * 1000)
        lastTick += Division / 4;
    std::vector<smf::TrackWriter> tracks(Tracks);
    std::uint32_t previous = 0;
    for (const auto& [tick, tempo] : TempoMap) {
        if (tick >= lastTick)
            break;
        tracks[0].Tempo(tick - previous, tempo);
        previous = tick;
    }
    tracks[0].End(static_cast<std::uint32_t>(lastTick) - previous);
    for (int t = 1; t < Tracks; ++t) {
        const auto channel = static_cast<std::uint8_t>(t - 1);
        smf::TrackWriter& track = tracks[static_cast<std::size_t>(t)];
        track.Short(0, 0xC0 | channel, static_cast<std::uint8_t>(t * 8));
        const std::uint32_t step = Division / static_cast<std::uint32_t>(t % 3 + 2); // eighths, triplets, sixteenths
        std::uint32_t written = 0;
        for (std::uint32_t tick = 0; tick + step < lastTick; tick += step) {
            const auto note = static_cast<std::uint8_t>(48 + (tick / step * 5 + std::uint32_t(t) * 7) % 36);
            track.Short(tick - written, 0x90 | channel, note, 90).Short(step - step / 4, 0x80 | channel, note, 0);
            // Event times are written as distances from the previous event: with a step of 160 a
            // note ends at 120, so the next one starts 40 ticks later.
            written = tick + step - step / 4;
        }
        track.End(static_cast<std::uint32_t>(lastTick) - written);
    }
    return tracks;
}

double CpuSeconds()
{
    // Counts all threads of this process but not its children, so the load of stress-ng stays out
    // of the figure.
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Works on a copy because nth_element reorders it, and needs at least one value. The position is
// rounded down: 0.99 of 1000 values picks index 989.
double Percentile(std::vector<double> values, double fraction)
{
    const auto at = values.begin() + static_cast<long>(fraction * double(values.size() - 1));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    double seconds = 30;
    bool busy = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--busy"))
            busy = true;
        else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::atof(argv[++i]);
    }

    RecordingDevices devices;
    TMidiOutput output;
    output.OpenDevice();
    TMidiFile song;
    LoadTracks(song, Division, GenerateSong(seconds));
    TMidiPlayer player;
    player.SetMidiFile(&song);

    std::vector<double> lateness;
    std::chrono::steady_clock::time_point start;
    int tracksLeft = song.TrackCount();
    player.SetOnMidiEvent([&](PMidiEvent event) {
        // System and meta events, the tempo changes among them, are neither sent nor measured.
        if (event->Status >= 0xF0)
            return;
        output.SendShort(event->Status, event->Data1, event->Data2);
        // Read after SendShort returns, so the cost of sending counts as lateness.
        const std::chrono::duration<double, std::milli> played = std::chrono::steady_clock::now() - start;
        lateness.push_back(played.count() - IdealMs(event->AbsTime));
    });
    QEventLoop loop;
    player.SetOnReadyEvent([&](int) {
        // Only the call that brings the count of tracks to zero stops the player and leaves
        // loop.exec().
        if (--tracksLeft == 0) {
            player.StopPlayback();
            loop.quit();
        }
    });

    ChildProcess stress(busy ? std::vector<std::string> {"stress-ng", "--cpu", "1", "--quiet"}
                             : std::vector<std::string> {"true"});
    const double cpuBefore = CpuSeconds();
    // Set right before playback, since the event handler measures from it.
    start = std::chrono::steady_clock::now();
    player.StartPlayback();
    loop.exec();
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    const double cpu = CpuSeconds() - cpuBefore;
    stress.Stop();

    std::printf("%s, %.0f s, %zu events sent\n", busy ? "other core busy" : "idle", wall.count(), lateness.size());
    std::printf("lateness p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", Percentile(lateness, 0.5),
        Percentile(lateness, 0.99), *std::max_element(lateness.begin(), lateness.end()));
    std::printf("CPU %.2f %% of one core\n", 100.0 * cpu / wall.count());
    return 0;
}
