#pragma once

// The sound server's cycle, from how much it reads of a stream at a time: PipeWire's pulse
// server reads a whole cycle at its start. A late wake-up of the reader sees two cycles at
// once, so the cycle is the least of the recent reads; the graph's cycle may change while
// a stream plays (another program asks for a shorter one), so only recent reads count.

#include <algorithm>
#include <array>
#include <cstddef>

namespace devices {

class TServerCycle {
public:
    static constexpr std::size_t RecentReads = 16;

    void NoteRead(int frames)
    {
        reads[count % RecentReads] = frames;
        ++count;
    }
    // 0 before the first read.
    int Frames() const
    {
        if (count == 0)
            return 0;
        return *std::min_element(reads.begin(), reads.begin() + static_cast<long>(std::min(count, RecentReads)));
    }

private:
    std::array<int, RecentReads> reads {};
    std::size_t count = 0;
};

} // namespace devices
