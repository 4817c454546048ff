#include "song/SongStore.h"

#include "song/ParallelRun.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>

namespace song {

namespace {

constexpr std::size_t RecordSize = 5;
constexpr unsigned TimeLowBits = 16; // in the record; the rest in the time entries
// Events in a block of the time index, which tells where a block's changes of the time's
// high bits begin: finding an event's time needs no search where its block has none.
constexpr unsigned BlockBits = 8;
constexpr std::uint8_t ExplicitStatus = 0x80; // in a record's code: the status byte was written
constexpr std::size_t JoinedTypes = 4;        // meta types 1 to 4, at 0 to 3

// The decoding takes a thread for each of this many bytes of tracks, up to one a core:
// each further thread's start and its share of the page faults cost more than it saves
// (a 1 MB song loaded slower on 15 threads than on one).
constexpr std::size_t BytesPerThread = 512u << 10;
// A track's room for records this big is faulted in ahead of the decoding (one call
// instead of a fault a page), and its unused pages are given back after it. Smaller rooms
// lie together after the big ones, fault as they are written, and their records are moved
// together after the decoding: each would waste up to a page.
constexpr std::size_t BigRoom = 256u << 10;
// Faulted in first: what a song's events of three bytes each take, the usual size. Then
// a step at a time, for tracks of smaller events.
constexpr std::size_t ExpectedEventBytes = 3;
constexpr std::size_t PopulateStep = 256u << 10;

std::uint32_t JoinedKey(std::uint32_t part, std::size_t typeIndex)
{
    return part << 2 | static_cast<std::uint32_t>(typeIndex);
}

std::uint32_t Checked32(std::size_t value)
{
    if (value > std::numeric_limits<std::uint32_t>::max())
        throw std::bad_alloc(); // four thousand million events: more than any machine holds
    return static_cast<std::uint32_t>(value);
}

std::uint64_t TotalSize(const std::vector<TExtent>& bodies)
{
    std::uint64_t total = 0;
    for (const TExtent body : bodies)
        total += body.Size;
    return total;
}

// The most events a track body can hold: a delta without status or data is an event of
// one byte.
std::uint32_t EventCapacity(TExtent body)
{
    return Checked32(body.Size);
}

bool IsBigRoom(TExtent body)
{
    return std::size_t {EventCapacity(body)} * RecordSize >= BigRoom;
}

std::uint32_t BlocksOf(std::uint32_t events)
{
    return (events >> BlockBits) + ((events & ((1u << BlockBits) - 1)) != 0);
}

// Whether a time entry marks the event that moved the time from before to after.
bool HighBitsChange(std::uint32_t before, std::uint32_t after)
{
    return ((before ^ after) >> TimeLowBits) != 0;
}

std::uint32_t TimeLowOf(const std::uint8_t* record)
{
    std::uint16_t low = 0;
    std::memcpy(&low, record, sizeof low);
    return low;
}

} // namespace

// What the decoding threads keep of their tracks besides the records, until the song's
// arrays are laid out; each track's entries lie side by side, in its event order.
struct TSongStore::TSpill {
    std::vector<TEventEntry> Lengths;
    std::vector<TEventEntry> Times;
    std::vector<TTextEntry> Texts; // offsets in Bytes
    std::vector<std::uint8_t> TextTypes; // each text's meta type
    std::vector<char> Bytes;
};

// Where one track's entries lie in its thread's spill.
struct TSongStore::TTrackFound {
    const TSpill* Spill = nullptr;
    std::size_t FirstLength = 0;
    std::size_t FirstTime = 0;
    std::size_t FirstText = 0;
    std::size_t FirstByte = 0;
    std::uint32_t Times = 0;
    std::uint32_t Texts = 0;
    std::size_t TextBytes = 0;
    std::array<std::size_t, JoinedTypes> JoinedBytes {};

