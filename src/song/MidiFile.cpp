#include "song/MidiFile.h"

#include "platform/BinaryFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace {

constexpr std::uint8_t MetaStatus = 0xFF;

std::uint32_t ReadLength(const std::uint8_t* at)
{
    std::uint32_t length = 0;
    std::memcpy(&length, at, sizeof length);
    return length;
}

constexpr std::size_t LargeBlock = 256u << 10;
constexpr std::size_t HugePage = 2u << 20;

std::size_t MappedSize(std::size_t bytes)
{
    const std::size_t unit = bytes >= HugePage ? HugePage : 4096;
    return (bytes + unit - 1) & ~(unit - 1);
}

} // namespace

// Large event arrays get pages of their own, asked for in one go (on huge pages where
// the system offers them): touching fresh memory page by page costs a fault each.
void* AllocateEventMemory(std::size_t bytes)
{
    if (bytes < LargeBlock)
        return ::operator new(bytes);
    const std::size_t size = MappedSize(bytes);
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    // Hints only: where refused, the pages still arrive on first touch.
    if (size >= HugePage)
        ::madvise(block, size, MADV_HUGEPAGE);
    ::madvise(block, size, MADV_POPULATE_WRITE);
    return block;
}

void FreeEventMemory(void* block, std::size_t bytes)
{
    if (bytes < LargeBlock)
        ::operator delete(block);
    else
        ::munmap(block, MappedSize(bytes));
}

std::string_view TMidiEvent::Text() const
{
    if (!text)
        return {};
    return {reinterpret_cast<const char*>(text + sizeof(std::uint32_t)), ReadLength(text)};
}

const std::uint8_t* TTextStore::Store(std::span<const std::uint8_t> text)
{
    const std::size_t need = sizeof(std::uint32_t) + text.size();
    if (blocks.empty() || used + need > blockSize) {
        blockSize = std::max(need, blocks.empty() ? std::size_t {256} : 2 * blockSize);
        blocks.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(blockSize));
        allocated += blockSize;
        used = 0;
    }
    std::uint8_t* entry = blocks.back().get() + used;
    const auto length = static_cast<std::uint32_t>(text.size());
    std::memcpy(entry, &length, sizeof length);
    std::memcpy(entry + sizeof length, text.data(), text.size());
    used += need;
    return entry;
}

void TMidiTrack::AppendEvent(const TMidiEvent& event, std::span<const std::uint8_t> text)
{
    TMidiEvent& stored = events.emplace_back(event);
    if (event.Status == MetaStatus) {
        const std::string_view chars(reinterpret_cast<const char*>(text.data()), text.size());
        switch (event.Data1) {
        case 1: GeneralText += chars; break;
        case 2: NoticeText += chars; break;
        case 3: TitleText += chars; break;
        case 4: InstrumentText += chars; break;
        default: break;
        }
        stored.text = text.empty() ? nullptr : texts.Store(text);
    } else {
        stored.text = nullptr;
        if (event.Status >= 0xB0 && event.Status <= 0xCF)
            ChannelUsed[event.Status & 0x0F] = true;
    }
    // Tick sums wrap around instead of overflowing.
    NextIndex = static_cast<std::int32_t>(static_cast<std::uint32_t>(NextIndex) + static_cast<std::uint32_t>(event.Delta));
    stored.AbsTime = NextIndex;
}

PMidiEvent TMidiTrack::EventAt(int index) const
{
    if (index < 0 || index >= EventTotal())
        return nullptr;
    return &events[static_cast<std::size_t>(index)];
}

std::size_t TMidiTrack::AllocatedBytes() const
{
    return events.capacity() * sizeof(TMidiEvent) + texts.AllocatedBytes();
}

void TMidiTrack::ReleaseSpareCapacity()
{
    if (events.capacity() - events.size() > events.size() / 8)
        events.shrink_to_fit();
}

TMidiFile::TMidiFile() = default;
TMidiFile::~TMidiFile() = default;

int TMidiFile::MidiLength() const
{
    int length = 0;
    for (const auto& track : TrackList)
        length = std::max(length, track->LastEventTime());
    return length;
}

TMidiTrack* TMidiFile::TrackAt(int index) const
{
    if (index < 0 || index >= TrackCount())
        return nullptr;
    return TrackList[static_cast<std::size_t>(index)].get();
}

void TMidiFile::LoadSong()
{
    BuildTrack = nullptr;
    TrackList.clear();
    platform::TBinaryFile file(fileName); // closed on every way out
    SongFile = &file;
    try {
        DecodeSongHeader();
        while (!file.AtEnd())
            DecodeTrack();
    } catch (...) {
        SongFile = nullptr;
        throw;
    }
    SongFile = nullptr;
}

