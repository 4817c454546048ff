/*
 * Turns events into the bytes of a MIDI file. TrackWriter's event calls append to one buffer and
 * return the writer, so they chain in the order of the file; its Chunk wraps the buffer as a
 * track, and Join can put it after a Header. Nothing is checked against the format, so malformed
 * files can be built too.
 */
#pragma once

// Builds Standard MIDI File bytes for tests, fuzz seeds and benchmarks.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace smf {

using Bytes = std::vector<std::uint8_t>;

// Seven bits a byte, highest group first, the top bit set on all but the last byte. They are
// gathered lowest first and turned round: 200 gives 0x48, then 0x81, and returns 81 48; 0 gives
// one zero byte.
inline Bytes VarNumber(std::uint32_t value)
{
    Bytes reversed {static_cast<std::uint8_t>(value & 0x7F)};
    while (value >>= 7)
        reversed.push_back(static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
    return {reversed.rbegin(), reversed.rend()};
}

// The tag's type takes a four-letter literal with its terminator, which is not written; the length
// is big-endian and leaves out the eight bytes before the body.
inline Bytes Chunk(const char (&tag)[5], const Bytes& body)
{
    const auto length = static_cast<std::uint32_t>(body.size());
    Bytes chunk(8 + body.size());
    for (int i = 0; i < 4; ++i) {
        chunk[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(tag[i]);
        chunk[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    }
    std::copy(body.begin(), body.end(), chunk.begin() + 8);
    return chunk;
}

inline Bytes Header(std::uint16_t format, std::uint16_t tracks, std::uint16_t division)
{
    return Chunk("MThd", {std::uint8_t(format >> 8), std::uint8_t(format), std::uint8_t(tracks >> 8),
                             std::uint8_t(tracks), std::uint8_t(division >> 8), std::uint8_t(division)});
}

inline Bytes Track(const Bytes& body) { return Chunk("MTrk", body); }

inline Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Writes track bodies event by event.
class TrackWriter {
public:
    TrackWriter& Short(std::uint32_t delta, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
    {
        Delta(delta);
        Put({status, data1, data2});
        return *this;
    }
    TrackWriter& Short(std::uint32_t delta, std::uint8_t status, std::uint8_t data1)
    {
        Delta(delta);
        Put({status, data1});
        return *this;
    }
    // A channel message without its status byte (running status).
    TrackWriter& Running(std::uint32_t delta, std::uint8_t data1, std::uint8_t data2)
    {
        Delta(delta);
        Put({data1, data2});
        return *this;
    }
    TrackWriter& Running(std::uint32_t delta, std::uint8_t data1)
    {
        Delta(delta);
        Put({data1});
        return *this;
    }
    TrackWriter& Meta(std::uint32_t delta, std::uint8_t type, const Bytes& data)
    {
        Delta(delta);
        Put({0xFF, type});
        Append(VarNumber(static_cast<std::uint32_t>(data.size())));
        Append(data);
        return *this;
    }
    TrackWriter& Text(std::uint32_t delta, std::uint8_t type, const std::string& text)
    {
        return Meta(delta, type, Bytes(text.begin(), text.end()));
    }
    TrackWriter& Tempo(std::uint32_t delta, std::uint32_t microsPerQuarter)
    {
        // Three bytes, highest first: 500000 (120 quarter notes a minute) gives 07 A1 20; bits
        // above the lowest 24 are dropped.
        return Meta(delta, 0x51, {std::uint8_t(microsPerQuarter >> 16), std::uint8_t(microsPerQuarter >> 8),
                                     std::uint8_t(microsPerQuarter)});
    }
    // The length leaves out the 0xF0; a closing 0xF7 is counted and has to be in data.
    TrackWriter& Sysex(std::uint32_t delta, const Bytes& data)
    {
        Delta(delta);
        bytes.push_back(0xF0);
        Append(VarNumber(static_cast<std::uint32_t>(data.size())));
        Append(data);
        return *this;
    }
    // Neither Body nor Chunk adds this event, so a complete track needs this call last.
    TrackWriter& End(std::uint32_t delta = 0) { return Meta(delta, 0x2F, {}); }

    const Bytes& Body() const { return bytes; }
    Bytes Chunk() const { return Track(bytes); }

private:
    void Delta(std::uint32_t delta) { Append(VarNumber(delta)); }
    void Append(const Bytes& more)
    {
        for (std::uint8_t byte : more)
            bytes.push_back(byte);
    }
    void Put(std::initializer_list<std::uint8_t> more)
    {
        for (std::uint8_t byte : more)
            bytes.push_back(byte);
    }

    Bytes bytes;
};

} // namespace smf
