// libFuzzer target: any bytes handed to the reader as a file.

#include "song/Lyrics.h"
#include "song/MidiFile.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The reader opens files by name; an in-memory file keeps the disk out of the loop.
    static const int fd = memfd_create("korvanel-fuzz", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;

    TMidiFile song;
    song.SetFileName(path);
    try {
        song.LoadSong();
    } catch (const std::exception&) {
        // Refusals are the expected outcome for most inputs.
    }
    // Touch every stored event, so a dangling record or text shows up under ASan.
    std::size_t sum = 0;
    for (int t = 0; t < song.TrackCount(); ++t) {
        const TMidiTrack& track = *song.TrackAt(t);
        for (int e = 0; e < track.EventTotal(); ++e)
            sum += track.EventAt(e)->Text().size() + track.EventAt(e)->Status;
    }
    // The words, as the window reads them from whatever was loaded.
    for (const song::TLyricLine& line : song::ReadLyrics(song))
        for (const song::TSyllable& syllable : line)
            sum += syllable.Text.size();
    return sum == static_cast<std::size_t>(-1);
}
