// The main window with the built-in synthesizer on a private sound server's null sink, on
// Qt's offscreen platform: a song plays legato while the "Klang" submenu switches TimGM6mb
// to FluidR3 and back. Measured on the system's steady clock: the longest the GUI thread
// kept a 10 ms heartbeat waiting, and how long each switch took to load; recorded at the
// sink's monitor: the longest silence within the song. FluidSynth's own program, given the
// same song and the same switches on its shell ("load"), is recorded the same way.
//
//   soundfont_switch pulseaudio|pipewire

#include "application/Main.h"
#include "application/SoundChoice.h"
#include "devices/FluidSynthDriver.h"

#include "SmfWriter.h"
#include "SoundServers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const std::string TimGM = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const std::string FluidR3 = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr int SongMs = 12000;
constexpr int FirstSwitchMs = 3000;
constexpr int SecondSwitchMs = 7000;

// A clarinet legato in quarter seconds over strings held four seconds each, 120 quarters a
// minute: something sounds at every moment of the song.
smf::Bytes LegatoSong()
{
    constexpr std::uint16_t Division = 480;
    constexpr std::uint32_t Step = Division / 2;
    smf::TrackWriter clarinet;
    clarinet.Tempo(0, 500000).Short(0, 0xC0, 71);
    const std::uint8_t scale[] {60, 62, 64, 65, 67, 69, 71, 72};
    for (std::uint32_t i = 0; i < SongMs / 250; ++i)
        clarinet.Short(0, 0x90, scale[i % 8], 90).Short(Step, 0x80, scale[i % 8], 0);
    clarinet.End(0);
    smf::TrackWriter strings;
    strings.Short(0, 0xC1, 48);
    for (int chord = 0; chord < SongMs / 4000; ++chord) {
        strings.Short(0, 0x91, 48, 70).Short(0, 0x91, 55, 70);
        strings.Short(8 * Division, 0x81, 48, 0).Short(0, 0x81, 55, 0);
    }
    strings.End(0);
    return smf::Join({smf::Header(1, 2, Division), clarinet.Chunk(), strings.Chunk()});
}

struct TSilence {
    double Ms = 0;
    double EndsAtMs = 0; // counted from the song's first sound
};

// The longest run of quiet samples within the song, from its first sound on: its fading
// end is no gap.
TSilence LongestSilence(const std::vector<float>& samples)
{
    constexpr float Quiet = 0.0005f;
    const auto loud = [](float sample) { return std::abs(sample) > Quiet; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    const auto last = first + std::min<std::ptrdiff_t>(samples.end() - first, std::ptrdiff_t {SongMs - 100} * 44100 / 1000);
    std::size_t longest = 0, run = 0;
    auto end = first;
    for (auto it = first; it < last; ++it) {
        run = loud(*it) ? 0 : run + 1;
        if (run > longest) {
            longest = run;
            end = it;
        }
    }
    return {1000.0 * double(longest) / 44100, 1000.0 * double(end - first) / 44100};
}

void Wait(int ms)
{
    QTest::qWait(ms);
}

struct TFigures {
    double longestBeatMs = 0;  // the longest wait between two heartbeats, the whole song
    double longestBeatAtMs = 0; // when it ended, from the song's start
    double switchLoadMs[2] {}; // from the choice to the new SoundFont playing
    TSilence silence;
};

// With no switch the same song shows what the machine and the measuring give by themselves.
TFigures MeasureOurs(const SinkServer& server, const std::string& song, bool switching)
{
    TFigures figures;
    devices::SetSoundFontFile(TimGM);
    TForm1 form;
    form.show();
    while (!form.Output().Ready())
        Wait(5);
    Wait(1500); // a stream the server has only just started settles
    SinkRecorder recorder(server);
    QElapsedTimer sinceBeat;
    auto start = Clock::now();
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(10);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        if (const double waited = double(sinceBeat.nsecsElapsed()) / 1e6; waited > figures.longestBeatMs) {
            figures.longestBeatMs = waited;
            figures.longestBeatAtMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
        sinceBeat.restart();
    });
    start = Clock::now();
    form.PlayFile(QString::fromStdString(song));
    sinceBeat.start();
    heartbeat.start();
    const auto at = [&](int ms) {
        while (Clock::now() - start < std::chrono::milliseconds(ms))
            Wait(1);
    };
    int done = 0;
    for (const auto& [ms, font] : {std::pair {FirstSwitchMs, FluidR3}, std::pair {SecondSwitchMs, TimGM}}) {
        at(ms);
        if (!switching)
            continue;
        const auto chosen = Clock::now();
        form.SoundChoice().Choose(QString::fromStdString(font));
        while (form.SoundChoice().Loading())
            Wait(1);
        figures.switchLoadMs[done++] = std::chrono::duration<double, std::milli>(Clock::now() - chosen).count();
    }
    at(SongMs + 1500);
    heartbeat.stop();
    figures.silence = LongestSilence(recorder.Stop());
    return figures;
}