    std::uint32_t TextEvent(std::uint32_t n) const { return Spill->Texts[FirstText + n].Key; }
    bool IsJoinedText(std::uint32_t n, std::size_t type) const { return Spill->TextTypes[FirstText + n] == type + 1; }
    std::string_view Text(std::uint32_t n) const
    {
        const std::size_t start = Spill->Texts[FirstText + n].Offset;
        const std::size_t end = n + 1 < Texts ? Spill->Texts[FirstText + n + 1].Offset : TextBytes;
        return {Spill->Bytes.data() + FirstByte + start, end - start};
    }
};

void TSongStore::Build(TFileWindow& window, const std::vector<TExtent>& bodies, std::vector<TMidiTrack>& tracks)
{
    tracks.resize(bodies.size());
    parts.resize(bodies.size());
    std::size_t capacity = 0;
    for (const bool big : {true, false})
        for (std::size_t i = 0; i < bodies.size(); ++i)
            if (IsBigRoom(bodies[i]) == big) {
                parts[i].EventBase = Checked32(capacity);
                capacity += EventCapacity(bodies[i]);
            }
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        parts[i].TrackNo = static_cast<std::uint8_t>(i + 1);
        tracks[i].store = this;
        tracks[i].part = static_cast<std::uint32_t>(i);
    }
    // Only what is written becomes resident.
    records = TArray<std::uint8_t>(Checked32(capacity) * RecordSize, TBlock::TFaults::ByParts);

    struct TThreadState {
        std::optional<TFileWindow> Window; // the helpers' own
        TSpill Spill;
    };
    const std::size_t threadsWanted = static_cast<std::size_t>(TotalSize(bodies) / BytesPerThread + 1);
    std::vector<TThreadState> threads(ThreadCount(bodies.size(), threadsWanted));
    std::vector<TTrackFound> found(bodies.size());
    const auto stateOf = [&](std::size_t thread) -> TThreadState& {
        if (thread > 0)
            threads[thread].Window.emplace(window.File());
        return threads[thread];
    };
    ForEachIndex(bodies.size(), threads.size(), stateOf, [&](TThreadState& state, std::size_t i) {
        Decode(state.Window ? *state.Window : window, bodies[i], state.Spill, found[i], tracks[i]);
    });
    Assemble(bodies, found, tracks);
}

// Writes the track's records, and its other entries to its thread's spill. Runs on any
// thread: it writes only the track's own room in the records, never past it, and its
// thread's spill. Its counts are kept here and stored once at the end: the tracks'
// bookkeeping lies side by side, and writing it event by event from several threads would
// make them fight over shared cache lines.
void TSongStore::Decode(TFileWindow& window, TExtent body, TSpill& spill, TTrackFound& found, TMidiTrack& track)
{
    TTrackPart part = parts[track.part];
    const std::uint32_t capacity = EventCapacity(body);
    const std::size_t roomEnd = (std::size_t {part.EventBase} + capacity) * RecordSize;
    std::uint8_t* const recordBase = records.Data();
    const std::size_t roomStart = std::size_t {part.EventBase} * RecordSize;
    std::uint8_t* record = recordBase + roomStart;
    std::size_t populated = IsBigRoom(body) ? roomStart : roomEnd; // the room is faulted in up to here
    found = {&spill, spill.Lengths.size(), spill.Times.size(), spill.Texts.size(), spill.Bytes.size()};
    std::uint32_t tickSum = 0; // wraps around instead of overflowing
    std::uint32_t index = 0;
    TTrackPieces pieces(window, body.Offset, body.End());
    // Writes an event's record; gives its index. Inlined at both calls, so that what it
    // captures stays in registers.
    const auto store = [&](std::uint32_t delta, std::uint8_t status, bool explicitStatus, std::uint8_t data1,
                           std::uint8_t data2) __attribute__((always_inline)) {
        if (index == capacity) // an event takes a byte at least: the room's end is never passed
            throw std::logic_error("An event of no bytes");
        if (static_cast<std::size_t>(record - recordBase) == populated) {
            const std::size_t expected = body.Size / ExpectedEventBytes * RecordSize;
            const std::size_t step = std::min(index == 0 ? expected : PopulateStep, roomEnd - populated);
            records.Populate(populated, step);
            populated += step;
        }
        const std::uint32_t here = index++;
        const std::uint32_t previous = tickSum;
        tickSum += delta;
        if (HighBitsChange(previous, tickSum))
            spill.Times.push_back({here, tickSum >> TimeLowBits});
        const auto low = static_cast<std::uint16_t>(tickSum);
        std::memcpy(record, &low, sizeof low);
        record[2] = static_cast<std::uint8_t>((status & 0x7F) | (explicitStatus ? ExplicitStatus : 0));
        record[3] = data1;
        record[4] = data2;
        record += RecordSize;
        if (status >= 0xB0 && status <= 0xCF)
            part.Channels = static_cast<std::uint16_t>(part.Channels | 1u << (status & 0x0F));
        return here;
    };
    for (TBytes piece; pieces.Next(piece);) {
        TEventReader reader(piece, pieces.RunningStatus(), pieces.EndsBody());
        for (;;) {
            // Its status was set, its length is derived, and it has no text.
            if (TChannelEvent common; reader.NextChannelMessage(common)) {
                store(common.Delta, common.Status, common.Explicit, common.Data1, common.Data2);
                continue;
            }
            TRawEvent event;
            if (!reader.NextOther(event))
                break;
            const std::uint32_t here = store(event.Delta, event.Status, event.Explicit, event.Data1, event.Data2);
            if (event.Status == 0)
                part.UnsetStatus = here + 1;
            if (event.ByteLength != DerivedByteLength(event.Delta, event.Status, event.Explicit, event.Text.size()))
                spill.Lengths.push_back({here, event.ByteLength});
            if (event.Status == MetaStatus) {
                spill.Texts.push_back({here, Checked32(spill.Bytes.size() - found.FirstByte)});
                spill.TextTypes.push_back(event.Data1);
                spill.Bytes.insert(spill.Bytes.end(), event.Text.begin(), event.Text.end());
                if (event.Data1 >= 1 && event.Data1 <= JoinedTypes)
                    found.JoinedBytes[event.Data1 - 1u] += event.Text.size();
            }
        }
        pieces.Took(reader.Used(), reader.RunningStatus());
    }
    part.LengthCount = static_cast<std::uint32_t>(spill.Lengths.size() - found.FirstLength);
    part.TextCount = static_cast<std::uint32_t>(spill.Texts.size() - found.FirstText);
    found.Times = static_cast<std::uint32_t>(spill.Times.size() - found.FirstTime);
    found.Texts = part.TextCount;
    found.TextBytes = Checked32(spill.Bytes.size() - found.FirstByte);
    parts[track.part] = part;
    track.count = index;
}

