// How fast a song is written as sound, in a fresh process as a user meets it.
//
//   render_speed write-5min FILE     a generated five-minute song of 16 busy channels
//   render_speed write-1mb FILE      the generated 1 MB song of the reader's figures
//   render_speed ours SONG SF OUT THREADS
//                                    writes SONG into OUT with SoundFont SF, its voices on
//                                    THREADS threads; prints the seconds it took and the
//                                    song's length in seconds
//   render_speed share SF            the resident set with one synthesizer on SF, and with a
//                                    second one on it, as a save beside the playing one makes

#include "render/SongRenderer.h"

#include "devices/Synthesizer.h"

#include "player/TempoMap.h"
#include "song/MidiFile.h"

#include "SongGenerator.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

void Write(const smf::Bytes& bytes, const char* path)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Sixteen channels of chords, runs and drums at 120 a minute for five minutes.
smf::Bytes FiveMinuteSong()
{
    constexpr int Tracks = 16, Division = 480, Quarters = 600;
    smf::Bytes file = smf::Header(1, Tracks, Division);
    for (int t = 0; t < Tracks; ++t) {
        const auto channel = static_cast<std::uint8_t>(t);
        smf::TrackWriter track;
        track.Short(0, std::uint8_t(0xC0 | channel), std::uint8_t(t * 8)).Short(0, std::uint8_t(0xB0 | channel), 91, 60);
        const int step = t == 9 ? Division / 4 : Division / (1 + t % 4); // drums in sixteenths
        for (int tick = 0, n = 0; tick < Quarters * Division; tick += step, ++n) {
            const auto note = static_cast<std::uint8_t>(t == 9 ? 35 + n % 12 : 36 + (t * 5 + n * 7) % 48);
            track.Short(0, std::uint8_t(0x90 | channel), note, std::uint8_t(60 + n % 50));
            track.Short(static_cast<std::uint32_t>(step), std::uint8_t(0x80 | channel), note, 0);
        }
        file = smf::Join({file, track.End().Chunk()});
    }
    return file;
}

double ResidentMb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * 4096.0 / 1e6;
}

double SongSeconds(const char* path)
{
    TMidiFile song;
    song.SetFileName(path);
    song.LoadSong();
    return TTempoMap(song).MsAt(song.MidiLength()) / 1000;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "write-5min") == 0) {
        Write(FiveMinuteSong(), argv[2]);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "write-1mb") == 0) {
        Write(GenerateSong(1 << 20), argv[2]);
        return 0;
    }
    if (argc == 6 && std::strcmp(argv[1], "ours") == 0) {
        render::TRenderOptions options;
        options.SoundFont = argv[3];
        options.Threads = std::stoi(argv[5]);
        const std::atomic<bool> never {false};
        const auto start = std::chrono::steady_clock::now();
        render::RenderSong(argv[2], argv[4], options, nullptr, never);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%.3f %.1f\n", seconds, SongSeconds(argv[2]));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "share") == 0) {
        const double before = ResidentMb();
        const devices::TFluidSynth playing(argv[2]);
        const double one = ResidentMb();
        const devices::TFluidSynth saving(argv[2]);
        std::printf("one synthesizer: +%.1f MB; a second on the same SoundFont: +%.1f MB\n", one - before, ResidentMb() - one);
        return 0;
    }
    std::fprintf(stderr, "usage: render_speed write-5min|write-1mb FILE | ours SONG SF OUT THREADS | share SF\n");
    return 2;
}
