#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class TBinaryFile;
}

// A chunk tag was not the one the file structure calls for.
class EInvalidMidiFormat : public std::runtime_error {
public:
    EInvalidMidiFormat() : std::runtime_error("Invalid midi format!") {}
};

// One event of a track, as read from the file. 24 bytes: the meta text lives in the
// track's text store, not in the event.
struct TMidiEvent {
    std::uint8_t TrackNo = 0; // 1-based, kept in 8 bits
    std::uint8_t Status = 0;  // after running status; 0 before the track's first status byte
    std::uint8_t Data1 = 0;   // for a meta event its type
    std::uint8_t Data2 = 0;
    std::int32_t Delta = 0;      // ticks
    std::int32_t AbsTime = 0;    // ticks from the track's start
    std::int32_t ByteLength = 0; // bytes of the chunk the event took, delta included

    // A meta event's data bytes, zero bytes included; empty for every other event.
    std::string_view Text() const;

private:
    friend class TMidiTrack;
    const std::uint8_t* text = nullptr; // 32-bit length then the bytes (borrowed from the track)
};

using PMidiEvent = const TMidiEvent*;

void* AllocateEventMemory(std::size_t bytes);
void FreeEventMemory(void* block, std::size_t bytes);

// Allocates large event arrays on huge pages where the system offers them: a big song
// then costs a few hundred page faults instead of tens of thousands.
template <typename T>
struct TEventAllocator {
    using value_type = T;
    TEventAllocator() = default;
    template <typename U>
    TEventAllocator(const TEventAllocator<U>&) {}
    T* allocate(std::size_t count) { return static_cast<T*>(AllocateEventMemory(count * sizeof(T))); }
    void deallocate(T* block, std::size_t count) { FreeEventMemory(block, count * sizeof(T)); }
    bool operator==(const TEventAllocator&) const = default;
};

// Meta texts of one track. Stored texts never move, so events may point at them.
class TTextStore {
public:
    // Returns the stored copy: a 32-bit length, then the bytes.
    const std::uint8_t* Store(std::span<const std::uint8_t> text);
    std::size_t AllocatedBytes() const { return allocated; }

private:
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
    std::size_t blockSize = 0;
    std::size_t used = 0;
    std::size_t allocated = 0;
};

class TMidiTrack {
public:
    bool Audible = true;
    bool Finished = false; // set once the end-of-track event has been played
    std::string TitleText;      // meta type 3, joined in file order
    std::string GeneralText;    // meta type 1
    std::string NoticeText;     // meta type 2
    std::array<bool, 16> ChannelUsed {}; // a control or program change was seen on the channel
    std::string InstrumentText; // meta type 4
    // While the track is built: the running tick sum. After a rewind: index of the next event to play.
    std::int32_t NextIndex = 0;

    // Stamps the event with its absolute time and keeps a copy; text is a meta event's data.
    void AppendEvent(const TMidiEvent& event, std::span<const std::uint8_t> text = {});
    // nullptr outside 0 .. EventTotal() - 1. Valid until the song is loaded again.
    PMidiEvent EventAt(int index) const;
    int EventTotal() const { return static_cast<int>(events.size()); }
    int LastEventTime() const { return events.empty() ? 0 : events.back().AbsTime; }

    // Room for this many events without moving them while the track is built.
    void Reserve(std::size_t eventCount) { events.reserve(eventCount); }
    void ReleaseSpareCapacity();
    // Memory held for events and texts, for measurements.
    std::size_t AllocatedBytes() const;

private:
    std::vector<TMidiEvent, TEventAllocator<TMidiEvent>> events;
    TTextStore texts;
};

enum TSongFormat : std::uint8_t { sfOneTrack, sfParallel, sfSequential };
enum TChunkTag : std::uint8_t { ctUnknown, ctHeader, ctTrack };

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
    TMidiTrack* TrackAt(int index) const;
    TSongHeader GetSongHeader() const { return Header; }

    // Replaces the song with the file named by FileName. Throws platform::EInOutError
    // (EFileNotFound, EReadBeyondEnd, ...) or EInvalidMidiFormat; the tracks read
    // before a failing chunk stay.
    void LoadSong();

private:
    void FetchChunkHead();
    void FetchChunkBody();
    void DecodeSongHeader();
    void DecodeTrack();
    bool DecodeEvent(std::uint8_t& runningStatus);
    bool TakeVarNumber(std::int32_t& value);
    bool TakeDataBytes(std::int32_t count, std::span<const std::uint8_t>& bytes);

    std::string fileName;
    platform::TBinaryFile* SongFile = nullptr; // borrowed, only while LoadSong runs
    TChunkTag ChunkTag = ctUnknown;
    std::int32_t BodyLength = -1;
    std::unique_ptr<std::uint8_t[]> BodyBuffer; // reused while the bodies fit: fresh pages cost faults
    std::size_t BodyCapacity = 0;
    const std::uint8_t* ReadPos = nullptr;
    const std::uint8_t* BodyEnd = nullptr; // one past the body's last byte
    TSongHeader Header;
    TMidiTrack* BuildTrack = nullptr; // borrowed from TrackList
    std::vector<std::unique_ptr<TMidiTrack>> TrackList;
};
