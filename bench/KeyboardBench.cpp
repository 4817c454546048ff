// A note-on and note-off pair through ShowMidiEvent, each followed by the repaint of its
// key on an offscreen window, as the clock's ticks bring them.

#include "keyboard/PianoKeyboard.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>

#include <cstdlib>

static void NoteOnOffWithRepaint(benchmark::State& state)
{
    QWidget window;
    auto* keyboard = new TPianoKeyboard(&window); // owned by the window
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        state.SkipWithError("the window was not shown");
        return;
    }
    std::uint8_t note = 36;
    for (auto _ : state) {
        keyboard->ShowMidiEvent(0x90, note, 100, pcBlue);
        QCoreApplication::processEvents();
        keyboard->ShowMidiEvent(0x80, note, 0, pcBlue);
        QCoreApplication::processEvents();
        note = static_cast<std::uint8_t>(note == 95 ? 36 : note + 1);
    }
}
BENCHMARK(NoteOnOffWithRepaint)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
