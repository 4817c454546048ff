#include "song/MidiFile.h"

#include "platform/BinaryFile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <limits>
#include <malloc.h>
#include <new>
#include <span>
#include <sys/mman.h>
#include <thread>
#include <utility>

// How a song is kept: every event as a record of 7 bytes (its absolute time, its status
// code and its two data bytes) in one array for the whole song; what can be derived is
// not stored. The delta is the difference of absolute times, the track number is the
// track's, and the byte length follows from the event itself wherever the file wrote it
// the shortest way; a flag bit marks the events whose length is kept apart (system-
// exclusive events and numbers written longer than needed). Meta texts are copied out
// of the file, which is not kept. Every array is counted before it is allocated, once,
// at its exact size: no file, however crafted, makes the song hold more than 8 bytes
// for each byte it has.

namespace {

constexpr std::uint8_t MetaStatus = 0xFF;
constexpr std::size_t RecordSize = 7;
constexpr std::uint8_t ExplicitStatus = 0x80; // in a record's code: the status byte was written

using TBytes = std::span<const std::uint8_t>;

std::uint32_t BigEndian32(const std::uint8_t* at)
{
    return std::uint32_t {at[0]} << 24 | std::uint32_t {at[1]} << 16 | std::uint32_t {at[2]} << 8 | at[3];
}

std::uint32_t LittleEndian32(const std::uint8_t* at)
{
    return std::uint32_t {at[3]} << 24 | std::uint32_t {at[2]} << 16 | std::uint32_t {at[1]} << 8 | at[0];
}

bool TagIs(const std::uint8_t* at, const char (&tag)[5])
{
    return std::memcmp(at, tag, 4) == 0;
}

int VarLengthSize(std::uint32_t value)
{
    return 1 + (value >= 1u << 7) + (value >= 1u << 14) + (value >= 1u << 21) + (value >= 1u << 28);
}

int DataByteCount(std::uint8_t status)
{
    if (status >= 0xC0 && status <= 0xDF)
        return 1;
    return status >= 0x80 && status <= 0xEF ? 2 : 0;
}

// --- Memory -------------------------------------------------------------------------

constexpr std::size_t LargeBlock = 256u << 10;
constexpr std::size_t HugePage = 2u << 20;

std::size_t MappedSize(std::size_t bytes)
{
    const std::size_t unit = bytes >= HugePage ? HugePage : 4096;
    return (bytes + unit - 1) & ~(unit - 1);
}

// Fresh memory of exactly the size asked for. Large blocks get pages of their own, faulted
// in one go (on huge pages where the system offers them): touching fresh memory page by
// page costs a fault each, and those are expensive on a virtual machine.
class TBlock {
public:
    TBlock() = default;
    explicit TBlock(std::size_t bytes) : size(bytes)
    {
        if (size == 0)
            return;
        if (size < LargeBlock) {
            data = static_cast<std::uint8_t*>(::operator new(size));
            return;
        }
        void* block = ::mmap(nullptr, MappedSize(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            throw std::bad_alloc();
        // Hints only: where refused, the pages still arrive on first touch.
        if (size >= HugePage)
            ::madvise(block, MappedSize(size), MADV_HUGEPAGE);
        ::madvise(block, MappedSize(size), MADV_POPULATE_WRITE);
        data = static_cast<std::uint8_t*>(block);
    }
    ~TBlock() { Release(); }
    TBlock(TBlock&& other) noexcept : data(std::exchange(other.data, nullptr)), size(std::exchange(other.size, 0)) {}
    TBlock& operator=(TBlock&& other) noexcept
    {
        Release();
        data = std::exchange(other.data, nullptr);
        size = std::exchange(other.size, 0);
        return *this;
    }

    std::uint8_t* Data() const { return data; }
    std::size_t Size() const { return size; }

private:
    void Release()
    {
        if (!data)
            return;
        if (size < LargeBlock)
            ::operator delete(data);
        else
            ::munmap(data, MappedSize(size));
        data = nullptr;
    }

    std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// An array of trivially copyable entries in a block of its exact size.
template <typename T>
class TArray {
public:
    TArray() = default;
    explicit TArray(std::size_t count) : block(count * sizeof(T)) {}
    T* Data() const { return reinterpret_cast<T*>(block.Data()); }
    T& operator[](std::size_t index) const { return Data()[index]; }
    std::size_t Bytes() const { return block.Size(); }

private:
    TBlock block;
};

// --- Events as the file writes them ---------------------------------------------------

// One event as decoded from a track body.
struct TRawEvent {
    std::uint32_t Delta = 0;
    std::uint8_t Status = 0;
    bool Explicit = false; // the status byte was written, not taken from running status
    std::uint8_t Data1 = 0;
    std::uint8_t Data2 = 0;
    std::uint32_t ByteLength = 0;
    TBytes Text; // a meta event's data
};

// Reads a track body event by event. An event needs at least two bytes; a single byte
// left at the end is not looked at. An event cut off by the end of the body is dropped,
// and the track ends before it.
class TEventReader {
public:
    explicit TEventReader(TBytes body) : at(body.data()), end(body.data() + body.size()) {}

    bool Next(TRawEvent& event)
    {
        if (end - at < 2)
            return false;
        const std::uint8_t* start = at;
        event = {};
        if (!TakeVarNumber(event.Delta))
            return false;
        // Every status byte counts, meta and system-exclusive ones included.
        if (at < end && *at >= 0x80) {
            runningStatus = *at++;
            event.Explicit = true;
        }
        event.Status = runningStatus;
        if (runningStatus == MetaStatus) {
            if (at == end)
                return false;
            event.Data1 = *at++;
            if (!TakeData(event.Text))
                return false;
        } else if (runningStatus == 0xF0 || runningStatus == 0xF7) {
            TBytes skipped;
            if (!TakeData(skipped))
                return false;
        } else if (const int count = DataByteCount(runningStatus); count > end - at) {
            return false;
        } else {
            event.Data1 = count >= 1 ? at[0] : 0;
            event.Data2 = count >= 2 ? at[1] : 0;
            at += count;
        }
        event.ByteLength = static_cast<std::uint32_t>(at - start);
        return true;
    }

private:
    bool TakeVarNumber(std::uint32_t& value)
    {
        std::uint32_t number = 0; // kept in 32 bits: longer numbers wrap
        while (at < end) {
            const std::uint8_t byte = *at++;
            number = (number << 7) + (byte & 0x7Fu);
            if (byte < 0x80) {
                value = number;
                return true;
            }
        }
        return false;
    }

    // A length, as a signed 32-bit number, then that many bytes.
    bool TakeData(TBytes& bytes)
    {
        std::uint32_t length = 0;
        if (!TakeVarNumber(length) || static_cast<std::int32_t>(length) < 0 || length > std::size_t(end - at))
            return false;
        bytes = {at, length};
        at += length;
        return true;
    }

    const std::uint8_t* at;
    const std::uint8_t* end;
    std::uint8_t runningStatus = 0;
};

// The byte length of an event written the shortest way; 0 where it cannot be derived.
std::uint32_t DerivedByteLength(std::uint32_t delta, std::uint8_t status, bool explicitStatus, std::size_t textLength)
{
    if (status == 0xF0 || status == 0xF7)
        return 0;
    std::uint32_t length = static_cast<std::uint32_t>(VarLengthSize(delta)) + (explicitStatus ? 1u : 0u);
    if (status == MetaStatus)
        return length + 1u + static_cast<std::uint32_t>(VarLengthSize(static_cast<std::uint32_t>(textLength)))
            + static_cast<std::uint32_t>(textLength);
    return length + static_cast<std::uint32_t>(DataByteCount(status));
}

bool JoinedTextType(const TRawEvent& event)
{
    return event.Status == MetaStatus && event.Data1 >= 1 && event.Data1 <= 4;
}

// What a track body holds, counted before anything is allocated for it.
struct TTrackCounts {
    std::size_t EventBase = 0;   // where the track's records start, once laid out
    std::uint32_t TextOffset = 0; // where its texts start
    std::uint32_t Events = 0;
    std::uint32_t UnsetStatus = 0;
    std::uint32_t Lengths = 0;
    std::uint32_t Texts = 0;
    std::size_t TextBytes = 0;
    bool Joined = false;
};

TTrackCounts CountTrack(TBytes body)
{
    TTrackCounts counts;
    TEventReader reader(body);
    TRawEvent event;
    while (reader.Next(event)) {
        ++counts.Events;
        if (event.Status == 0)
            ++counts.UnsetStatus;
        if (event.ByteLength != DerivedByteLength(event.Delta, event.Status, event.Explicit, event.Text.size()))
            ++counts.Lengths;
        if (event.Status == MetaStatus) {
            ++counts.Texts;
            counts.TextBytes += event.Text.size();
        }
        counts.Joined = counts.Joined || JoinedTextType(event);
    }
    return counts;
}

// Runs work(i) for i in 0 .. count - 1: on one thread a core when asked, else here. What
// the work throws comes out here, the one for the smallest i.
template <typename Work>
void ForEachIndex(std::size_t count, bool parallel, Work work)
{
    const std::size_t threadCount = parallel ? std::min<std::size_t>(count, std::max(1u, std::thread::hardware_concurrency())) : 1;
    if (threadCount <= 1) {
        for (std::size_t i = 0; i < count; ++i)
            work(i);
        return;
    }
    std::atomic<std::size_t> next {0};
    std::vector<std::exception_ptr> failures(count);
    auto run = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            try {
                work(i);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }
    };
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < threadCount; ++t)
        helpers.emplace_back(run);
    run();
    helpers.clear(); // joins
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

// A song this big is decoded on every core: below it, starting threads costs more than it saves.
constexpr std::size_t ParallelFrom = 1u << 20;

// --- The file's structure -------------------------------------------------------------

// The Standard MIDI File inside a RIFF file of type RMID: the content of its "data"
// chunk; anything else as it is.
TBytes StandardMidiFileIn(TBytes file)
{
    if (file.size() < 12 || !TagIs(file.data(), "RIFF") || !TagIs(file.data() + 8, "RMID"))
        return file;
    std::size_t at = 12;
    while (file.size() - at >= 8) {
        const std::uint32_t length = LittleEndian32(file.data() + at + 4);
        const std::size_t content = at + 8;
        if (TagIs(file.data() + at, "data"))
            return file.subspan(content, std::min<std::size_t>(length, file.size() - content));
        if (length > file.size() - content)
            break;
        at = content + length + (length & 1u); // chunks are padded to even lengths
    }
    return file;
}

struct TSongLayout {
    TSongHeader Header;
    std::vector<TBytes> TrackBodies;
    std::exception_ptr Failure; // what ended the reading, after the tracks before it
};

// previous: the header so far, whose format stays where the file gives an unknown one.
TSongLayout ScanChunks(TBytes smf, const TSongHeader& previous)
{
    std::size_t at = 0;
    auto chunkLength = [&] { return BigEndian32(smf.data() + at + 4); };
    if (smf.size() < 8)
        throw platform::EReadBeyondEnd();
    if (!TagIs(smf.data(), "MThd"))
        throw EInvalidMidiFormat();
    if (chunkLength() > smf.size() - 8)
        throw platform::EReadBeyondEnd();
    if (chunkLength() < 6)
        throw EInvalidMidiFormat();

    TSongLayout layout;
    const std::uint8_t* header = smf.data() + 8;
    layout.Header.Format = header[1] <= sfSequential ? static_cast<TSongFormat>(header[1]) : previous.Format;
    layout.Header.TrackTotal = header[2] * 256 + header[3];
    layout.Header.Division = header[4] * 256 + header[5];
    at = 8 + chunkLength();
    layout.TrackBodies.reserve((smf.size() - at) / 8); // only what is used becomes resident

    // Chunks of other types are skipped, as the format asks; what cannot be a whole chunk
    // (fewer than 8 bytes, or a length beyond the end) ends the file.
    while (smf.size() - at >= 8) {
        const std::uint32_t length = chunkLength();
        const bool fits = length <= smf.size() - at - 8;
        if (TagIs(smf.data() + at, "MTrk")) {
            if (!fits) {
                layout.Failure = std::make_exception_ptr(platform::EReadBeyondEnd());
                break;
            }
            layout.TrackBodies.push_back(smf.subspan(at + 8, length)); // room reserved: no copies
        } else if (TagIs(smf.data() + at, "MThd")) {
            layout.Failure = std::make_exception_ptr(EInvalidMidiFormat());
            break;
        } else if (!fits) {
            break;
        }
        at += 8 + std::size_t {length};
    }
    return layout;
}

// The whole file in one block of memory.
TBlock ReadWholeFile(const std::string& path)
{
    platform::TBinaryFile file(path);
    TBlock content(static_cast<std::size_t>(file.Remaining()));
    file.ReadBlock(content.Data(), content.Size());
    return content;
}

std::uint32_t Checked32(std::size_t value)
{
    if (value > std::numeric_limits<std::uint32_t>::max())
        throw std::bad_alloc(); // four thousand million events: more than any machine holds
    return static_cast<std::uint32_t>(value);
}

} // namespace

// --- The song's store -------------------------------------------------------------------

struct TLengthEntry {
    std::uint32_t Event; // index in its track
    std::uint32_t ByteLength;
};

struct TTextEntry {
    std::uint32_t Event;  // index in its track
    std::uint32_t Offset; // in the text bytes; the next entry's offset ends it
};

struct TJoinedTexts {
    std::array<std::string, 4> ByType; // meta types 1 to 4
};

class TSongStore {
public:
    // Lays out every track, allocates every array at its exact size and decodes into them.
    void Build(const std::vector<TBytes>& bodies, std::vector<TMidiTrack>& tracks)
    {
        const bool parallel = TotalSize(bodies) >= ParallelFrom && bodies.size() > 1;
        std::vector<TTrackCounts> counts(bodies.size());
        ForEachIndex(bodies.size(), parallel, [&](std::size_t i) { counts[i] = CountTrack(bodies[i]); });

        tracks.resize(bodies.size());
        std::size_t events = 0, flagBytes = 0, lengths = 0, texts = 0, textSize = 0, joined = 0;
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            TMidiTrack& track = tracks[i];
            track.store = this;
            track.trackNo = static_cast<std::uint8_t>(i + 1);
            counts[i].EventBase = events;
            counts[i].TextOffset = static_cast<std::uint32_t>(textSize);
            track.flagBase = Checked32(flagBytes);
            track.lengthBase = Checked32(lengths);
            track.textBase = Checked32(texts);
            track.joined = counts[i].Joined ? Checked32(++joined) : 0;
            events += counts[i].Events;
            flagBytes += (counts[i].Events + 7) / 8;
            lengths += counts[i].Lengths;
            texts += counts[i].Texts;
            textSize += counts[i].TextBytes;
        }
        Checked32(textSize);
        Checked32(events);
        records = TArray<std::uint8_t>(events * RecordSize);
        for (std::size_t i = 0; i < bodies.size(); ++i)
            tracks[i].records = records.Data() + counts[i].EventBase * RecordSize;
        flags = TArray<std::uint8_t>(flagBytes);
        std::fill_n(flags.Data(), flags.Bytes(), std::uint8_t {0});
        lengthEntries = TArray<TLengthEntry>(lengths);
        textEntries = TArray<TTextEntry>(texts + 1);
        textEntries[texts] = {0, static_cast<std::uint32_t>(textSize)};
        textBytes = TArray<char>(textSize);
        joinedTexts.resize(joined);

