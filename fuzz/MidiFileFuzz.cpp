// libFuzzer target: any bytes handed to the reader as a file, and every accessor of the
// song it makes checked against its events.

#include "platform/BinaryFile.h"
#include "song/FileStructure.h"
#include "song/Lyrics.h"
#include "song/MidiFile.h"
#include "song/SongStore.h"
#include "song/SongText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// A broken promise of the song's interface stops the fuzzer with the input that broke it.
void Require(bool promise)
{
    if (!promise)
        __builtin_trap();
}

std::string_view AsText(song::TBytes bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool SameEvent(const TMidiEvent& a, const TMidiEvent& b)
{
    return a.Status == b.Status && a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Delta == b.Delta
        && a.AbsTime == b.AbsTime && a.ByteLength == b.ByteLength && a.TrackNo == b.TrackNo && a.Text() == b.Text();
}

// The file read again through a window of a few bytes, so that nearly every event is cut
// by the window's edge and read whole from the next piece: the song must be the same.
// Gives where its track bodies lie.
std::vector<song::TExtent> CheckReadingInPieces(const std::string& path, const TMidiFile& song)
{
    const platform::TBinaryFile file(path);
    song::TFileWindow window(file, 64);
    song::TSongLayout layout;
    try {
        layout = song::ScanChunks(window, song::StandardMidiFileIn(window, file.Size()), {});
    } catch (const std::exception&) {
        Require(song.TrackCount() == 0);
        return {};
    }
    song::TSongStore store;
    std::vector<TMidiTrack> tracks;
    store.Build(window, layout.TrackBodies, tracks);
    Require(static_cast<int>(tracks.size()) == song.TrackCount());
    for (int t = 0; t < song.TrackCount(); ++t) {
        const TMidiTrack& whole = *song.TrackAt(t);
        const TMidiTrack& pieces = tracks[static_cast<std::size_t>(t)];
        Require(whole.EventTotal() == pieces.EventTotal() && whole.TitleText() == pieces.TitleText());
        for (int e = 0; e < whole.EventTotal(); ++e)
            Require(SameEvent(*whole.EventAt(e), *pieces.EventAt(e)));
    }
    return layout.TrackBodies;
}

// The runs of events a pass reads agree with EventAt, whatever the run's length: the time
// blocks change inside a run of seven, as they do inside the player's longer ones.
void CheckShortEvents(const TMidiTrack& track)
{
    std::array<TShortEvent, 7> run;
    Require(track.ShortEventsAt(-1, run) == 0 && track.ShortEventsAt(track.EventTotal(), run) == 0);
    for (int first = 0; first < track.EventTotal();) {
        const int taken = track.ShortEventsAt(first, run);
        Require(taken == std::min<int>(run.size(), track.EventTotal() - first));
        for (int i = 0; i < taken; ++i) {
            const PMidiEvent event = track.EventAt(first + i);
            const TShortEvent& shown = run[static_cast<std::size_t>(i)];
            Require(shown.AbsTime == event->AbsTime && shown.Status == event->Status && shown.Data1 == event->Data1
                && shown.Data2 == event->Data2);
        }
        first += taken;
    }
}

// Every accessor of a track agrees with its events as EventAt gives them, and the events
// with the body they were read from: each takes its ByteLength of it in turn, a meta
// event's text last. Gives the track's LastEventTime.
int CheckTrack(const TMidiTrack& track, int trackNo, song::TBytes file, song::TExtent body)
{
    Require(track.EventAt(-1) == nullptr && track.EventAt(track.EventTotal()) == nullptr);
    std::array<std::string, 4> joined; // meta types 1 to 4
    unsigned channels = 0;
    int metaEvents = 0;
    std::uint32_t previousTime = 0;
    std::uint64_t eventEnd = body.Offset;
    for (int e = 0; e < track.EventTotal(); ++e) {
        const PMidiEvent event = track.EventAt(e);
        Require(event && event->TrackNo == static_cast<std::uint8_t>(trackNo));
        Require(track.AbsTimeAt(e) == event->AbsTime && track.StatusAt(e) == event->Status);
        const auto time = static_cast<std::uint32_t>(event->AbsTime);
        Require(time - previousTime == static_cast<std::uint32_t>(event->Delta)); // sums wrap around
        previousTime = time;
        Require(event->ByteLength >= 1 && static_cast<std::uint64_t>(event->ByteLength) <= body.End() - eventEnd);
        eventEnd += static_cast<std::uint64_t>(event->ByteLength);
        const std::string_view text = event->Text();
        Require(text.size() < static_cast<std::size_t>(event->ByteLength)
            && text == AsText(file.subspan(static_cast<std::size_t>(eventEnd) - text.size(), text.size())));
        if (event->Status == song::MetaStatus) {
            Require(track.MetaEventIndex(metaEvents++) == e);
            if (event->Data1 >= 1 && event->Data1 <= joined.size())
                joined[event->Data1 - 1u] += text;
        } else {
            Require(text.empty());
        }
        if (event->Status >= 0xB0 && event->Status <= 0xCF)
            channels |= 1u << (event->Status & 0x0F);
    }
    Require(track.MetaEventTotal() == metaEvents);
    CheckShortEvents(track);
    for (int channel = -1; channel <= 16; ++channel)
        Require(track.ChannelUsed(channel) == (channel >= 0 && channel < 16 && (channels >> channel & 1u)));
    Require(track.GeneralText() == joined[0] && track.NoticeText() == joined[1] && track.TitleText() == joined[2]
        && track.InstrumentText() == joined[3]);
    const int last = track.EventTotal() == 0 ? 0 : track.AbsTimeAt(track.EventTotal() - 1);
    Require(track.LastEventTime() == last && track.NextIndex == 0); // the player's cursor, before any playing
    return last;
}

void CheckSong(const TMidiFile& song, const std::string& path, song::TBytes file, const std::vector<song::TExtent>& bodies)
{
    Require(song.FileName() == path && song.LoadCount() == 1);
    Require(song.TrackAt(-1) == nullptr && song.TrackAt(song.TrackCount()) == nullptr);
    int length = 0;
    for (int t = 0; t < song.TrackCount(); ++t)
        length = std::max(length, CheckTrack(*song.TrackAt(t), t + 1, file, bodies[static_cast<std::size_t>(t)]));
    Require(song.MidiLength() == length);
    const TSongHeader header = song.GetSongHeader();
    Require(header.Format <= sfSequential && header.TrackTotal >= 0 && header.TrackTotal <= 0xFFFF
        && header.Division >= 0 && header.Division <= 0xFFFF);
    Require(song.AllocatedBytes() <= 8 * file.size());
}

bool IsLineMark(char c)
{
    return c == '\0' || c == '\r' || c == '\n';
}

// The texts as the window shows them, and the words it sings: UTF-8, whatever the bytes.
void CheckTexts(const TMidiFile& song)
{
    const song::TTextEncoding encoding = song::SongEncoding(song);
    for (int t = 0; t < song.TrackCount(); ++t) {
        const TMidiTrack& track = *song.TrackAt(t);
        for (const std::string_view text : {track.TitleText(), track.GeneralText(), track.NoticeText(), track.InstrumentText()})
            Require(song::IsUtf8(song::ToUtf8(text, encoding)));
    }
    for (const song::TLyricLine& line : song::ReadLyrics(song)) {
        Require(!line.empty());
        for (const song::TSyllable& syllable : line)
            Require(!syllable.Text.empty() && song::IsUtf8(syllable.Text) && std::none_of(syllable.Text.begin(), syllable.Text.end(), IsLineMark));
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
    CheckSong(song, path, {data, size}, CheckReadingInPieces(path, song));
    CheckTexts(song);
    // Any bytes, read as Windows-1252, become UTF-8.
    const std::string_view bytes = AsText({data, std::min<std::size_t>(size, 4096)});
    Require(song::IsUtf8(song::ToUtf8(bytes, song::TTextEncoding::Windows1252)));
    return 0;
}
