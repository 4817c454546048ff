// libFuzzer target: any bytes handed to the reader as a file.

#include "platform/BinaryFile.h"
#include "song/FileStructure.h"
#include "song/Lyrics.h"
#include "song/MidiFile.h"
#include "song/SongStore.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

bool SameEvent(const TMidiEvent& a, const TMidiEvent& b)
{
    return a.Status == b.Status && a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Delta == b.Delta
        && a.AbsTime == b.AbsTime && a.ByteLength == b.ByteLength && a.TrackNo == b.TrackNo && a.Text() == b.Text();
}

// The file read again through a window of a few bytes, so that nearly every event is cut
// by the window's edge and read whole from the next piece: the song must be the same.
void CheckReadingInPieces(const std::string& path, const TMidiFile& song)
{
    const platform::TBinaryFile file(path);
    song::TFileWindow window(file, 64);
    song::TSongLayout layout;
    try {
        layout = song::ScanChunks(window, song::StandardMidiFileIn(window, file.Size()), {});
    } catch (const std::exception&) {
        if (song.TrackCount() != 0)
            __builtin_trap();
        return;
    }
    song::TSongStore store;
    std::vector<TMidiTrack> tracks;
    store.Build(window, layout.TrackBodies, tracks);
    if (static_cast<int>(tracks.size()) != song.TrackCount())
        __builtin_trap();
    for (int t = 0; t < song.TrackCount(); ++t) {
        const TMidiTrack& whole = *song.TrackAt(t);
        const TMidiTrack& pieces = tracks[static_cast<std::size_t>(t)];
        if (whole.EventTotal() != pieces.EventTotal() || whole.TitleText() != pieces.TitleText())
            __builtin_trap();
        for (int e = 0; e < whole.EventTotal(); ++e)
            if (!SameEvent(*whole.EventAt(e), *pieces.EventAt(e)))
                __builtin_trap();
    }
}

} // namespace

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
    CheckReadingInPieces(path, song);
    // The words, as the window reads them from whatever was loaded.
    for (const song::TLyricLine& line : song::ReadLyrics(song))
        for (const song::TSyllable& syllable : line)
            sum += syllable.Text.size();
    return sum == static_cast<std::size_t>(-1);
}
