#pragma once

// A peak limiter for the synthesizer's stereo sound: no sample leaves above Ceiling, and
// sound that stays below it passes unchanged. Where a peak comes, the gain falls to what it
// needs, over the look-ahead before it where there is one (smoothly: no flat tops, no
// clicks; the sound comes out that much later) or at once where a delay would be heard
// (a clicked key, a song's notes on their block); it recovers over ReleaseSeconds after it.

#include <cstdint>
#include <vector>

namespace devices {

class TPeakLimiter {
public:
    static constexpr float Ceiling = 0.891251f; // -1 dBFS: room for a codec's overshoot
    static constexpr double FileLookAheadSeconds = 0.001; // where a delay costs nothing
    static constexpr double ReleaseSeconds = 0.1;

    // Allocates its buffers here, never later.
    TPeakLimiter(int sampleRate, double lookAheadSeconds);

    // In place; what comes out is what went in LatencyFrames() earlier. Real-time safe:
    // never allocates, locks or waits.
    void Process(float* left, float* right, int frames) noexcept;
    int LatencyFrames() const noexcept { return lookAhead; }

private:
    float GainFor(float peak) noexcept;

    const int lookAhead;
    const double release; // what of the way back to full gain is left after a frame
    std::vector<float> delayedLeft, delayedRight; // rings of lookAhead frames
    int delayAt = 0;
    // The gains the coming peaks need, over the last lookAhead + 1 frames, as a deque whose
    // gains rise from front to back (a sliding minimum): a ring of frame numbers and gains.
    std::vector<std::int64_t> neededFrame;
    std::vector<float> neededGain;
    int neededFront = 0, neededCount = 0;
    std::int64_t frame = 0;
    double held = 1; // the needed gain, recovering at the release rate
    // The held gains of the last lookAhead frames (the last one without a look-ahead),
    // averaged into the gain applied.
    std::vector<float> smoothing;
    int smoothingAt = 0;
    double smoothingSum;
    int smoothingReduced = 0; // of them below 1: none, and the gain is exactly 1
};

} // namespace devices