// Gives back the records' unused rooms, and lays the tracks' other entries out in the
// song's arrays, each at its exact size.
void TSongStore::Assemble(const std::vector<TExtent>& bodies, const std::vector<TTrackFound>& found, const std::vector<TMidiTrack>& tracks)
{
    PackRecords(bodies, tracks);
    std::size_t flagBytes = 0, lengths = 0, times = 0, blocks = 0, texts = 0, textSize = 0, joined = 0, joinedSize = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        TTrackPart& part = parts[i];
        part.FlagBase = Checked32(flagBytes);
        part.LengthBase = Checked32(lengths);
        part.BlockBase = Checked32(blocks);
        part.TextBase = Checked32(texts);
        flagBytes += (tracks[i].count + 7) / 8;
        lengths += part.LengthCount;
        times += found[i].Times;
        if (tracks[i].count > 0)
            blocks += BlocksOf(tracks[i].count) + 1; // one more ends the track's last block
        texts += part.TextCount;
        textSize += found[i].TextBytes;
        for (std::size_t type = 0; type < JoinedTypes; ++type) {
            joined += found[i].JoinedBytes[type] > 0;
            joinedSize += found[i].JoinedBytes[type];
        }
    }
    Checked32(textSize);
    Checked32(joinedSize);
    flags = TArray<std::uint8_t>(flagBytes);
    std::fill_n(flags.Data(), flags.Bytes(), std::uint8_t {0});
    lengthEntries = TArray<TEventEntry>(lengths);
    timeEntries = TArray<TEventEntry>(times);
    timeBlocks = TArray<std::uint32_t>(blocks);
    textEntries = TArray<TTextEntry>(texts + 1);
    textEntries[texts] = {0, static_cast<std::uint32_t>(textSize)};
    textBytes = TArray<char>(textSize);
    joinedEntries = TArray<TTextEntry>(joined + 1);
    joinedEntries[joined] = {std::numeric_limits<std::uint32_t>::max(), static_cast<std::uint32_t>(joinedSize)};
    joinedBytes = TArray<char>(joinedSize);

    std::uint32_t timeBase = 0, textOffset = 0, joinedOffset = 0, joinedEntry = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const TTrackPart& part = parts[i];
        const TSpill& spill = *found[i].Spill;
        for (std::uint32_t n = 0; n < part.LengthCount; ++n) {
            const TEventEntry entry = spill.Lengths[found[i].FirstLength + n];
            flags[part.FlagBase + entry.Event / 8] |= static_cast<std::uint8_t>(1u << (entry.Event % 8));
            lengthEntries[part.LengthBase + n] = entry;
        }
        const TEventEntry* trackTimes = spill.Times.data() + found[i].FirstTime;
        std::copy_n(trackTimes, found[i].Times, timeEntries.Data() + timeBase);
        if (const std::uint32_t events = tracks[i].count; events > 0) {
            // Each block's first time entry: the track's changes before the block's first event.
            std::uint32_t change = 0;
            for (std::uint32_t block = 0; block < BlocksOf(events); ++block) {
                while (change < found[i].Times && trackTimes[change].Event < block << BlockBits)
                    ++change;
                timeBlocks[part.BlockBase + block] = timeBase + change;
            }
            timeBlocks[part.BlockBase + BlocksOf(events)] = timeBase + found[i].Times;
        }
        timeBase += found[i].Times;
        for (std::uint32_t n = 0; n < part.TextCount; ++n) {
            const std::string_view text = found[i].Text(n);
            std::copy(text.begin(), text.end(), textBytes.Data() + textOffset);
            textEntries[part.TextBase + n] = {found[i].TextEvent(n), textOffset};
            textOffset += static_cast<std::uint32_t>(text.size());
        }
        for (std::size_t type = 0; type < JoinedTypes; ++type) {
            if (found[i].JoinedBytes[type] == 0)
                continue;
            joinedEntries[joinedEntry++] = {JoinedKey(static_cast<std::uint32_t>(i), type), joinedOffset};
            for (std::uint32_t n = 0; n < part.TextCount; ++n)
                if (found[i].IsJoinedText(n, type)) {
                    const std::string_view text = found[i].Text(n);
                    std::copy(text.begin(), text.end(), joinedBytes.Data() + joinedOffset);
                    joinedOffset += static_cast<std::uint32_t>(text.size());
                }
        }
    }
}

