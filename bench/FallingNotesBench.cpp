// The falling notes and the practice keyboard on a real display (run it under Xvfb): frames a
// second, the gaps between frames and the processor time a frame takes, at the display's rate,
// for a song file or a dense generated one. With --idle the same frame clock runs without the
// widgets: the figure to subtract.
//
//   falling_notes_bench <song.mid | --dense> [--seconds N] [--idle] [--xvfb-pid PID]
//                       [--picture out.png] [--write-dense out.mid] [--size 1280x720]

#include "SmfWriter.h"

#include "player/TempoMap.h"
#include "practice/SongNotes.h"
#include "practice/view/FallingNotes.h"
#include "practice/view/FrameClock.h"
#include "practice/view/PracticeKeyboard.h"
#include "song/MidiFile.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// 16 channels, 40 notes a second together: each channel a 300 ms note every 400 ms, the
// channels 25 ms apart, over the keys C2 to C7, at 120 quarter notes a minute.
smf::Bytes DenseSong(int seconds)
{
    constexpr int Tracks = 16;
    smf::Bytes file = smf::Header(1, Tracks, 480);
    for (int t = 0; t < Tracks; ++t) {
        const auto channel = static_cast<std::uint8_t>(t);
        smf::TrackWriter track;
        track.Text(0, 3, "Kanal " + std::to_string(t + 1)).Short(0, 0xC0 | channel, std::uint8_t(t * 8));
        std::uint32_t wait = static_cast<std::uint32_t>(24 * t);
        for (int n = 0; n < seconds * 10 / 4; ++n) {
            const auto key = static_cast<std::uint8_t>(36 + (7 * t + 5 * n) % 61);
            track.Short(wait, 0x90 | channel, key, std::uint8_t(40 + (n * 13 + t) % 88));
            track.Short(288, 0x80 | channel, key, 0);
            wait = 96;
        }
        file = smf::Join({file, track.End().Chunk()});
    }
    return file;
}

double ProcessCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The processor time of another process so far (user and system), from /proc; 0 for none.
double OtherCpuMs(long pid)
{
    if (pid <= 0)
        return 0;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2)); // the name may hold spaces
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14)
            ticks += std::stod(field);
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double Percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

// The falling notes, keeping when each paint began and the processor time it took.
class TTimedFallingNotes : public TFallingNotes {
public:
    std::vector<TClock::time_point> PaintStarts;
    std::vector<double> PaintCpuMs;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        PaintStarts.push_back(TClock::now());
        const double cpu = ProcessCpuMs();
        TFallingNotes::paintEvent(event);
        PaintCpuMs.push_back(ProcessCpuMs() - cpu);
    }
};

struct TOptions {
    std::string Song;
    bool Dense = false;
    int Seconds = 20;
    bool Idle = false;
    long XvfbPid = 0;
    std::string Picture;
    std::string WriteDense;
    QSize Size {1280, 720};
};

TOptions ParseOptions(int argc, char** argv)
{
    TOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (arg == "--dense")
            options.Dense = true;
        else if (arg == "--seconds")
            options.Seconds = std::max(1, std::stoi(value()));
        else if (arg == "--idle")
            options.Idle = true;
        else if (arg == "--xvfb-pid")
            options.XvfbPid = std::stol(value());
        else if (arg == "--picture")
            options.Picture = value();
        else if (arg == "--write-dense")
            options.WriteDense = value();
        else if (arg == "--size") {
            const QStringList size = QString::fromStdString(value()).split('x');
            if (size.size() == 2)
                options.Size = {size[0].toInt(), size[1].toInt()};
        }
        else
            options.Song = arg;
    }
    return options;
}

