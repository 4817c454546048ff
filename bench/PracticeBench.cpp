// What practice costs on generated songs of 1 and 10 MB: reading their notes beside loading
// them in the same run, and the rules fed a heard time each frame and a press for each note.

#include "practice/PracticeRules.h"
#include "practice/SongNotes.h"

#include "SongGenerator.h"
#include "TempFile.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

std::unique_ptr<TMidiFile> Load(std::int64_t megabytes)
{
    static std::map<std::int64_t, std::unique_ptr<TempFile>> files;
    auto& file = files[megabytes];
    if (!file)
        file = std::make_unique<TempFile>(GenerateSong(static_cast<std::size_t>(megabytes) << 20));
    auto song = std::make_unique<TMidiFile>();
    song->SetFileName(file->Path());
    song->LoadSong();
    return song;
}

void LoadForComparison(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Load(state.range(0)));
}

void ReadNotes(benchmark::State& state)
{
    const std::unique_ptr<TMidiFile> song = Load(state.range(0));
    const TTempoMap map(*song);
    std::size_t notes = 0;
    for (auto _ : state)
        notes = ReadSongNotes(*song, map).Notes.size();
    state.counters["notes"] = double(notes);
    state.counters["notes/s"] = benchmark::Counter(double(notes * state.iterations()), benchmark::Counter::kIsRate);
}

// Every part played, a heard time each 16 ms frame, each note pressed 20 ms late.
void JudgeASong(benchmark::State& state)
{
    const std::unique_ptr<TMidiFile> song = Load(state.range(0));
    const TSongNotes notes = ReadSongNotes(*song, TTempoMap(*song));
    TPracticeRules rules;
    for (auto _ : state) {
        rules.SetNotes(notes);
        for (int part = 0; part < static_cast<int>(notes.Parts.size()); ++part)
            rules.SetPlayed(part, true);
        std::size_t next = 0;
        const int end = notes.Notes.empty() ? 0 : notes.Notes.back().StartMs + 1000;
        for (int ms = 0; ms < end; ms += 16) {
            for (; next < notes.Notes.size() && notes.Notes[next].StartMs + 20 <= ms; ++next)
                rules.Press(notes.Notes[next].Key, 100, notes.Notes[next].StartMs + 20);
            rules.HeardAt(ms);
        }
        benchmark::DoNotOptimize(rules.EndRound());
    }
    state.counters["notes/s"] =
        benchmark::Counter(double(notes.Notes.size() * state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(LoadForComparison)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadNotes)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(JudgeASong)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