// Gives back each big room's unused pages, and moves the small rooms' records together
// (each a little way down), giving back the pages after them.
void TSongStore::PackRecords(const std::vector<TExtent>& bodies, const std::vector<TMidiTrack>& tracks)
{
    std::size_t packed = records.Bytes(); // where the small rooms' records go on
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const std::size_t start = std::size_t {parts[i].EventBase} * RecordSize;
        const std::size_t used = std::size_t {tracks[i].count} * RecordSize;
        usedRecordBytes += used;
        if (IsBigRoom(bodies[i]))
            records.Release(start + used, std::size_t {EventCapacity(bodies[i])} * RecordSize - used);
        else
            packed = std::min(packed, start);
    }
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (IsBigRoom(bodies[i]))
            continue;
        const std::size_t used = std::size_t {tracks[i].count} * RecordSize;
        if (used > 0) // a song of empty tracks has no records at all
            std::memmove(records.Data() + packed, records.Data() + std::size_t {parts[i].EventBase} * RecordSize, used);
        parts[i].EventBase = static_cast<std::uint32_t>(packed / RecordSize);
        packed += used;
    }
    records.Release(packed, records.Bytes() - packed);
}

const std::uint8_t* TSongStore::Record(const TMidiTrack& track, std::uint32_t index) const
{
    return records.Data() + (std::size_t {parts[track.part].EventBase} + index) * RecordSize;
}

std::int32_t TSongStore::AbsTime(const TMidiTrack& track, std::uint32_t index) const
{
    const TTrackPart& part = parts[track.part];
    const std::uint32_t changes = TimeEntryAfter(part, index);
    const std::uint32_t high = changes == timeBlocks[part.BlockBase] ? 0 : timeEntries[changes - 1].Value;
    return static_cast<std::int32_t>(high << TimeLowBits | TimeLowOf(Record(track, index)));
}

std::uint8_t TSongStore::Status(const TMidiTrack& track, std::uint32_t index) const
{
    return index < parts[track.part].UnsetStatus ? 0 : static_cast<std::uint8_t>(Record(track, index)[2] | 0x80);
}

std::uint32_t TSongStore::MetaEventIndex(const TMidiTrack& track, std::uint32_t n) const
{
    return textEntries[parts[track.part].TextBase + n].Key;
}

