#pragma once

// Events as a Standard MIDI File writes them in a track body: variable-length deltas,
// running status, meta events with their data, system-exclusive events skipped.

#include <cstddef>
#include <cstdint>
#include <span>

namespace song {

using TBytes = std::span<const std::uint8_t>;

constexpr std::uint8_t MetaStatus = 0xFF;

// Data bytes that follow a channel status: 1 or 2; 0 for anything else.
int DataByteCount(std::uint8_t status);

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

// The common event: a one-byte delta and a channel message, written the shortest way. Small
// enough to stay in registers, where a TRawEvent, with its text, lives in memory.
struct TChannelEvent {
    std::uint8_t Delta = 0;
    std::uint8_t Status = 0;
    bool Explicit = false;
    std::uint8_t Data1 = 0;
    std::uint8_t Data2 = 0;
};

// Reads a track body event by event. An event needs at least two bytes; a single byte
// left at the end is not looked at. An event cut off by the end of the body is dropped,
// and the track ends before it. Never reads outside the body.
// A body may come in pieces: a reader for the next piece goes on from where the last one
// stopped (Used() bytes in, with its RunningStatus()). A piece that does not end the body
// ends no event: whether a status byte follows a delta is seen in the next piece.
class TEventReader {
public:
    explicit TEventReader(TBytes body, std::uint8_t status = 0, bool endsBody = true)
        : begin(body.data()), at(body.data()), end(body.data() + body.size()), runningStatus(status), last(endsBody)
    {
    }

    // The next event where it is the common kind; false, with nothing taken, where it is not.
    bool NextChannelMessage(TChannelEvent& event);
    // The next whole event of any kind, read the general way; false, with nothing taken,
    // where the bytes end before one.
    bool NextOther(TRawEvent& event);
    // The bytes of the events read so far.
    std::size_t Used() const { return static_cast<std::size_t>(at - begin); }
    std::uint8_t RunningStatus() const { return runningStatus; }

private:
    bool Decode(TRawEvent& event);
    bool TakeVarNumber(std::uint32_t& value);
    bool TakeData(TBytes& bytes);

    const std::uint8_t* begin;
    const std::uint8_t* at;
    const std::uint8_t* end;
    std::uint8_t runningStatus;
    bool last; // the bytes end where the body ends
};

// The byte length of an event written the shortest way; 0 where it cannot be derived
// (system-exclusive events).
std::uint32_t DerivedByteLength(std::uint32_t delta, std::uint8_t status, bool explicitStatus, std::size_t textLength);

// --- Inline: the decoding loop calls these for every event.


namespace detail {

inline int VarLengthSize(std::uint32_t value)
{
    return 1 + (value >= 1u << 7) + (value >= 1u << 14) + (value >= 1u << 21) + (value >= 1u << 28);
}

} // namespace detail

inline int DataByteCount(std::uint8_t status)
{
    // By the status's high nibble, two bits each: 0x80 to 0xBF and 0xE0 take two, 0xC0 and
    // 0xD0 one. Packed in a constant, as a table of bytes was built on the stack at every
    // call and read back at once, which stalled the decoding loop.
    constexpr std::uint32_t Counts = 2u << 16 | 2u << 18 | 2u << 20 | 2u << 22 | 1u << 24 | 1u << 26 | 2u << 28;
    return static_cast<int>(Counts >> (status >> 4) * 2 & 3u);
}

inline bool TEventReader::NextOther(TRawEvent& event)
{
    const std::uint8_t* start = at;
    const std::uint8_t status = runningStatus;
    if (Decode(event))
        return true;
    at = start;
    runningStatus = status;
    return false;
}

// Most events of a song: a one-byte delta and a channel message, whole in the bytes. Read
// without a branch on what the file holds (running status or not, one data byte or two),
// as those change from event to event and a mispredicted branch costs more than the event.
inline bool TEventReader::NextChannelMessage(TChannelEvent& event)
{
    if (end - at < 4 || at[0] >= 0x80)
        return false;
    const std::uint8_t written = at[1];
    const bool explicitStatus = written >= 0x80;
    const std::uint8_t status = explicitStatus ? written : runningStatus;
    if (status < 0x80 || status >= 0xF0)
        return false;
    const std::uint8_t* data = at + 1 + explicitStatus;
    const int count = DataByteCount(status);
    event.Delta = at[0];
    event.Status = status;
    event.Explicit = explicitStatus;
    event.Data1 = data[0];
    event.Data2 = count == 2 ? data[1] : 0;
    runningStatus = status;
    at = data + count;
    return true;
}

inline bool TEventReader::Decode(TRawEvent& event)
{
    if (end - at < 2)
        return false;
    const std::uint8_t* start = at;
    event = {};
    if (!TakeVarNumber(event.Delta) || (at == end && !last))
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

inline bool TEventReader::TakeVarNumber(std::uint32_t& value)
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
inline bool TEventReader::TakeData(TBytes& bytes)
{
    std::uint32_t length = 0;
    if (!TakeVarNumber(length) || static_cast<std::int32_t>(length) < 0 || length > std::size_t(end - at))
        return false;
    bytes = {at, length};
    at += length;
    return true;
}

inline std::uint32_t DerivedByteLength(std::uint32_t delta, std::uint8_t status, bool explicitStatus, std::size_t textLength)
{
    if (status == 0xF0 || status == 0xF7)
        return 0;
    std::uint32_t length = static_cast<std::uint32_t>(detail::VarLengthSize(delta)) + (explicitStatus ? 1u : 0u);
    if (status == MetaStatus)
        return length + 1u + static_cast<std::uint32_t>(detail::VarLengthSize(static_cast<std::uint32_t>(textLength)))
            + static_cast<std::uint32_t>(textLength);
    return length + static_cast<std::uint32_t>(DataByteCount(status));
}

} // namespace song
