#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A chunk tag was not the one the file structure calls for.
class EInvalidMidiFormat : public std::runtime_error {
public:
    EInvalidMidiFormat() : std::runtime_error("Invalid midi format!") {}
};

namespace song {
class TSongStore;
}

// One event of a track, as read from the file.
struct TMidiEvent {
    std::uint8_t TrackNo = 0; // 1-based, kept in 8 bits
    std::uint8_t Status = 0;  // after running status; 0 before the track's first status byte
    std::uint8_t Data1 = 0;   // for a meta event its type
    std::uint8_t Data2 = 0;
    std::int32_t Delta = 0;      // ticks
    std::int32_t AbsTime = 0;    // ticks from the track's start
    std::int32_t ByteLength = 0; // bytes of the chunk the event took, delta included

    // A meta event's data bytes, zero bytes included; empty for every other event.
    std::string_view Text() const { return text; }

private:
    friend class song::TSongStore;
    std::string_view text; // borrowed from the song
};

// Shows one event of a track: dereferences like a pointer to it, and is empty (equal to
// nullptr) where there is no such event. What it shows, the text included, stays valid
// until the song is loaded again.
class PMidiEvent {
public:
    PMidiEvent() = default;
    PMidiEvent(std::nullptr_t) {}
    explicit PMidiEvent(const TMidiEvent& shown) : event(shown), valid(true) {}

    const TMidiEvent* operator->() const { return &event; }
    const TMidiEvent& operator*() const { return event; }
    explicit operator bool() const { return valid; }
    friend bool operator==(const PMidiEvent& handle, std::nullptr_t) { return !handle.valid; }

private:
    TMidiEvent event;
    bool valid = false;
};

// The events of one track in file order, with its meta texts and flags. The events live in
// the song; a track is its view of them.
class TMidiTrack {
public:
    bool Audible = true;
    bool Finished = false; // set once the end-of-track event has been played
    // The player's cursor: the index of the next event to play, 0 until it moves it. The
    // track's tick sum is LastEventTime().
    std::int32_t NextIndex = 0;

    std::string_view TitleText() const;      // meta type 3, joined in file order
    std::string_view GeneralText() const;    // meta type 1
    std::string_view NoticeText() const;     // meta type 2
    std::string_view InstrumentText() const; // meta type 4
    // A control or program change was seen on the channel (0 to 15).
    bool ChannelUsed(int channel) const;

    // Empty outside 0 .. EventTotal() - 1.
    PMidiEvent EventAt(int index) const;
    int EventTotal() const { return static_cast<int>(count); }
    // The AbsTime of EventAt(index), for 0 <= index < EventTotal(): what a player asks of
    // every track on every pass, without making the whole event.
    std::int32_t AbsTimeAt(int index) const;
    // The Status of EventAt(index), likewise.
    std::uint8_t StatusAt(int index) const;
    int LastEventTime() const;
    // The track's meta events, without visiting the others: how many, and the index of
    // the n-th (0 <= n < MetaEventTotal()) in the track.
    int MetaEventTotal() const;
    int MetaEventIndex(int n) const;

private:
    friend class song::TSongStore;
    const song::TSongStore* store = nullptr; // the song's (borrowed)
    std::uint32_t count = 0;
    std::uint32_t part = 0; // the track's place in the store
};

enum TSongFormat : std::uint8_t { sfOneTrack, sfParallel, sfSequential };

struct TSongHeader {
    TSongFormat Format = sfOneTrack;
    std::int32_t TrackTotal = 0; // as written in the header; never checked
    std::int32_t Division = 0;   // ticks per quarter note, 0 .. 65535
};

// A Standard MIDI File read into tracks of events.
class TMidiFile {
public:
    TMidiFile();
    ~TMidiFile();
    TMidiFile(const TMidiFile&) = delete;
    TMidiFile& operator=(const TMidiFile&) = delete;

    const std::string& FileName() const { return fileName; }
    void SetFileName(std::string value) { fileName = std::move(value); }
    int MidiLength() const;
    int TrackCount() const { return static_cast<int>(TrackList.size()); }
    TMidiTrack* TrackAt(int index)
    {
        return index >= 0 && index < TrackCount() ? &TrackList[static_cast<std::size_t>(index)] : nullptr;
    }
    const TMidiTrack* TrackAt(int index) const { return const_cast<TMidiFile*>(this)->TrackAt(index); }
    TSongHeader GetSongHeader() const { return Header; }

    // Replaces the song with the file named by FileName. Throws platform::EInOutError
    // (EFileNotFound, EReadBeyondEnd, a file over MaxFileBytes, ...) or
    // EInvalidMidiFormat; the tracks read before a failing chunk stay.
    void LoadSong();
    // No song: no file name, header or tracks. Counts as a load.
    void Clear();

    // How many times a song was loaded into this object: tells the song now from the one before.
    std::uint64_t LoadCount() const { return loadCount; }

    // The largest file LoadSong reads: every song fits many times over.
    static constexpr std::uint64_t MaxFileBytes = std::uint64_t {1} << 30;

    // Memory the loaded song holds, for measurements.
    std::size_t AllocatedBytes() const;

private:
    std::string fileName;
    std::uint64_t loadCount = 0;
    TSongHeader Header;
    std::unique_ptr<song::TSongStore> store;
    std::vector<TMidiTrack> TrackList;
};
