#pragma once

#include "platform/BinaryFile.h"
#include "song/EventReader.h"
#include "song/SongMemory.h"

#include <cstdint>

namespace song {

// Enough for the chunk headers of a few hundred tiny tracks at once.
constexpr std::size_t HeaderWindowBytes = 4u << 10;

// A file read piece by piece through a buffer of its own, reused: a song passes through a
// window of bounded size instead of being held whole, so a big file costs no fresh pages
// (fresh pages are what a fresh process pays most for). One window per thread.
class TFileWindow {
public:
    // A window of the given size, or of the file's where that is smaller.
    explicit TFileWindow(const platform::TBinaryFile& file, std::size_t size = 64u << 10);

    const platform::TBinaryFile& File() const { return source; }
    // The file's bytes from offset up to end, as many as the window holds but at least
    // min(least, end - offset); throws EReadBeyondEnd where the file has become shorter.
    TBytes Bytes(std::uint64_t offset, std::uint64_t end, std::size_t least);

private:
    const platform::TBinaryFile& source;
    TBlock buffer; // pages of its own, all given back when it goes
    std::uint64_t start = 0; // the file offset of the buffer's first byte
    std::size_t filled = 0;
};

// A track body in pieces, read through a window: each piece begins where the reader of
// the last one stopped, with the event that it cut off.
//     for (TBytes piece; pieces.Next(piece);) {
//         TEventReader reader(piece, pieces.RunningStatus(), pieces.EndsBody());
//         while (reader.NextChannelMessage(common) || reader.NextOther(event)) ...
//         pieces.Took(reader.Used(), reader.RunningStatus());
//     }
// (The reader stays in the caller's loop, where its state can live in registers: were its
// address taken, every record written there might overwrite it, and it would be stored
// and read back at every event.)
class TTrackPieces {
public:
    TTrackPieces(TFileWindow& source, std::uint64_t from, std::uint64_t to) : window(source), offset(from), end(to)
    {
    }

    // The next piece; false once the body is read.
    bool Next(TBytes& piece);
    std::uint8_t RunningStatus() const { return runningStatus; }
    // Whether the last piece reaches the end of the body.
    bool EndsBody() const { return pieceSize == end - offset; }
    // What the reader of the last piece read of it: its bytes, and the running status after them.
    void Took(std::size_t used, std::uint8_t status);

private:
    TFileWindow& window;
    std::uint64_t offset;
    std::uint64_t end;
    std::size_t least = 2; // bytes the next piece needs at least
    std::size_t pieceSize = 0;
    std::uint8_t runningStatus = 0;
};

} // namespace song