        ForEachIndex(bodies.size(), parallel, [&](std::size_t i) { Decode(bodies[i], counts[i].TextOffset, tracks[i]); });
    }

    TMidiEvent Event(const TMidiTrack& track, std::uint32_t index) const
    {
        const std::uint8_t* record = track.records + std::size_t {index} * RecordSize;
        TMidiEvent event;
        event.TrackNo = track.trackNo;
        event.AbsTime = AbsTimeOf(record);
        event.Delta = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(event.AbsTime) - (index == 0 ? 0u : static_cast<std::uint32_t>(AbsTimeOf(record - RecordSize))));
        const std::uint8_t code = record[4];
        event.Status = index < track.unsetStatus ? 0 : static_cast<std::uint8_t>(code | 0x80);
        event.Data1 = record[5];
        event.Data2 = record[6];
        if (event.Status == MetaStatus)
            event.text = TextOf(track, index);
        const bool lengthKeptApart = flags[track.flagBase + index / 8] >> (index % 8) & 1u;
        event.ByteLength = static_cast<std::int32_t>(lengthKeptApart ? LengthOf(track, index)
                : DerivedByteLength(static_cast<std::uint32_t>(event.Delta), event.Status,
                    (code & ExplicitStatus) != 0, event.text.size()));
        return event;
    }

