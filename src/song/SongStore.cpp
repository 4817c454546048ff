#include "song/SongStore.h"

#include "song/ParallelRun.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

namespace song {

namespace {

constexpr std::size_t RecordSize = 5;
constexpr unsigned TimeLowBits = 16; // in the record; the rest in the time entries
// Events in a block of the time index, which tells where a block's changes of the time's
// high bits begin: finding an event's time needs no search where its block has none.
constexpr unsigned BlockBits = 8;
constexpr std::uint8_t ExplicitStatus = 0x80; // in a record's code: the status byte was written
constexpr std::size_t JoinedTypes = 4;        // meta types 1 to 4, at 0 to 3

// A song this big is decoded on every core: below it, starting threads costs more than it saves.
constexpr std::size_t ParallelFrom = 1u << 20;
// A track's records this big are faulted in at once (one call instead of a fault a page).
constexpr std::size_t PopulatedPart = 64u << 10;

bool IsJoinedType(const TRawEvent& event)
{
    return event.Status == MetaStatus && event.Data1 >= 1 && event.Data1 <= JoinedTypes;
}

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

// What a track body holds, counted before anything is allocated for it.
struct TSongStore::TTrackCounts {
    std::uint32_t Events = 0;
    std::uint32_t Lengths = 0;
    std::uint32_t Times = 0; // changes of the time's high bits
    std::uint32_t Texts = 0;
    std::size_t TextBytes = 0;
    std::array<std::size_t, JoinedTypes> JoinedBytes {};
    // Where the track's texts start, once laid out.
    std::uint32_t TextOffset = 0;
    std::array<std::uint32_t, JoinedTypes> JoinedOffset {};
    std::uint32_t TimeOffset = 0;
};

TSongStore::TTrackCounts TSongStore::CountTrack(TFileWindow& window, TExtent body)
{
    TTrackCounts counts;
    TTrackPieces pieces(window, body.Offset, body.End());
    TRawEvent event;
    std::uint32_t tickSum = 0;
    for (TBytes piece; pieces.Next(piece);) {
        TEventReader reader(piece, pieces.RunningStatus(), pieces.EndsBody());
        for (;;) {
            const bool common = reader.NextChannelMessage(event);
            if (!common && !reader.NextOther(event))
                break;
            ++counts.Events;
            const std::uint32_t previous = tickSum;
            tickSum += event.Delta;
            counts.Times += HighBitsChange(previous, tickSum);
            if (common)
                continue; // its length is derived, and it has no text
            if (event.ByteLength != DerivedByteLength(event.Delta, event.Status, event.Explicit, event.Text.size()))
                ++counts.Lengths;
            if (event.Status == MetaStatus) {
                ++counts.Texts;
                counts.TextBytes += event.Text.size();
            }
            if (IsJoinedType(event))
                counts.JoinedBytes[event.Data1 - 1u] += event.Text.size();
        }
        pieces.Took(reader);
    }
    return counts;
}

void TSongStore::Build(TFileWindow& window, const std::vector<TExtent>& bodies, std::vector<TMidiTrack>& tracks)
{
    const bool parallel = TotalSize(bodies) >= ParallelFrom && bodies.size() > 1;
    // Each thread keeps its window for both readings: fresh pages are what costs.
    std::vector<std::optional<TFileWindow>> helperWindows(ThreadCount(bodies.size(), parallel));
    const auto windowOf = [&](std::size_t thread) -> TFileWindow& {
        if (thread == 0)
            return window;
        std::optional<TFileWindow>& own = helperWindows[thread];
        if (!own)
            own.emplace(window.File());
        return *own;
    };
    std::vector<TTrackCounts> counts(bodies.size());
    ForEachIndex(bodies.size(), parallel, windowOf,
        [&](TFileWindow& reader, std::size_t i) { counts[i] = CountTrack(reader, bodies[i]); });

    tracks.resize(bodies.size());
    parts.resize(bodies.size());
    std::size_t events = 0, flagBytes = 0, lengths = 0, times = 0, blocks = 0, texts = 0, textSize = 0, joined = 0, joinedSize = 0;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        TTrackPart& part = parts[i];
        part.EventBase = Checked32(events);
        part.FlagBase = Checked32(flagBytes);
        part.LengthBase = Checked32(lengths);
        part.BlockBase = Checked32(blocks);
        counts[i].TimeOffset = Checked32(times);
        part.TextBase = Checked32(texts);
        part.TrackNo = static_cast<std::uint8_t>(i + 1);
        counts[i].TextOffset = Checked32(textSize);
        for (std::size_t type = 0; type < JoinedTypes; ++type) {
            counts[i].JoinedOffset[type] = Checked32(joinedSize);
            joined += counts[i].JoinedBytes[type] > 0;
            joinedSize += counts[i].JoinedBytes[type];
        }
        events += counts[i].Events;
        flagBytes += (counts[i].Events + 7) / 8;
        lengths += counts[i].Lengths;
        times += counts[i].Times;
        if (counts[i].Events > 0)
            blocks += BlocksOf(counts[i].Events) + 1; // one more ends the track's last block
        texts += counts[i].Texts;
        textSize += counts[i].TextBytes;
        tracks[i].store = this;
        tracks[i].part = static_cast<std::uint32_t>(i);
    }
    Checked32(events);
    Checked32(textSize);
    Checked32(joinedSize);
    // The threads share out the work of faulting in the records, each its tracks'.
    records = TArray<std::uint8_t>(events * RecordSize, parallel ? TBlock::TFaults::ByParts : TBlock::TFaults::AtOnce);
    flags = TArray<std::uint8_t>(flagBytes);
    std::fill_n(flags.Data(), flags.Bytes(), std::uint8_t {0});
    lengthEntries = TArray<TEventEntry>(lengths);
    timeEntries = TArray<TEventEntry>(times);
    timeBlocks = TArray<std::uint32_t>(blocks);
    textEntries = TArray<TTextEntry>(texts + 1);
    textEntries[texts] = {0, static_cast<std::uint32_t>(textSize)};
    textBytes = TArray<char>(textSize);
    joinedEntries = TArray<TTextEntry>(joined + 1);
    joinedBytes = TArray<char>(joinedSize);
    std::size_t entry = 0;
    for (std::size_t i = 0; i < bodies.size(); ++i)
        for (std::size_t type = 0; type < JoinedTypes; ++type)
            if (counts[i].JoinedBytes[type] > 0)
                joinedEntries[entry++] = {JoinedKey(static_cast<std::uint32_t>(i), type), counts[i].JoinedOffset[type]};
    joinedEntries[entry] = {std::numeric_limits<std::uint32_t>::max(), static_cast<std::uint32_t>(joinedSize)};

