#include "song/FileWindow.h"

#include <algorithm>

namespace song {

TFileWindow::TFileWindow(const platform::TBinaryFile& file, std::size_t size)
    : source(file), buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, file.Size())), TBlock::TFaults::ByParts)
{
}

TBytes TFileWindow::Bytes(std::uint64_t offset, std::uint64_t end, std::size_t least)
{
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(least, end - offset));
    if (offset < start || offset + wanted > start + filled) {
        if (wanted > buffer.Size())
            buffer = TBlock(wanted, TBlock::TFaults::ByParts); // an event longer than the window
        start = offset;
        // Read on past end: the next chunks are often right there.
        filled = source.ReadAt(offset, buffer.Data(), buffer.Size());
        if (filled < wanted)
            throw platform::EReadBeyondEnd(); // the file shrank while it was read
    }
    const std::size_t skip = static_cast<std::size_t>(offset - start);
    return {buffer.Data() + skip, static_cast<std::size_t>(std::min<std::uint64_t>(start + filled, end) - offset)};
}

bool TTrackPieces::Next(TBytes& piece)
{
    if (end - offset < 2) // an event needs two bytes at least
        return false;
    piece = window.Bytes(offset, end, least);
    pieceSize = piece.size();
    return true;
}

void TTrackPieces::Took(std::size_t used, std::uint8_t status)
{
    if (EndsBody()) { // the whole rest was there: what is left is an event cut off by the end
        offset = end;
        return;
    }
    offset += used;
    runningStatus = status;
    // Where the piece held no whole event, that event is longer than the window, which grows.
    least = used == 0 ? pieceSize * 2 : pieceSize - used + 1;
}

} // namespace song
