// The main window with the built-in synthesizer on a private PulseAudio null sink, on
// Qt's offscreen platform: how long making and showing the window takes, how long the
// SoundFont takes to load behind it, how long the GUI thread is held by "Anhalten" and
// "Abspielen", and what the process holds.
//
//   window_figures SOUNDFONT

#include "application/Main.h"
#include "devices/FluidSynthDriver.h"

#include "SoundServers.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double ResidentMb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * 4096.0 / 1e6;
}

// Each run after a pause: a stream the sound server has only just started takes it a
// second to settle, and nobody stops a song that has just begun.
template <typename Action>
double MedianMs(int runs, int pauseMs, Action action)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QTest::qWait(pauseMs);
        const auto start = Clock::now();
        action();
        times.push_back(MsSince(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_figures SOUNDFONT\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PulseServer pulse;
    if (!pulse.Ready()) {
        std::fprintf(stderr, "no PulseAudio server\n");
        return 1;
    }
    devices::SetSoundFontFile(argv[1]);
    const double residentBefore = ResidentMb();

    const auto start = Clock::now();
    TForm1 form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    const double shown = MsSince(start);
    while (!form.Output().Ready())
        QTest::qWait(5);
    const double ready = MsSince(start);
    QTest::qWait(200);
    const double resident = ResidentMb() - residentBefore;

    double play = 0;
    const double stop = MedianMs(5, 2500, [&] {
        form.StopButton().click();
        play += MedianMs(1, 0, [&] { form.Button1().click(); }) / 5;
    });

    std::printf("SoundFont %s\n", argv[1]);
    std::printf("  window made and shown: %.0f ms\n", shown);
    std::printf("  SoundFont loaded behind it: %.0f ms after the start\n", ready);
    std::printf("  \"Anhalten\" holds the GUI thread: %.1f ms (median of 5, each after 2.5 s of playing)\n", stop);
    std::printf("  \"Abspielen\" holds the GUI thread: %.1f ms (mean of 5)\n", play);
    std::printf("  resident memory of the window with its synthesizer: %.0f MB\n", resident);
    return 0;
}