TMidiEvent TSongStore::Event(const TMidiTrack& track, std::uint32_t index) const
{
    const TTrackPart& part = parts[track.part];
    const std::uint8_t* record = Record(track, index);
    TMidiEvent event;
    event.TrackNo = part.TrackNo;
    // The time of this event and of the one before, from one look at the time's changes.
    const std::uint32_t first = timeBlocks[part.BlockBase]; // the track's first change
    const std::uint32_t changed = TimeEntryAfter(part, index);
    const std::uint32_t high = changed == first ? 0 : timeEntries[changed - 1].Value;
    const std::uint32_t time = high << TimeLowBits | TimeLowOf(record);
    const bool changedHere = changed > first && timeEntries[changed - 1].Event == index;
    const std::uint32_t previousHigh = !changedHere ? high : changed - 1 == first ? 0 : timeEntries[changed - 2].Value;
    const std::uint32_t previous = index == 0 ? 0 : previousHigh << TimeLowBits | TimeLowOf(record - RecordSize);
    event.AbsTime = static_cast<std::int32_t>(time);
    event.Delta = static_cast<std::int32_t>(time - previous);
    const std::uint8_t code = record[2];
    event.Status = Status(track, index);
    event.Data1 = record[3];
    event.Data2 = record[4];
    if (event.Status == MetaStatus)
        event.text = TextOf(track, index);
    const bool lengthKeptApart = flags[part.FlagBase + index / 8] >> (index % 8) & 1u;
    event.ByteLength = static_cast<std::int32_t>(lengthKeptApart ? LengthOf(track, index)
            : DerivedByteLength(static_cast<std::uint32_t>(event.Delta), event.Status,
                (code & ExplicitStatus) != 0, event.text.size()));
    return event;
}

std::string_view TSongStore::JoinedText(const TMidiTrack& track, int type) const
{
    const std::uint32_t key = JoinedKey(track.part, static_cast<std::size_t>(type - 1));
    const TTextEntry* first = joinedEntries.Data();
    const TTextEntry* last = first + joinedEntries.Bytes() / sizeof(TTextEntry) - 1; // the end marker
    const TTextEntry* found = std::lower_bound(first, last, key,
        [](const TTextEntry& entry, std::uint32_t wanted) { return entry.Key < wanted; });
    if (found == last || found->Key != key)
        return {};
    return {joinedBytes.Data() + found->Offset, std::size_t {found[1].Offset} - found->Offset};
}

bool TSongStore::ChannelUsed(const TMidiTrack& track, int channel) const
{
    return parts[track.part].Channels >> channel & 1u;
}

std::string_view TSongStore::TextOf(const TMidiTrack& track, std::uint32_t index) const
{
    const TTrackPart& part = parts[track.part];
    const TTextEntry* first = textEntries.Data() + part.TextBase;
    const TTextEntry* found = std::lower_bound(first, first + part.TextCount, index,
        [](const TTextEntry& entry, std::uint32_t event) { return entry.Key < event; });
    return {textBytes.Data() + found->Offset, std::size_t {found[1].Offset} - found->Offset};
}

std::uint32_t TSongStore::LengthOf(const TMidiTrack& track, std::uint32_t index) const
{
    const TTrackPart& part = parts[track.part];
    const TEventEntry* first = lengthEntries.Data() + part.LengthBase;
    return std::lower_bound(first, first + part.LengthCount, index,
        [](const TEventEntry& entry, std::uint32_t event) { return entry.Event < event; })
        ->Value;
}

// Where the time entries after the event begin: after its track's changes of the time's
// high bits before its block and those in its block up to it (mostly none: the player
// asks for every event it passes, and a change comes about once a minute of a song).
std::uint32_t TSongStore::TimeEntryAfter(const TTrackPart& part, std::uint32_t index) const
{
    const std::uint32_t* block = timeBlocks.Data() + part.BlockBase + (index >> BlockBits);
    const TEventEntry* first = timeEntries.Data() + block[0];
    const TEventEntry* last = timeEntries.Data() + block[1];
    return block[0] + static_cast<std::uint32_t>(std::upper_bound(first, last, index,
        [](std::uint32_t event, const TEventEntry& entry) { return event < entry.Event; }) - first);
}

std::size_t TSongStore::AllocatedBytes() const
{
    return parts.capacity() * sizeof(TTrackPart) + usedRecordBytes + flags.Bytes() + lengthEntries.Bytes()
        + timeEntries.Bytes() + timeBlocks.Bytes() + textEntries.Bytes() + textBytes.Bytes() + joinedEntries.Bytes() + joinedBytes.Bytes();
}

} // namespace song
