// Cost of the dispatch pass: per dispatched event, and for a pass with nothing due.

#include "player/MidiPlayer.h"

#include "SongGenerator.h"
#include "TempFile.h"

#include <benchmark/benchmark.h>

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
    LoadedSong()
    {
        const TempFile file(GenerateSong(4 << 20));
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
    static LoadedSong loaded;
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
        player.SetSpeed(100);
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

BENCHMARK_MAIN();
