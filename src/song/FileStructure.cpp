#include "song/FileStructure.h"

#include "platform/BinaryFile.h"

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

TBytes StandardMidiFileIn(TBytes file)
{
    if (file.size() < 12 || !TagIs(file.data(), "RIFF") || !TagIs(file.data() + 8, "RMID"))
        return file;
    std::size_t at = 12; // never beyond file.size()
    while (file.size() - at >= 8) {
        const std::uint32_t length = LittleEndian32(file.data() + at + 4);
        const std::size_t content = at + 8;
        if (TagIs(file.data() + at, "data"))
            return file.subspan(content, std::min<std::size_t>(length, file.size() - content));
        if (length > file.size() - content)
            break;
        at = content + length;
        if (length % 2 == 1 && at < file.size())
            ++at; // the padding byte of an odd-length chunk, where the file has it
    }
    return file;
}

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

} // namespace song
