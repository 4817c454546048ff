// The built-in synthesizer on a private PulseAudio server with a null sink: the cost of
// SendShort, the time to open device 0, and the latency of the audio path as the server
// reports it.

#include "output/MidiOut.h"
#include "devices/FluidSynthDriver.h"
#include "devices/PulseStream.h"
#include "devices/Synthesizer.h"

#include "RecordingDriver.h"
#include "SoundServers.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <thread>

namespace {

PulseServer& Pulse()
{
    static PulseServer pulse;
    return pulse;
}

} // namespace

// A dense song sends about a hundred messages in a tick, then the GUI thread waits for
// the next one: each iteration times such a burst, and the audio thread plays it between.
static void SendShortToSynth(benchmark::State& state)
{
    TMidiOutput output;
    if (!Pulse().Ready() || !output.OpenDevice()) {
        state.SkipWithError("no sound server for the synthesizer");
        return;
    }
    constexpr int Burst = 100;
    std::uint8_t key = 36;
    std::vector<double> perMessage;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < Burst / 2; ++i) {
            output.SendShort(0x90, key, 100);
            output.SendShort(0x80, key, 0);
            key = static_cast<std::uint8_t>(key == 96 ? 36 : key + 1);
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        perMessage.push_back(took.count() * 1e9 / Burst);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The median burst: on two cores the synthesizer's and the server's threads now and
    // then take the processor in the middle of one.
    std::nth_element(perMessage.begin(), perMessage.begin() + long(perMessage.size() / 2), perMessage.end());
    state.counters["ns/message"] = perMessage[perMessage.size() / 2];
    state.counters["stream latency ms"] = Pulse().StreamLatencyMs();
    state.counters["synth period ms"] = 1000.0 * devices::TPulseStream::PeriodFrames / devices::TFluidSynth::SampleRate;
}
BENCHMARK(SendShortToSynth)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

static void OpenDeviceZero(benchmark::State& state)
{
    TMidiOutput output;
    for (auto _ : state) {
        if (!output.OpenDevice()) {
            state.SkipWithError("device 0 did not open");
            return;
        }
        state.PauseTiming();
        output.CloseDevice();
        state.ResumeTiming();
    }
}
BENCHMARK(OpenDeviceZero)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Pulse();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
