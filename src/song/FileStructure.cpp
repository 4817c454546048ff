/*
 * Finds where a song's chunks lie in a file, without decoding an event. StandardMidiFileIn narrows
 * the file to the extent that holds the song; ScanChunks walks that extent and collects the header
 * fields and track body extents. Both step from one 8-byte chunk header to the next and check each
 * length against the bytes left, so the unsigned differences never drop below zero.
 */
#include "song/FileStructure.h"

#include <algorithm>
#include <cstring>

namespace song {

namespace {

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

} // namespace

bool HasSongTag(TBytes start)
{
    return start.size() >= 4 && (TagIs(start.data(), "MThd") || TagIs(start.data(), "RIFF"));
}

TExtent StandardMidiFileIn(TFileWindow& window, std::uint64_t fileSize)
{
    const TBytes head = window.Bytes(0, fileSize, 12);
    if (head.size() < 12 || !TagIs(head.data(), "RIFF") || !TagIs(head.data() + 8, "RMID"))
        return {0, fileSize};
    std::uint64_t at = 12; // never beyond fileSize
    while (fileSize - at >= 8) {
        const TBytes chunk = window.Bytes(at, fileSize, 8);
        const std::uint32_t length = LittleEndian32(chunk.data() + 4);
        const std::uint64_t content = at + 8;
        // Tested before the length check below, so a data chunk that claims more than the file
        // holds is cut to what is there: 500 claimed with 300 left gives 300.
        if (TagIs(chunk.data(), "data"))
            return {content, std::min<std::uint64_t>(length, fileSize - content)};
        if (length > fileSize - content)
            break;
        at = content + length;
        if (length % 2 == 1 && at < fileSize)
            ++at; // the padding byte of an odd-length chunk, where the file has it
    }
    // A RIFF file without a data chunk ends here too; ScanChunks then meets RIFF in place of MThd
    // and throws.
    return {0, fileSize};
}

TSongLayout ScanChunks(TFileWindow& window, TExtent smf, const TSongHeader& previous)
{
    const std::uint64_t end = smf.End();
    if (smf.Size < 8)
        throw platform::EReadBeyondEnd();
    const TBytes first = window.Bytes(smf.Offset, end, 8);
    if (!TagIs(first.data(), "MThd"))
        throw EInvalidMidiFormat();
    const std::uint32_t headerLength = BigEndian32(first.data() + 4);
    if (headerLength > smf.Size - 8)
        throw platform::EReadBeyondEnd();
    if (headerLength < 6)
        throw EInvalidMidiFormat();

    TSongLayout layout;
    // Points into the window's buffer, which the next Bytes call may refill: the fields are copied
    // out before the loop.
    const std::uint8_t* header = window.Bytes(smf.Offset + 8, end, 6).data();
    // Only the low byte counts: 0 to 2 is taken, 3 keeps the previous format.
    layout.Header.Format = header[1] <= sfSequential ? static_cast<TSongFormat>(header[1]) : previous.Format;
    layout.Header.TrackTotal = header[2] * 256 + header[3];
    layout.Header.Division = header[4] * 256 + header[5];
    std::uint64_t at = smf.Offset + 8 + headerLength;
    // A track chunk takes at least 8 bytes, so 800 bytes left hold at most 100 tracks.
    layout.TrackBodies.reserve(static_cast<std::size_t>((end - at) / 8)); // only what is used becomes resident

    // Chunks of other types are skipped, as the format asks; what cannot be a whole chunk
    // (fewer than 8 bytes, or a length beyond the end) ends the file.
    while (end - at >= 8) {
        const TBytes chunk = window.Bytes(at, end, 8);
        const std::uint32_t length = BigEndian32(chunk.data() + 4);
        const bool fits = length <= end - at - 8;
        if (TagIs(chunk.data(), "MTrk")) {
            if (!fits) {
                // Kept, not thrown, so that the caller still gets the tracks found before this
                // one.
                layout.Failure = std::make_exception_ptr(platform::EReadBeyondEnd());
                break;
            }
            layout.TrackBodies.push_back({at + 8, length}); // room reserved: no copies
        } else if (TagIs(chunk.data(), "MThd")) {
            layout.Failure = std::make_exception_ptr(EInvalidMidiFormat());
            break;
        } else if (!fits) {
            break;
        }
        at += 8 + std::uint64_t {length};
    }
    return layout;
}

} // namespace song
