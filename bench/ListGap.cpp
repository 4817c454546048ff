// How long the silence between two songs of a play list lasts, heard at the sound output:
// eight songs, each an organ chord sounding to its very end with a woodblock hit at its
// start, given to the window together and played one after another through the program's
// own path into a null sink of a private PulseAudio or PipeWire, whose monitor is recorded.
// Each song's sound ends where its end is (its last note held to its end-of-track, its tail
// played out); the gap is the time from there to the next song's hit, to the millisecond. Beside it in the
// same run, FluidSynth's own command-line player given the same songs on the same server.
//
//   list_gap pulseaudio|pipewire SOUNDFONT

#include "application/Main.h"
#include "application/PlayListPlayer.h"
#include "devices/FluidSynthDriver.h"

#include "SmfWriter.h"
#include "SoundServers.h"

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int Rate = 44100;
constexpr int Songs = 8;
constexpr int Division = 480; // at 120 quarters a minute: 960 ticks a second

// A second long: the organ and the hit at its start, the organ held to the end-of-track.
smf::Bytes Song()
{
    const smf::TrackWriter track = smf::TrackWriter()
                                       .Tempo(0, 500000)
                                       .Short(0, 0xC0, 19)
                                       .Short(0, 0x90, 60, 30)
                                       .Short(0, 0x90, 67, 30)
                                       .Short(0, 0x99, 76, 127)
                                       .Short(40, 0x89, 76, 0)
                                       .Short(920, 0x80, 60, 0)
                                       .Short(0, 0x80, 67, 0)
                                       .End(0);
    return smf::Join({smf::Header(0, 1, Division), track.Chunk()});
}

QStringList WriteSongs(const std::string& folder)
{
    const smf::Bytes file = Song();
    QStringList paths;
    for (int n = 0; n < Songs; ++n) {
        const std::string path = folder + "/song" + std::to_string(n) + ".mid";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        paths << QString::fromStdString(path);
    }
    return paths;
}

double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// The loudest sample of each millisecond.
std::vector<float> Envelope(const std::vector<float>& samples)
{
    constexpr std::size_t Block = Rate / 1000;
    std::vector<float> envelope(samples.size() / Block);
    for (std::size_t i = 0; i < envelope.size() * Block; ++i)
        envelope[i / Block] = std::max(envelope[i / Block], std::abs(samples[i]));
    return envelope;
}

// At each hit but the first: how long before the next song's first sound the last song's
// organ ended, in ms. A sound is a quarter of the organ's level in the middle of the last
// song (the reverberation after it is far softer): the next song begins where it rises to
// its hit, within 20 ms before it; 0 where the last song sounded into it.
struct TTransition {
    double GapMs;   // from the last song's end to the next one's first sound
    double HeardMs; // the last song, from its hit to its end: a second where nothing is cut
};

std::vector<TTransition> Transitions(const std::vector<float>& samples)
{
    const std::vector<float> envelope = Envelope(samples);
    const float loudest = envelope.empty() ? 0 : *std::max_element(envelope.begin(), envelope.end());
    std::vector<std::size_t> hits; // in ms
    for (std::size_t ms = 0; ms < envelope.size(); ++ms)
        if (envelope[ms] >= loudest / 3 && (hits.empty() || ms - hits.back() > 500)) // hits lie a second and more apart
            hits.push_back(ms);
    std::vector<TTransition> transitions;
    for (std::size_t n = 1; n < hits.size(); ++n) {
        std::vector<float> middle(envelope.begin() + std::ptrdiff_t(hits[n - 1] + 300), envelope.begin() + std::ptrdiff_t(hits[n - 1] + 700));
        std::nth_element(middle.begin(), middle.begin() + std::ptrdiff_t(middle.size() / 2), middle.end());
        const float sound = middle[middle.size() / 2] / 4;
        std::size_t begin = hits[n];
        for (int attack = 0; attack < 20 && envelope[begin - 1] >= sound; ++attack)
            --begin;
        std::size_t end = begin;
        while (end > hits[n - 1] && envelope[end - 1] < sound)
            --end;
        transitions.push_back({static_cast<double>(begin - end), static_cast<double>(end - hits[n - 1])});
    }
    return transitions;
}

double PrintGaps(const char* who, const std::vector<float>& samples)
{
    std::vector<double> gaps, heard;
    for (const TTransition& transition : Transitions(samples)) {
        gaps.push_back(transition.GapMs);
        heard.push_back(transition.HeardMs);
    }
    if (gaps.empty()) {
        std::printf("%s: no song after the first was heard\n", who);
        return -1;
    }
    std::printf("%s: %zu of %d songs followed; from the last one's end to each one's hit: p50 %.1f ms, at most %.1f ms (", who, gaps.size(), Songs - 1,
        Percentile(gaps, 0.5), *std::max_element(gaps.begin(), gaps.end()));
    for (const double gap : gaps)
        std::printf(" %.1f", gap);
    std::printf(" ); each song heard for %.0f to %.0f ms of its 1000\n", *std::min_element(heard.begin(), heard.end()),
        *std::max_element(heard.begin(), heard.end()));
    return Percentile(gaps, 0.5);
}

int Measure(int argc, char** argv, SoundServerKind kind, const char* soundFont)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::unique_ptr<SinkServer> server = StartSinkServer(kind);
    if (!server->Ready())
        return 1;
    const QStringList songs = WriteSongs(server->Folder());
    devices::SetSoundFontFile(soundFont);
    double ours = -1;
    {
        TForm1 form;
        form.show();
        while (!form.Output().Ready())
            QTest::qWait(10);
        QTest::qWait(1500); // its streams settle
        SinkRecorder recorder(*server);
        if (!recorder.Ready())
            return 1;
        form.PlayFiles(songs);
        const TPlayList& list = form.PlayList().List();
        while (list.Current() != Songs - 1 || !form.Transport().Ended())
            QTest::qWait(20);
        QTest::qWait(500);
        ours = PrintGaps((std::string("the program on ") + server->Name()).c_str(), recorder.Stop());
    }
    SinkRecorder recorder(*server);
    if (!recorder.Ready())
        return 1;
    std::vector<std::string> peer {"fluidsynth", "-a", "pulseaudio", "-i", "-q", soundFont};
    for (const QString& song : songs)
        peer.push_back(song.toStdString());
    ChildProcess(peer).Wait();
    QTest::qWait(500);
    const double theirs = PrintGaps("  FluidSynth's own player (-a pulseaudio) given the same songs", recorder.Stop());
    if (ours > 0 && theirs > 0) // a ratio of nothing says nothing
        std::printf("  ours against it (p50): %.2f x\n", ours / theirs);
    return ours >= 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && (std::strcmp(argv[1], "pulseaudio") == 0 || std::strcmp(argv[1], "pipewire") == 0))
        return Measure(argc, argv, std::strcmp(argv[1], "pipewire") == 0 ? SoundServerKind::PipeWire : SoundServerKind::PulseAudio,
            argv[2]);
    std::fprintf(stderr, "usage: list_gap pulseaudio|pipewire SOUNDFONT\n");
    return 2;
}
