// One load of one song in this fresh process, as a user meets it: prints the time and
// how much the process's resident set grew with the song alive.
//
//   first_load write MB FILE     writes a generated song of about MB megabytes
//   first_load ours FILE         TMidiFile::LoadSong
//   first_load fluidsynth FILE   FluidSynth's own loader: from fluid_player_add to the end
//                                of the first 64-frame write after fluid_player_play,
//                                where it parses the file
//   first_load machine           what this machine charges a fresh process for what a short
//                                load cannot spread over its bytes: a fresh page, and the
//                                start of a helper thread while its creator works on

#include "song/MidiFile.h"

#include "SongGenerator.h"

#include <fluidsynth.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <string>
#include <sys/mman.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double ResidentMb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * 4096.0 / 1e6;
}

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int LoadOurs(const char* path)
{
    TMidiFile song;
    song.SetFileName(path);
    const double before = ResidentMb();
    const auto start = Clock::now();
    song.LoadSong();
    const double ms = MsSince(start);
    long events = 0;
    for (int t = 0; t < song.TrackCount(); ++t)
        events += song.TrackAt(t)->EventTotal();
    const double grown = ResidentMb() - before;
    std::printf("ours %.2f ms %.1f MB resident %.2f bytes/event %ld events\n", ms, grown, grown * 1e6 / double(events), events);
    return 0;
}

int LoadFluidSynth(const char* path)
{
    for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level)
        fluid_set_log_function(level, nullptr, nullptr);
    fluid_settings_t* settings = new_fluid_settings();
    fluid_synth_t* synth = new_fluid_synth(settings);
    fluid_player_t* player = new_fluid_player(synth);
    float left[64], right[64];
    const double before = ResidentMb();
    const auto start = Clock::now();
    fluid_player_add(player, path);
    fluid_player_play(player);
    fluid_synth_write_float(synth, 64, left, 0, 1, right, 0, 1);
    const double ms = MsSince(start);
    std::printf("fluidsynth %.2f ms %.1f MB resident\n", ms, ResidentMb() - before);
    delete_fluid_player(player);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return 0;
}

// Microseconds a fresh small page costs, faulted in with the others of 2 MB in one call,
// as the reader faults in its records.
double FreshPageMicroseconds()
{
    constexpr std::size_t Bytes = 2u << 20;
    void* block = ::mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return -1.0;
    ::madvise(block, Bytes, MADV_NOHUGEPAGE);
    const auto start = Clock::now();
    ::madvise(block, Bytes, MADV_POPULATE_WRITE);
    const double us = MsSince(start) * 1000.0 / double(Bytes / 4096);
    ::munmap(block, Bytes);
    return us;
}

int MachineCosts()
{
    const double pageUs = FreshPageMicroseconds();
    // The creator keeps its core busy, as the reader's own thread decodes while its helpers start.
    const int creator = sched_getcpu();
    std::atomic<bool> began {false};
    int helperCore = -1;
    const auto start = Clock::now();
    std::jthread helper([&] {
        helperCore = sched_getcpu();
        began = true;
    });
    while (!began && MsSince(start) < 20.0) {
    }
    const double late = MsSince(start);
    helper.join();
    std::printf("machine %.2f us a fresh page, helper began after %.3f ms on %s\n", pageUs, late,
        helperCore == creator ? "its creator's core" : "another core");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "write") == 0) {
        const smf::Bytes song = GenerateSong(std::stoul(argv[2]) << 20);
        std::ofstream(argv[3], std::ios::binary).write(reinterpret_cast<const char*>(song.data()), std::streamsize(song.size()));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "ours") == 0)
        return LoadOurs(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "fluidsynth") == 0)
        return LoadFluidSynth(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "machine") == 0)
        return MachineCosts();
    std::fprintf(stderr, "usage: first_load write MB FILE | ours FILE | fluidsynth FILE | machine\n");
    return 2;
}