    std::string_view JoinedText(const TMidiTrack& track, int type) const
    {
        if (track.joined == 0)
            return {};
        return joinedTexts[track.joined - 1].ByType[static_cast<std::size_t>(type - 1)];
    }

    std::size_t AllocatedBytes() const
    {
        std::size_t bytes = records.Bytes() + flags.Bytes() + lengthEntries.Bytes() + textEntries.Bytes() + textBytes.Bytes();
        for (const TJoinedTexts& joined : joinedTexts)
            for (const std::string& text : joined.ByType)
                bytes += text.capacity();
        return bytes;
    }

private:
    static std::size_t TotalSize(const std::vector<TBytes>& bodies)
    {
        std::size_t total = 0;
        for (const TBytes body : bodies)
            total += body.size();
        return total;
    }

    static std::int32_t AbsTimeOf(const std::uint8_t* record)
    {
        std::int32_t time = 0;
        std::memcpy(&time, record, sizeof time);
        return time;
    }

    // Writes the track's events and sets its counts and flags. Runs on any thread: it
    // writes only the track's own parts of the arrays.
    void Decode(TBytes body, std::uint32_t textOffset, TMidiTrack& track)
    {
        std::uint8_t* record = records.Data() + (track.records - records.Data());
        std::uint8_t* trackFlags = flags.Data() + track.flagBase;
        TLengthEntry* lengths = lengthEntries.Data() + track.lengthBase;
        TTextEntry* texts = textEntries.Data() + track.textBase;
        TJoinedTexts* joined = track.joined ? &joinedTexts[track.joined - 1] : nullptr;
        std::uint32_t tickSum = 0; // wraps around instead of overflowing
        TEventReader reader(body);
        TRawEvent event;
        for (std::uint32_t index = 0; reader.Next(event); ++index, record += RecordSize) {
            tickSum += event.Delta;
            std::memcpy(record, &tickSum, sizeof tickSum);
            record[4] = static_cast<std::uint8_t>((event.Status & 0x7F) | (event.Explicit ? ExplicitStatus : 0));
            record[5] = event.Data1;
            record[6] = event.Data2;
            if (event.Status == 0)
                track.unsetStatus = index + 1;
            if (event.ByteLength != DerivedByteLength(event.Delta, event.Status, event.Explicit, event.Text.size())) {
                trackFlags[index / 8] = static_cast<std::uint8_t>(trackFlags[index / 8] | 1u << (index % 8));
                lengths[track.lengthCount++] = {index, event.ByteLength};
            }
            if (event.Status == MetaStatus) {
                if (!event.Text.empty())
                    std::memcpy(textBytes.Data() + textOffset, event.Text.data(), event.Text.size());
                texts[track.textCount++] = {index, textOffset};
                textOffset += static_cast<std::uint32_t>(event.Text.size());
            }
            if (joined && JoinedTextType(event))
                joined->ByType[event.Data1 - 1u].append(reinterpret_cast<const char*>(event.Text.data()), event.Text.size());
            if (event.Status >= 0xB0 && event.Status <= 0xCF)
                track.channels = static_cast<std::uint16_t>(track.channels | 1u << (event.Status & 0x0F));
            ++track.count;
        }
        track.NextIndex = static_cast<std::int32_t>(tickSum);
    }

