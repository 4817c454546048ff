#pragma once

#include <cstdint>

namespace devices {

// When the frames a stream is given will be heard, by the stream's own sample clock: the
// n-th frame written is heard one frame's time after the one before it, from an anchor
// that follows the server's reports of its latency. Those reports jitter by the server's
// cycle (several ms on PipeWire), so the anchor follows them slowly; a shift that lasts
// (a flush, an underrun, the server settling) moves it at once.
class THeardClock {
public:
    explicit THeardClock(int rate) : nsPerFrame(1e9 / rate) {}

    // At the render of the frames from written on: the steady clock now and the latency
    // the server last reported for a frame written now. Gives when the first is heard.
    std::int64_t Observe(std::int64_t nowNs, std::int64_t latencyNs, std::int64_t written);
    // What was written so far will not be heard (a flush): anchor afresh.
    void Restart() { anchored = false; }

    static constexpr double FollowPeriods = 256; // how slowly the anchor follows the reports
    static constexpr double ShiftNs = 30e6;      // a report this far off the anchor...
    static constexpr int ShiftPeriods = 16;      // ...this many times running is a real shift

private:
    const double nsPerFrame;
    bool anchored = false;
    double anchor = 0; // when frame 0 is heard
    int offReports = 0;
};

} // namespace devices
