/*
 * Loads a song and answers questions about its tracks. A TMidiTrack holds no events itself: its
 * methods hand the track to the TSongStore that the song owns. LoadSong checks the file, scans its
 * chunks and builds the store, in that order, keeping the new store and tracks in locals until the
 * build is through. Loading and clearing drop the tracks along with the store they borrow from.
 */
#include "song/MidiFile.h"

#include "platform/BinaryFile.h"
#include "song/FileStructure.h"
#include "song/SongStore.h"

#include <algorithm>
#include <malloc.h>

namespace {

// A file is judged by its first bytes, and a song by its size, before the rest is read.
void CheckSongFile(const platform::TBinaryFile& file, song::TFileWindow& window)
{
    // Comes before the size check, so a huge file of another kind is reported as an invalid
    // format, not as too large.
    if (file.Size() >= 8 && !song::HasSongTag(window.Bytes(0, file.Size(), 4))) // shorter: the chunk scan says what is missing
        throw EInvalidMidiFormat();
    if (file.Size() > TMidiFile::MaxFileBytes)
        throw platform::EInOutError("File too large: songs of up to 1 GiB are read");
}

} // namespace

// --- Tracks -------------------------------------------------------------------------------

std::string_view TMidiTrack::GeneralText() const { return store ? store->JoinedText(*this, 1) : std::string_view {}; }
std::string_view TMidiTrack::NoticeText() const { return store ? store->JoinedText(*this, 2) : std::string_view {}; }
std::string_view TMidiTrack::TitleText() const { return store ? store->JoinedText(*this, 3) : std::string_view {}; }
std::string_view TMidiTrack::InstrumentText() const { return store ? store->JoinedText(*this, 4) : std::string_view {}; }

bool TMidiTrack::ChannelUsed(int channel) const
{
    return store && channel >= 0 && channel < 16 && store->ChannelUsed(*this, channel);
}

PMidiEvent TMidiTrack::EventAt(int index) const
{
    // A track without a store has a count of 0, so this also keeps the null store from being used.
    if (index < 0 || static_cast<std::uint32_t>(index) >= count)
        return nullptr;
    return PMidiEvent(store->Event(*this, static_cast<std::uint32_t>(index)));
}

std::int32_t TMidiTrack::AbsTimeAt(int index) const
{
    // No range check here, unlike EventAt: the caller keeps the index within the track.
    return store->AbsTime(*this, static_cast<std::uint32_t>(index));
}

std::uint8_t TMidiTrack::StatusAt(int index) const
{
    return store->Status(*this, static_cast<std::uint32_t>(index));
}

int TMidiTrack::MetaEventTotal() const
{
    return store ? static_cast<int>(store->MetaEventTotal(*this)) : 0;
}

int TMidiTrack::MetaEventIndex(int n) const
{
    return static_cast<int>(store->MetaEventIndex(*this, static_cast<std::uint32_t>(n)));
}

int TMidiTrack::LastEventTime() const
{
    return count == 0 ? 0 : AbsTimeAt(static_cast<int>(count - 1));
}

// --- The song -----------------------------------------------------------------------------

TMidiFile::TMidiFile() = default;
// Defined here because deleting the store needs the complete TSongStore, which the header only
// declares.
TMidiFile::~TMidiFile() = default;

int TMidiFile::MidiLength() const
{
    int length = 0;
    // Tracks count as parallel whatever the format: ends at 960 and 1920 give 1920, not their sum.
    for (const TMidiTrack& track : TrackList)
        length = std::max(length, track.LastEventTime());
    return length;
}

void TMidiFile::LoadSong()
{
    // Counted before anything can throw, so a failed load changes LoadCount too.
    ++loadCount;
    TrackList.clear();
    store.reset();
    const platform::TBinaryFile file(fileName);
    song::TSongLayout layout;
    {
        // The chunks' headers are a few bytes each, spread over the file: read in small pieces.
        song::TFileWindow headers(file, song::HeaderWindowBytes);
        CheckSongFile(file, headers);
        layout = song::ScanChunks(headers, song::StandardMidiFileIn(headers, file.Size()), Header);
    }
    Header = layout.Header;
    auto built = std::make_unique<song::TSongStore>();
    std::vector<TMidiTrack> tracks;
    song::TFileWindow window(file);
    built->Build(window, layout.TrackBodies, tracks);
    // Moves only the pointer: the store stays at its address, so the tracks' pointers to it hold.
    store = std::move(built);
    TrackList = std::move(tracks);
    // Saved first, as the next line empties the layout to free its memory before the trim.
    std::exception_ptr failure = layout.Failure;
    layout = {};
    ::malloc_trim(0); // what the reading used and freed goes back to the system, not to the song's account
    // Thrown last, when the header and the tracks before the failing chunk are already in place.
    if (failure)
        std::rethrow_exception(failure);
}

void TMidiFile::Clear()
{
    ++loadCount;
    fileName.clear();
    Header = {};
    TrackList.clear();
    store.reset();
}

std::size_t TMidiFile::AllocatedBytes() const
{
    return (store ? store->AllocatedBytes() : 0) + TrackList.capacity() * sizeof(TMidiTrack);
}
