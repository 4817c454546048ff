// From a note arriving at the program's MIDI input to its sound, measured in the JACK
// graph's own frames: a private JACK server (the dummy back end, 48 kHz, 256-frame periods)
// carries both the MIDI keyboard (a virtual port this tool plays) and the built-in
// synthesizer's audio (no PulseAudio: device 0 plays through JACK), which a client of this
// tool records. Each note's latency is its onset's frame minus the frame at which it was
// sent; a note waits at least for the cycle that carries it to the input and the cycle
// that renders it. With --peer, FluidSynth's own program takes the window's place on the
// same server (its JACK MIDI input and JACK audio), for comparison; with --practice the
// practice window is open beside the window, its frames running, its keys lit by the notes.
//
//   input_latency SOUNDFONT [NOTES] [--peer | --practice]

#include "application/Main.h"
#include "application/PracticeSession.h"
#include "devices/FluidSynthDriver.h"

#include "JackRecorder.h"
#include "SoundServers.h"

#include <QApplication>
#include <QTest>

#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>

namespace {

double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

std::string PortStartingWith(const std::string& prefix)
{
    std::istringstream ports(ChildProcess::OutputOf({"jack_lsp"}));
    for (std::string line; std::getline(ports, line);)
        if (line.rfind(prefix, 0) == 0)
            return line;
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: input_latency SOUNDFONT [NOTES] [--peer | --practice]\n");
        return 2;
    }
    const int notes = argc > 2 ? std::stoi(argv[2]) : 100;
    const bool peer = argc > 3 && std::string(argv[3]) == "--peer";
    const bool practice = argc > 3 && std::string(argv[3]) == "--practice";
    JackServer jack;
    if (!jack.Ready())
        return 1;
    setenv("PULSE_SERVER", "unix:/nonexistent/korvanel", 1); // device 0 on JACK
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    devices::SetSoundFontFile(argv[1]);
    std::optional<TForm1> form;
    std::optional<ChildProcess> fluidsynth;
    if (peer)
        fluidsynth.emplace(std::vector<std::string> {"fluidsynth", "-a", "jack", "-m", "jack", "-i", "-s", "-o", "midi.autoconnect=0", argv[1]});
    else
        form.emplace();
    while (form && !form->Output().Ready())
        QTest::qWait(10);
    if (form && practice)
        form->Practice().Open();

    RtMidiOut keyboard(RtMidi::UNIX_JACK, "Latency-Keyboard");
    keyboard.openVirtualPort("Tasten");
    std::string input;
    WaitFor([&] { return !(input = PortStartingWith("Latency-Keyboard")).empty(); });
    if (form)
        form->SelectInput(QString::fromStdString(input));
    else if (!WaitFor([] { return ChildProcess::Succeeds({"jack_connect", "Latency-Keyboard:Tasten", "fluidsynth-midi:midi_00"}); }))
        input.clear();
    const std::string synth = PortStartingWith(peer ? "fluidsynth-midi:left" : "fluidsynth");
    const double seconds = notes * 0.4 + 3;
    JackRecorder recorder(synth, static_cast<std::size_t>(seconds * 48000));
    if (input.empty() || synth.empty() || !recorder.Ready()) {
        std::fprintf(stderr, "no input port or synthesizer port\n");
        return 1;
    }
    auto play = [&](std::vector<unsigned char> message) { keyboard.sendMessage(&message); };
    QTest::qWait(1000); // the stream settles

    std::vector<std::uint32_t> sentAt;
    std::uint32_t seed = 4711;
    for (int n = 0; n < notes; ++n) {
        seed = seed * 1664525u + 1013904223u;
        QTest::qWait(150 + static_cast<int>((seed >> 8) % 200));
        sentAt.push_back(recorder.FrameNow());
        play({0x99, 76, 127}); // a hi woodblock
        QTest::qWait(40);
        play({0x89, 76, 0});
    }
    QTest::qWait(500);
    // A note's onset: where its sound first reaches a third of its own peak.
    const std::vector<float>& samples = recorder.Samples();
    const std::size_t window = 48000 / 10;
    std::vector<double> latencies;
    for (const std::uint32_t sent : sentAt) {
        const std::size_t from = sent - recorder.FirstFrame();
        const std::size_t to = std::min(samples.size(), from + window);
        float peak = 0;
        for (std::size_t i = from; i < to; ++i)
            peak = std::max(peak, std::abs(samples[i]));
        for (std::size_t i = from; peak > 0.01f && i < to; ++i)
            if (std::abs(samples[i]) >= peak / 3) {
                latencies.push_back(static_cast<double>(i - from) * 1000.0 / 48000);
                break;
            }
    }
    if (latencies.empty()) {
        std::printf("no note heard\n");
        return 1;
    }
    const double floor = *std::min_element(latencies.begin(), latencies.end());
    std::printf("%s: notes heard %zu of %d; JACK period 5.33 ms\n",
        peer ? "FluidSynth's own program" : practice ? "MIDI-Korvanel, the practice window open" : "MIDI-Korvanel",
        latencies.size(), notes);
    std::printf("  input to sound p50 / p99 / max: %.2f / %.2f / %.2f ms\n", Percentile(latencies, 0.5),
        Percentile(latencies, 0.99), *std::max_element(latencies.begin(), latencies.end()));
    std::vector<double> added;
    for (const double latency : latencies)
        added.push_back(latency - floor);
    std::printf("  beyond the fastest note (%.2f ms) p50 / p99: %.2f / %.2f ms\n", floor, Percentile(added, 0.5), Percentile(added, 0.99));
    return 0;
}