    std::string_view TextOf(const TMidiTrack& track, std::uint32_t index) const
    {
        const TTextEntry* first = textEntries.Data() + track.textBase;
        const TTextEntry* found = std::lower_bound(first, first + track.textCount, index,
            [](const TTextEntry& entry, std::uint32_t event) { return entry.Event < event; });
        return {textBytes.Data() + found->Offset, std::size_t {found[1].Offset} - found->Offset};
    }

    std::uint32_t LengthOf(const TMidiTrack& track, std::uint32_t index) const
    {
        const TLengthEntry* first = lengthEntries.Data() + track.lengthBase;
        return std::lower_bound(first, first + track.lengthCount, index,
            [](const TLengthEntry& entry, std::uint32_t event) { return entry.Event < event; })
            ->ByteLength;
    }

    TArray<std::uint8_t> records;
    TArray<std::uint8_t> flags;
    TArray<TLengthEntry> lengthEntries;
    TArray<TTextEntry> textEntries; // one more than there are texts: the last ends them
    TArray<char> textBytes;
    std::vector<TJoinedTexts> joinedTexts;
};

// --- Tracks and the song ------------------------------------------------------------------

std::string_view TMidiTrack::GeneralText() const { return store ? store->JoinedText(*this, 1) : std::string_view {}; }
std::string_view TMidiTrack::NoticeText() const { return store ? store->JoinedText(*this, 2) : std::string_view {}; }
std::string_view TMidiTrack::TitleText() const { return store ? store->JoinedText(*this, 3) : std::string_view {}; }
std::string_view TMidiTrack::InstrumentText() const { return store ? store->JoinedText(*this, 4) : std::string_view {}; }

