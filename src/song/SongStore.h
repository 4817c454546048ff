#pragma once

// How a song is kept: every event as a record of 5 bytes (the low 16 bits of its absolute
// time, its status code and its two data bytes) in one array for the whole song, each track
// in a room for as many events as its body has bytes, whose unused pages are given back
// once the track is decoded; what can
// be derived is not stored, as the song's records are the fresh pages a first load pays
// for. The time's high bits are kept apart, at each event where they change (about once a
// minute in most songs), with an index of where each block of events finds its changes.
// The delta is the difference of absolute times, the track number is the track's, and the
// byte length follows from the event itself wherever the file wrote it the shortest way;
// a flag bit marks the events whose length is kept apart (system-exclusive events and
// numbers written longer than needed). Meta texts, and the joined texts of each track that
// has any, are copied out of the file, which is not kept: it passes through a window of
// each decoding thread.
// The file is read once: each thread keeps its tracks' other entries in lists of its own,
// and every other array is allocated once, at its exact size, after the reading. No file,
// however crafted, makes the song hold more than 8 bytes for each byte it has.

#include "song/FileStructure.h"
#include "song/MidiFile.h"
#include "song/SongMemory.h"

#include <span>
#include <string_view>
#include <vector>

namespace song {

// A value that belongs to an event: its byte length, or the high bits of the time from it on.
struct TEventEntry {
    std::uint32_t Event; // index in its track
    std::uint32_t Value;
};

struct TTextEntry {
    std::uint32_t Key;    // an event's index in its track, or a joined text's track and type
    std::uint32_t Offset; // in the text bytes; the next entry's offset ends it
};

// Where a track's parts of the song's arrays begin, and how many it has of each.
struct TTrackPart {
    std::uint32_t EventBase = 0;
    std::uint32_t FlagBase = 0; // each track's flags start on a byte of their own
    std::uint32_t LengthBase = 0;
    std::uint32_t BlockBase = 0; // only for a track with events
    std::uint32_t TextBase = 0;
    std::uint32_t UnsetStatus = 0; // the leading events before the track's first status byte
    std::uint32_t LengthCount = 0;
    std::uint32_t TextCount = 0;
    std::uint16_t Channels = 0; // a bit for each channel with a control or program change
    std::uint8_t TrackNo = 0;
};

class TSongStore {
public:
    // Lays out every track and decodes into the song's arrays, reading the file once,
    // through the window given here and one more for each further thread.
    void Build(TFileWindow& window, const std::vector<TExtent>& bodies, std::vector<TMidiTrack>& tracks);

    TMidiEvent Event(const TMidiTrack& track, std::uint32_t index) const;
    std::int32_t AbsTime(const TMidiTrack& track, std::uint32_t index) const;
    std::uint8_t Status(const TMidiTrack& track, std::uint32_t index) const;
    // As many events as the span holds, from index first on, in their short form.
    void ShortEvents(const TMidiTrack& track, std::uint32_t first, std::span<TShortEvent> events) const;
    std::uint32_t MetaEventTotal(const TMidiTrack& track) const { return parts[track.part].TextCount; }
    std::uint32_t MetaEventIndex(const TMidiTrack& track, std::uint32_t n) const;
    // Meta types 1 to 4 of the track, joined in file order.
    std::string_view JoinedText(const TMidiTrack& track, int type) const;
    bool ChannelUsed(const TMidiTrack& track, int channel) const;
    std::size_t AllocatedBytes() const;

private:
    struct TSpill;
    struct TTrackFound;
    void Decode(TFileWindow& window, TExtent body, TSpill& spill, TTrackFound& found, TMidiTrack& track);
    void Assemble(const std::vector<TExtent>& bodies, const std::vector<TTrackFound>& found, const std::vector<TMidiTrack>& tracks);
    void PackRecords(const std::vector<TExtent>& bodies, const std::vector<TMidiTrack>& tracks);
    const std::uint8_t* Record(const TMidiTrack& track, std::uint32_t index) const;
    std::string_view TextOf(const TMidiTrack& track, std::uint32_t index) const;
    std::uint32_t LengthOf(const TMidiTrack& track, std::uint32_t index) const;
    std::uint32_t TimeEntryAfter(const TTrackPart& part, std::uint32_t index) const;

    std::vector<TTrackPart> parts; // one a track, in order
    TArray<std::uint8_t> records; // each track's room for as many events as its body can hold
    std::size_t usedRecordBytes = 0;
    TArray<std::uint8_t> flags;
    TArray<TEventEntry> lengthEntries;
    TArray<TEventEntry> timeEntries;
    TArray<std::uint32_t> timeBlocks; // for each block of a track's events, its first time entry, and one more
    TArray<TTextEntry> textEntries; // one more than there are texts: the last ends them
    TArray<char> textBytes;
    TArray<TTextEntry> joinedEntries; // only for joined texts that are not empty; one more ends them
    TArray<char> joinedBytes;
};

} // namespace song