// FluidSynth's program reads its shell from our pipe: the same song, the same loads.
TSilence MeasurePeer(const SinkServer& server, const std::string& song)
{
    SinkRecorder recorder(server);
    const std::string command = "fluidsynth -q -a pulseaudio -g 0.2 " + TimGM + " " + song + " >/dev/null 2>&1";
    FILE* shell = popen(command.c_str(), "w");
    if (!shell)
        return {-1, 0};
    const auto start = Clock::now();
    for (const auto& [ms, font] : {std::pair {FirstSwitchMs, FluidR3}, std::pair {SecondSwitchMs, TimGM}}) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
        std::fprintf(shell, "load %s\n", font.c_str());
        std::fflush(shell);
    }
    std::this_thread::sleep_until(start + std::chrono::milliseconds(SongMs + 1500));
    std::fprintf(shell, "quit\n");
    pclose(shell);
    return LongestSilence(recorder.Stop());
}

} // namespace

int main(int argc, char** argv)
{
    const std::string kind = argc == 2 ? argv[1] : "";
    if (kind != "pulseaudio" && kind != "pipewire") {
        std::fprintf(stderr, "usage: soundfont_switch pulseaudio|pipewire\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::unique_ptr<SinkServer> server = StartSinkServer(kind == "pipewire" ? SoundServerKind::PipeWire : SoundServerKind::PulseAudio);
    if (!server->Ready()) {
        std::fprintf(stderr, "no %s server\n", kind.c_str());
        return 1;
    }
    const std::string song = server->Folder() + "/legato.mid";
    const smf::Bytes bytes = LegatoSong();
    std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    const TFigures ours = MeasureOurs(*server, song, true);
    const TFigures unswitched = MeasureOurs(*server, song, false);
    const TSilence peer = MeasurePeer(*server, song);
    std::printf("%s: TimGM6mb -> FluidR3 at %d ms -> TimGM6mb at %d ms, %d ms song\n", server->Name(), FirstSwitchMs, SecondSwitchMs, SongMs);
    std::printf("  longest wait of the GUI thread's 10 ms heartbeat: %.1f ms, ending %.0f ms in (%.1f ms without switching)\n",
        ours.longestBeatMs, ours.longestBeatAtMs, unswitched.longestBeatMs);
    std::printf("  loading until it plays: FluidR3 %.0f ms, TimGM6mb %.0f ms\n", ours.switchLoadMs[0], ours.switchLoadMs[1]);
    std::printf("  longest silence in the song at the sink: %.1f ms, ending %.0f ms in (%.1f ms without switching)\n",
        ours.silence.Ms, ours.silence.EndsAtMs, unswitched.silence.Ms);
    std::printf("  FluidSynth's program, loading on its shell: longest silence %.1f ms, ending %.0f ms in (ratio to ours %.2f)\n",
        peer.Ms, peer.EndsAtMs, ours.silence.Ms > 0 ? peer.Ms / ours.silence.Ms : 0.0);
    return 0;
}
