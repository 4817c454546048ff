#pragma once

#include <cstdint>

namespace devices {

// Where an audio stream's periods lie on the steady clock. The audio callback wakes when
// the sound server wants data, a little early or late each time; a delay-locked loop
// filters those wake-ups into a smooth time for each period's first frame, so their
// jitter never reaches where the notes land. A wake-up far off the loop (a stall, the
// stream's start) starts it afresh. Wake-ups that are all off by more than jitter, several
// in a row and by about the same, are a step: the server skipped cycles (this machine
// stalled) and plays on a cycle later; the loop takes the step at once, where filtering it
// would take seconds. (Wake-ups that catch up after a stall of this process are off by
// less each time: no step.)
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
    static constexpr double StepBeyondNs = 4e6;
    static constexpr int StepPeriods = 4;
    static constexpr double StepSpreadNs = 2e6;

private:
    double AgreedStep(double error);

    int sampleRate;
    double bandwidthHz;
    bool running = false;
    double periodStart = 0;   // t0
    double nextPeriod = 0;    // t1
    double periodLength = 0;  // e2: the filtered length of a period
    double nsPerFrame = 0;
    int lastFrames = 0;
    int offPeriods = 0;    // wake-ups in a row beyond StepBeyondNs
    double offErrors = 0;  // and their errors' sum, least and most
    double offLeast = 0;
    double offMost = 0;
};

} // namespace devices