void TMidiFile::FetchChunkHead()
{
    ChunkTag = ctUnknown;
    BodyLength = -1;
    std::uint8_t head[8];
    SongFile->ReadBlock(head, sizeof head);
    if (head[0] == 'M' && head[1] == 'T') {
        if (head[2] == 'h' && head[3] == 'd')
            ChunkTag = ctHeader;
        else if (head[2] == 'r' && head[3] == 'k')
            ChunkTag = ctTrack;
    }
    if (ChunkTag != ctUnknown) {
        const std::uint32_t length = std::uint32_t {head[4]} << 24 | std::uint32_t {head[5]} << 16
            | std::uint32_t {head[6]} << 8 | head[7];
        BodyLength = static_cast<std::int32_t>(length);
    }
}

void TMidiFile::FetchChunkBody()
{
    // Compare before allocating: a length field must not make us reserve what the file lacks.
    const auto length = static_cast<std::uint32_t>(BodyLength);
    if (length > SongFile->Remaining())
        throw platform::EReadBeyondEnd();
    if (length > BodyCapacity) {
        BodyBuffer.reset();
        BodyBuffer = std::make_unique_for_overwrite<std::uint8_t[]>(length);
        BodyCapacity = length;
    }
    SongFile->ReadBlock(BodyBuffer.get(), length);
    ReadPos = BodyBuffer.get();
    BodyEnd = ReadPos + length;
}

void TMidiFile::DecodeSongHeader()
{
    FetchChunkHead();
    if (ChunkTag != ctHeader)
        throw EInvalidMidiFormat();
    FetchChunkBody();
    if (BodyLength < 6)
        throw EInvalidMidiFormat();
    const std::uint8_t* body = BodyBuffer.get();
    if (body[1] <= sfSequential)
        Header.Format = static_cast<TSongFormat>(body[1]);
    Header.TrackTotal = body[2] * 256 + body[3];
    Header.Division = body[4] * 256 + body[5];
}

void TMidiFile::DecodeTrack()
{
    FetchChunkHead();
    if (ChunkTag != ctTrack)
        throw EInvalidMidiFormat();
    FetchChunkBody();
    std::uint8_t runningStatus = 0;
    BuildTrack = TrackList.emplace_back(std::make_unique<TMidiTrack>()).get();
    // A channel message with running status takes three bytes; most events take more.
    BuildTrack->Reserve(static_cast<std::size_t>(BodyEnd - ReadPos) / 3);
    // An event needs at least two bytes; a single byte left at the end is not looked at.
    // An event cut off by the end of the body is dropped, and the track ends before it.
    while (BodyEnd - ReadPos >= 2 && DecodeEvent(runningStatus)) {
    }
    BuildTrack->ReleaseSpareCapacity();
}

bool TMidiFile::DecodeEvent(std::uint8_t& runningStatus)
{
    const std::uint8_t* start = ReadPos;
    TMidiEvent event;
    event.TrackNo = static_cast<std::uint8_t>(TrackCount());
    if (!TakeVarNumber(event.Delta))
        return false;
    // Every status byte counts, meta and system-exclusive ones included.
    if (ReadPos < BodyEnd && *ReadPos >= 0x80)
        runningStatus = *ReadPos++;
    event.Status = runningStatus;

    std::span<const std::uint8_t> text;
    const std::uint8_t status = runningStatus;
    if (status == MetaStatus) {
        std::int32_t length = 0;
        if (ReadPos == BodyEnd)
            return false;
        event.Data1 = *ReadPos++;
        if (!TakeVarNumber(length) || !TakeDataBytes(length, text))
            return false;
    } else if (status == 0xF0 || status == 0xF7) {
        std::int32_t length = 0;
        std::span<const std::uint8_t> skipped;
        if (!TakeVarNumber(length) || !TakeDataBytes(length, skipped))
            return false;
    } else if (status >= 0xC0 && status <= 0xDF) {
        if (ReadPos == BodyEnd)
            return false;
        event.Data1 = *ReadPos++;
    } else if (status >= 0x80 && status <= 0xEF) {
        if (BodyEnd - ReadPos < 2)
            return false;
        event.Data1 = ReadPos[0];
        event.Data2 = ReadPos[1];
        ReadPos += 2;
    }
    event.ByteLength = static_cast<std::int32_t>(ReadPos - start);
    BuildTrack->AppendEvent(event, text);
    return true;
}

bool TMidiFile::TakeVarNumber(std::int32_t& value)
{
    std::uint32_t number = 0; // kept in 32 bits: longer numbers wrap
    while (ReadPos < BodyEnd) {
        const std::uint8_t byte = *ReadPos++;
        number = (number << 7) + (byte & 0x7Fu);
        if (byte < 0x80) {
            value = static_cast<std::int32_t>(number);
            return true;
        }
    }
    return false;
}

bool TMidiFile::TakeDataBytes(std::int32_t count, std::span<const std::uint8_t>& bytes)
{
    if (count < 0 || count > BodyEnd - ReadPos)
        return false;
    bytes = {ReadPos, static_cast<std::size_t>(count)};
    ReadPos += count;
    return true;
}
static_assert(sizeof(TMidiEvent) <= 24, "an event record stays small");
