// Cost of the dispatch pass: per dispatched event, and for a pass with nothing due; cost
// of a seek (an arrow press) on a big song, and of the channel summary it reads, made
// once a song beside the reader's load of the same song, for songs of every kind.

#include "player/ChannelStates.h"
#include "player/MidiPlayer.h"

#include "SongGenerator.h"
#include "TempFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

static std::atomic<std::size_t> allocations {0};

void* operator new(std::size_t size)
{
    ++allocations;
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

struct LoadedSong {
    explicit LoadedSong(const smf::Bytes& bytes)
    {
        const TempFile file(bytes);
        song.SetFileName(file.Path());
        song.LoadSong();
        for (int t = 0; t < song.TrackCount(); ++t)
            events += song.TrackAt(t)->EventTotal();
    }
    TMidiFile song;
    std::int64_t events = 0;
};

LoadedSong& Song()
{
    static LoadedSong loaded(GenerateSong(4 << 20));
    return loaded;
}

LoadedSong& BigSong()
{
    static LoadedSong loaded(GenerateSong(50 << 20));
    return loaded;
}

} // namespace

// Plays the whole song in passes of state.range(0) ms: long passes show the cost of an
// event, 10 ms passes (the clock's period) add the cost of the passes themselves.
static void DispatchWholeSong(benchmark::State& state)
{
    const int period = static_cast<int>(state.range(0));
    TMidiPlayer player;
    player.SetMidiFile(&Song().song);
    std::int64_t reported = 0;
    player.SetOnMidiEvent([&reported](PMidiEvent event) { reported += event->Data1 != 0; });
    std::size_t allocationsInPasses = 0;
    for (auto _ : state) {
        state.PauseTiming();
        player.SetCurrentTime(0);
        state.ResumeTiming();
        const std::size_t before = allocations;
        for (int ms = period; player.CurrentPos() <= Song().song.MidiLength(); ms += period)
            player.DispatchDue(ms);
        allocationsInPasses += allocations - before;
    }
    benchmark::DoNotOptimize(reported);
    state.SetItemsProcessed(Song().events * state.iterations());
    state.counters["ns/event"] = benchmark::Counter(double(Song().events * state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocations"] = double(allocationsInPasses);
}
BENCHMARK(DispatchWholeSong)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

static void PassWithNothingDue(benchmark::State& state)
{
    TMidiPlayer player;
    player.SetMidiFile(&Song().song);
    player.SetOnMidiEvent([](PMidiEvent) {});
    player.SetCurrentTime(0);
    player.DispatchDue(1000);
    const int time = player.CurrentTime();
    const std::size_t before = allocations;
    for (auto _ : state)
        player.DispatchDue(time); // no time has passed: every track's next event is still ahead
    state.counters["allocations"] = double(allocations - before);
}
BENCHMARK(PassWithNothingDue);

// An arrow press on the 50 MB song: the player's seek 5 s on or back, then the channels'
// state at the new place, as the transport asks for it.
static void SeekInTheBigSong(benchmark::State& state)
{
    TMidiPlayer player;
    player.SetMidiFile(&BigSong().song);
    const TChannelStates channels(BigSong().song);
    player.SetCurrentTime(0);
    const int length = static_cast<int>(player.TempoMap().MsAt(BigSong().song.MidiLength()));
    int time = length / 2;
    std::uint32_t seed = 1;
    std::size_t messages = 0;
    for (auto _ : state) {
        seed = seed * 1664525u + 1013904223u;
        time = std::clamp(time + ((seed >> 16) % 2 ? 5000 : -5000), 0, length);
        player.SetCurrentTime(time);
        messages += channels.MessagesBefore(player.DueLimit()).size();
    }
    benchmark::DoNotOptimize(messages);
    state.counters["song_s"] = length / 1000.0;
}
BENCHMARK(SeekInTheBigSong)->Unit(benchmark::kMicrosecond);

namespace {

// The songs whose summary is measured: the generated song, and songs of settings alone.
struct SummedSong {
    const char* Name;
    smf::Bytes (*Generate)();
};
const SummedSong SummedSongs[] {
    {"generated_50MB", [] { return GenerateSong(50 << 20); }},
    {"generated_1MB", [] { return GenerateSong(1 << 20); }},
    {"nrpns_65000", [] { return GenerateNrpnSong(65000); }},
    {"nrpns_100000", [] { return GenerateNrpnSong(100000); }},
    {"controllers_1MB_1_track", [] { return GenerateControllerSong(1 << 20, 1); }},
    {"controllers_1MB_16_tracks", [] { return GenerateControllerSong(1 << 20, 16); }},
    {"controllers_1MB_16384_tracks", [] { return GenerateControllerSong(1 << 20, 16384); }},
    {"pressures_1MB", [] { return GeneratePressureSong(1 << 20); }},
    {"notes_1MB", [] { return GenerateNoteSong(1 << 20); }},
};

void CountSong(benchmark::State& state, const smf::Bytes& file, const LoadedSong& loaded)
{
    state.counters["MB"] = double(file.size()) / double(1 << 20);
    state.counters["events"] = double(loaded.events);
}

// The reader's load of the song, the yardstick for its summary.
void ReadSong(benchmark::State& state, const SummedSong& summed)
{
    const smf::Bytes file = summed.Generate();
    const TempFile temp(file);
    TMidiFile song;
    song.SetFileName(temp.Path());
    for (auto _ : state)
        song.LoadSong();
    CountSong(state, file, LoadedSong(file));
}

// Once per song: what each channel is set to, for every later seek.
void SumChannels(benchmark::State& state, const SummedSong& summed)
{
    const smf::Bytes file = summed.Generate();
    const LoadedSong loaded(file); // before the timing
    for (auto _ : state)
        benchmark::DoNotOptimize(TChannelStates(loaded.song));
    CountSong(state, file, loaded);
}

// A seek's messages at the song's middle, where each slot has changes before and after.
void SeekInSong(benchmark::State& state, const SummedSong& summed)
{
    const LoadedSong loaded(summed.Generate());
    const TChannelStates channels(loaded.song);
    std::size_t messages = 0;
    for (auto _ : state)
        messages = channels.MessagesBefore(loaded.song.MidiLength() / 2).size();
    state.counters["messages"] = double(messages);
}

} // namespace

int main(int argc, char** argv)
{
    for (const SummedSong& summed : SummedSongs) {
        benchmark::RegisterBenchmark((std::string("LoadSong/") + summed.Name).c_str(), ReadSong, summed)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("ChannelSummary/") + summed.Name).c_str(), SumChannels, summed)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("SeekMessages/") + summed.Name).c_str(), SeekInSong, summed)->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
