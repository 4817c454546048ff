// Cost of the dispatch pass: per dispatched event, and for a pass with nothing due; cost
// of a seek (an arrow press) on a big song, and of the channel summary it reads.

#include "player/ChannelStates.h"
#include "player/MidiPlayer.h"

#include "SongGenerator.h"
#include "TempFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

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
    explicit LoadedSong(std::size_t bytes)
    {
        const TempFile file(GenerateSong(bytes));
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
    static LoadedSong loaded(4 << 20);
    return loaded;
}

LoadedSong& BigSong()
{
    static LoadedSong loaded(50 << 20);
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

// Once per song: what each channel is set to, for every later seek.
static void ChannelSummaryOfTheBigSong(benchmark::State& state)
{
    const TMidiFile& song = BigSong().song; // made before the timing
    for (auto _ : state)
        benchmark::DoNotOptimize(TChannelStates(song));
}
BENCHMARK(ChannelSummaryOfTheBigSong)->Unit(benchmark::kMillisecond);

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

BENCHMARK_MAIN();
