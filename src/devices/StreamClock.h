#pragma once

#include <cstdint>

namespace devices {

// Where an audio stream's periods lie on the steady clock. The audio callback wakes when
// the sound server wants data, a little early or late each time; a delay-locked loop
// filters those wake-ups into a smooth time for each period's first frame, so their
// jitter never reaches where the notes land. A wake-up far off the loop (a stall, the
// stream's start) starts it afresh.
class TStreamClock {
public:
    explicit TStreamClock(int rate, double bandwidth = 0.5)
        : sampleRate(rate), bandwidthHz(bandwidth) {}

    // Called at each period's wake-up with the steady clock then and the period's frames.
    void Update(std::int64_t nowNs, int frames);
    // The stream's frames no longer follow on from the last ones (a flush): the next
    // update anchors the clock afresh.
    void Restart() { running = false; }

    // The filtered time of the current period's first frame.
    std::int64_t PeriodStartNs() const { return static_cast<std::int64_t>(periodStart); }
    double NsPerFrame() const { return nsPerFrame; }

    static constexpr double RestartBeyondNs = 50e6;

private:
    int sampleRate;
    double bandwidthHz;
    bool running = false;
    double periodStart = 0;   // t0
    double nextPeriod = 0;    // t1
    double periodLength = 0;  // e2: the filtered length of a period
    double nsPerFrame = 0;
    int lastFrames = 0;
};

} // namespace devices
