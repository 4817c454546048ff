// Reader throughput on generated songs of 1, 10 and 50 MB, and the memory kept per event.

#include "song/MidiFile.h"

#include "SongGenerator.h"
#include "TempFile.h"

#include <benchmark/benchmark.h>

// Writes the generated song to a temporary file once, outside the timing, then loads it again and
// again into the same TMidiFile. Events and allocated bytes are read after the last pass, so they
// describe one loaded song.
static void LoadSong(benchmark::State& state)
{
    const TempFile file(GenerateSong(static_cast<std::size_t>(state.range(0)) << 20));
    const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(file.Path()));
    TMidiFile song;
    song.SetFileName(file.Path());
    for (auto _ : state)
        song.LoadSong();

    std::int64_t events = 0;
    for (int t = 0; t < song.TrackCount(); ++t)
        events += song.TrackAt(t)->EventTotal();
    const std::size_t allocated = song.AllocatedBytes();
    state.SetBytesProcessed(bytes * state.iterations());
    // The total over all passes, which kIsRate divides by the elapsed time.
    state.counters["events/s"] = benchmark::Counter(double(events * state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes/event"] = double(allocated) / double(events);
    state.counters["events"] = double(events);
}
// Rates use wall-clock time, so waiting for the file counts too.
BENCHMARK(LoadSong)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
