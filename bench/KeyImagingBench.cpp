// Building the raised and pressed images and the shape masks of all 60 keys of the
// five-octave keyboard, as a keyboard build does.

#include "keyboard/KeyImaging.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cstdlib>
#include <vector>

static void BuildAllKeyImages(benchmark::State& state)
{
    // One octave: the picture and bevel width of each pitch class.
    const std::vector<std::pair<std::string, int>> octave {{"W0", 1}, {"B0", 2}, {"W1", 1}, {"B0", 2}, {"W2", 1},
        {"W0", 1}, {"B0", 2}, {"W3", 1}, {"B0", 2}, {"W4", 1}, {"B0", 2}, {"W2", 1}};
    std::vector<std::pair<TBitmap, int>> sources;
    for (int group = 0; group < 5; ++group)
        for (const auto& [name, bevelWidth] : octave) {
            TBitmap picture;
            picture.LoadFromResourceName(name);
            sources.emplace_back(std::move(picture), bevelWidth);
        }
    for (auto _ : state) {
        for (const auto& [source, bevelWidth] : sources) {
            TBitmap up(source.Width(), source.Height());
            TBitmap down(source.Width(), source.Height());
            BuildBevelImage(&source, bvRaised, &up, bevelWidth, source.TransparentColor());
            BuildBevelImage(&source, bvPressed, &down, bevelWidth, source.TransparentColor());
            benchmark::DoNotOptimize(CreateColorMask(up, source.TransparentColor()));
        }
    }
}
BENCHMARK(BuildAllKeyImages)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