PMidiEvent TMidiTrack::EventAt(int index) const
{
    if (index < 0 || static_cast<std::uint32_t>(index) >= count)
        return nullptr;
    return PMidiEvent(store->Event(*this, static_cast<std::uint32_t>(index)));
}

int TMidiTrack::LastEventTime() const
{
    return count == 0 ? 0 : AbsTimeAt(static_cast<int>(count - 1));
}

TMidiFile::TMidiFile() = default;
TMidiFile::~TMidiFile() = default;

int TMidiFile::MidiLength() const
{
    int length = 0;
    for (const TMidiTrack& track : TrackList)
        length = std::max(length, track.LastEventTime());
    return length;
}

void TMidiFile::LoadSong()
{
    TrackList.clear();
    store.reset();
    const TBlock file = ReadWholeFile(fileName);
    TSongLayout layout = ScanChunks(StandardMidiFileIn({file.Data(), file.Size()}), Header);
    Header = layout.Header;
    auto built = std::make_unique<TSongStore>();
    std::vector<TMidiTrack> tracks;
    built->Build(layout.TrackBodies, tracks);
    store = std::move(built);
    TrackList = std::move(tracks);
    std::exception_ptr failure = layout.Failure;
    layout = {};
    ::malloc_trim(0); // what the reading used and freed goes back to the system, not to the song's account
    if (failure)
        std::rethrow_exception(failure);
}

std::size_t TMidiFile::AllocatedBytes() const
{
    return (store ? store->AllocatedBytes() : 0) + TrackList.capacity() * sizeof(TMidiTrack);
}