    ForEachIndex(bodies.size(), parallel, windowOf,
        [&](TFileWindow& reader, std::size_t i) { Decode(reader, bodies[i], counts[i], tracks[i]); });
}

// Writes the track's events and sets its counts and flags. Runs on any thread: it writes
// only the track's own parts of the arrays, and never past them, whatever the file holds
// by now. Its counts are kept here and stored once at the end: the tracks' bookkeeping
// lies side by side, and writing it event by event from several threads would make them
// fight over shared cache lines.
void TSongStore::Decode(TFileWindow& window, TExtent body, const TTrackCounts& counts, TMidiTrack& track)
{
    TTrackPart part = parts[track.part];
    if (const std::size_t bytes = std::size_t {counts.Events} * RecordSize; bytes >= PopulatedPart)
        records.Populate(std::size_t {part.EventBase} * RecordSize, bytes); // smaller parts fault as they are written
    std::uint8_t* record = records.Data() + std::size_t {part.EventBase} * RecordSize;
    std::uint8_t* trackFlags = flags.Data() + part.FlagBase;
    TEventEntry* lengths = lengthEntries.Data() + part.LengthBase;
    std::uint32_t* blocks = timeBlocks.Data() + part.BlockBase;
    std::uint32_t timeEntry = counts.TimeOffset;
    const std::uint32_t timeEnd = counts.TimeOffset + counts.Times;
    TTextEntry* texts = textEntries.Data() + part.TextBase;
    std::uint32_t textOffset = counts.TextOffset;
    const std::size_t textEnd = std::size_t {counts.TextOffset} + counts.TextBytes;
    std::array<std::uint32_t, JoinedTypes> joinedOffset = counts.JoinedOffset;
    std::uint32_t tickSum = 0; // wraps around instead of overflowing
    std::uint32_t index = 0;
    TTrackPieces pieces(window, body.Offset, body.End());
    TRawEvent event;
    for (TBytes piece; pieces.Next(piece);) {
        TEventReader reader(piece, pieces.RunningStatus(), pieces.EndsBody());
        for (;;) {
            const bool common = reader.NextChannelMessage(event);
            if (!common && !reader.NextOther(event))
                break;
            if (index == counts.Events)
                throw EFileChanged();
            const std::uint32_t here = index++;
            if ((here & ((1u << BlockBits) - 1)) == 0)
                blocks[here >> BlockBits] = timeEntry;
            const std::uint32_t previous = tickSum;
            tickSum += event.Delta;
            if (HighBitsChange(previous, tickSum)) {
                if (timeEntry == timeEnd)
                    throw EFileChanged();
                timeEntries[timeEntry++] = {here, tickSum >> TimeLowBits};
            }
            const auto low = static_cast<std::uint16_t>(tickSum);
            std::memcpy(record, &low, sizeof low);
            record[2] = static_cast<std::uint8_t>((event.Status & 0x7F) | (event.Explicit ? ExplicitStatus : 0));
            record[3] = event.Data1;
            record[4] = event.Data2;
            record += RecordSize;
            if (event.Status >= 0xB0 && event.Status <= 0xCF)
                part.Channels = static_cast<std::uint16_t>(part.Channels | 1u << (event.Status & 0x0F));
            if (common)
                continue; // its status was set, its length is derived, and it has no text
            if (event.Status == 0)
                part.UnsetStatus = here + 1;
            if (event.ByteLength != DerivedByteLength(event.Delta, event.Status, event.Explicit, event.Text.size())) {
                if (part.LengthCount == counts.Lengths)
                    throw EFileChanged();
                trackFlags[here / 8] = static_cast<std::uint8_t>(trackFlags[here / 8] | 1u << (here % 8));
                lengths[part.LengthCount++] = {here, event.ByteLength};
            }
            if (event.Status == MetaStatus) {
                if (part.TextCount == counts.Texts || event.Text.size() > textEnd - textOffset)
                    throw EFileChanged();
                if (!event.Text.empty())
                    std::memcpy(textBytes.Data() + textOffset, event.Text.data(), event.Text.size());
                texts[part.TextCount++] = {here, textOffset};
                textOffset += static_cast<std::uint32_t>(event.Text.size());
            }
            if (IsJoinedType(event) && !event.Text.empty()) {
                const std::size_t type = event.Data1 - 1u;
                std::uint32_t& at = joinedOffset[type];
                if (event.Text.size() > counts.JoinedOffset[type] + counts.JoinedBytes[type] - at)
                    throw EFileChanged();
                std::memcpy(joinedBytes.Data() + at, event.Text.data(), event.Text.size());
                at += static_cast<std::uint32_t>(event.Text.size());
            }
        }
        pieces.Took(reader);
    }
    if (index != counts.Events)
        throw EFileChanged();
    if (index > 0)
        blocks[BlocksOf(index)] = timeEntry;
    parts[track.part] = part;
    track.count = index;
    track.NextIndex = static_cast<std::int32_t>(tickSum);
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
    return parts.capacity() * sizeof(TTrackPart) + records.Bytes() + flags.Bytes() + lengthEntries.Bytes()
        + timeEntries.Bytes() + timeBlocks.Bytes() + textEntries.Bytes() + textBytes.Bytes() + joinedEntries.Bytes() + joinedBytes.Bytes();
}

} // namespace song