TSongNotes LoadNotes(const TOptions& options)
{
    std::string file = options.Song;
    if (options.Dense) {
        file = options.WriteDense.empty() ? "/tmp/korvanel-dense-song.mid" : options.WriteDense;
        const smf::Bytes bytes = DenseSong(60);
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    }
    TMidiFile song;
    song.SetFileName(file);
    song.LoadSong();
    return ReadSongNotes(song, TTempoMap(song));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const TOptions options = ParseOptions(argc, argv);
    const TSongNotes notes = LoadNotes(options);
    if (notes.Notes.empty()) {
        std::cerr << "falling_notes_bench: the song has no notes: give a song with notes, or --dense\n";
        return 2;
    }
    int lowest = 127, highest = 0, songEndMs = 0;
    for (const TPracticeNote& note : notes.Notes) {
        lowest = std::min<int>(lowest, note.Key);
        highest = std::max<int>(highest, note.Key);
        songEndMs = std::max(songEndMs, note.EndMs);
    }
    // The first part is the player's.
    std::vector<bool> played(notes.Parts.size());
    played.front() = true;
    const std::vector<QColor> colours = PartColours(played);
    const TFallingSong song = FallingSong(notes.Notes);

    QWidget window;
    auto* falling = new TTimedFallingNotes; // owned by the window through the layout
    auto* keyboard = new TPracticeKeyboard;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(falling, 3);
    layout->addWidget(keyboard, 1);
    keyboard->SetRange(KeyRangeCovering(lowest, highest));
    window.resize(options.Size);
    if (!options.Idle)
        window.show();

    TFrameClock clock;
    clock.SetRateHz(QGuiApplication::primaryScreen()->refreshRate());
    const double loopMs = songEndMs + 1000.0; // a short song plays again and again
    std::array<std::optional<QColor>, 128> lit;
    const auto start = TClock::now();
    const double cpuStart = ProcessCpuMs();
    const double xvfbStart = OtherCpuMs(options.XvfbPid);
    bool pictured = false;
    // The frames whose bars changed: their number and when they began.
    std::vector<std::pair<long long, TClock::time_point>> moved;
    long long frames = 0;
    clock.SetOnFrame([&] {
        ++frames;
        const double elapsedMs = std::chrono::duration<double, std::milli>(TClock::now() - start).count();
        if (elapsedMs >= options.Seconds * 1000.0)
            QApplication::quit();
        if (options.Idle)
            return;
        const double heardMs = std::fmod(elapsedMs, loopMs) - 500;
        const TBarView view {keyboard->Range(), falling->size(), 3000, 1.0, falling->NameSize()};
        auto bars = VisibleBars(song, colours, heardMs, view);
        if (bars != falling->Bars())
            moved.emplace_back(frames, TClock::now());
        falling->SetBars(std::move(bars));
        const auto now = SoundingKeys(song, colours, heardMs);
        for (std::size_t key = 0; key < now.size(); ++key)
            if (now[key] != lit[key])
                keyboard->SetLit(static_cast<int>(key), now[key]);
        lit = now;
        if (!options.Picture.empty() && !pictured && heardMs > 1500) {
            window.grab().save(QString::fromStdString(options.Picture));
            pictured = true;
        }
    });
    clock.Start();
    app.exec();

    const double wallMs = std::chrono::duration<double, std::milli>(TClock::now() - start).count();
    const double cpuMs = ProcessCpuMs() - cpuStart;
    const double xvfbMs = OtherCpuMs(options.XvfbPid) - xvfbStart;
    const double periodMs = 1000.0 / clock.RateHz();
    // When each moved frame was on the screen: the first paint after its frame began. The
    // first second shows the window and loads its fonts: the frames from then on.
    std::vector<std::pair<long long, TClock::time_point>> shown;
    for (const auto& [number, frame] : moved) {
        const auto paint = std::lower_bound(falling->PaintStarts.begin(), falling->PaintStarts.end(), frame);
        if (frame - start >= std::chrono::seconds(1) && paint != falling->PaintStarts.end())
            shown.emplace_back(number, *paint);
    }
    // Between two frames in a row that both moved the bars (a still song paints nothing).
    std::vector<double> gaps;
    for (std::size_t i = 1; i < shown.size(); ++i)
        if (shown[i].first == shown[i - 1].first + 1)
            gaps.push_back(std::chrono::duration<double, std::milli>(shown[i].second - shown[i - 1].second).count());
    const auto late = std::count_if(gaps.begin(), gaps.end(), [&](double gap) { return gap > 2 * periodMs; });
    std::printf("platform %s, display rate %.1f Hz, window %dx%d, %s, %zu notes, %zu parts, %d s\n",
        QGuiApplication::platformName().toUtf8().constData(), clock.RateHz(), window.width(), window.height(),
        options.Dense ? "dense song" : options.Song.c_str(), notes.Notes.size(), notes.Parts.size(), options.Seconds);
    if (options.Idle) {
        std::printf("idle (no widgets): process %.1f %% of a core, Xvfb %.1f %%\n", 100 * cpuMs / wallMs,
            100 * xvfbMs / wallMs);
        return 0;
    }
    std::printf("frames %lld, %.1f a second, %zu of them moved the bars; between two such frames in a row on the screen: "
                "median %.2f ms, p99 %.2f ms, max %.2f ms, %lld over 2 frame times (%.1f ms)\n",
        frames, 1000.0 * static_cast<double>(frames) / wallMs, moved.size(),
        Percentile(gaps, 0.5), Percentile(gaps, 0.99), gaps.empty() ? 0.0 : *std::max_element(gaps.begin(), gaps.end()),
        static_cast<long long>(late), 2 * periodMs);
    std::printf("paint of the falling notes: median %.3f ms, p99 %.3f ms processor time\n",
        Percentile(falling->PaintCpuMs, 0.5), Percentile(falling->PaintCpuMs, 0.99));
    std::printf("process %.1f %% of a core (%.3f ms a frame), Xvfb %.1f %% of a core\n", 100 * cpuMs / wallMs,
        cpuMs / std::max<double>(1, static_cast<double>(frames)), 100 * xvfbMs / wallMs);
    return 0;
}
