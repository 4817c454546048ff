#include "devices/PeakLimiter.h"

#include <algorithm>
#include <cmath>

namespace devices {

TPeakLimiter::TPeakLimiter(int sampleRate, double lookAheadSeconds)
    : lookAhead(static_cast<int>(std::ceil(sampleRate * lookAheadSeconds))),
      release(std::exp(-1.0 / (ReleaseSeconds * sampleRate))),
      delayedLeft(static_cast<std::size_t>(lookAhead)), delayedRight(static_cast<std::size_t>(lookAhead)),
      neededFrame(static_cast<std::size_t>(lookAhead + 1)), neededGain(static_cast<std::size_t>(lookAhead + 1)),
      smoothing(static_cast<std::size_t>(std::max(lookAhead, 1)), 1.0f), smoothingSum(static_cast<double>(smoothing.size()))
{
}

// The gain to apply to the frame that leaves now, given the peak of the frame that enters.
// The needed gain is the least over the look-ahead and the frame itself; the gain applied
// is the mean of the held gains since the peak entered, none of them above what it needs:
// the frame with the peak leaves at or below the ceiling.
float TPeakLimiter::GainFor(float peak) noexcept
{
    const int size = lookAhead + 1;
    const float needed = peak > Ceiling ? Ceiling / peak : 1.0f;
    // The frame that left the look-ahead goes first, so that the window never holds more
    // than its size.
    if (neededCount > 0 && neededFrame[static_cast<std::size_t>(neededFront)] <= frame - size) {
        neededFront = (neededFront + 1) % size;
        --neededCount;
    }
    while (neededCount > 0 && neededGain[static_cast<std::size_t>((neededFront + neededCount - 1) % size)] >= needed)
        --neededCount;
    const auto back = static_cast<std::size_t>((neededFront + neededCount) % size);
    neededFrame[back] = frame;
    neededGain[back] = needed;
    ++neededCount;
    ++frame;
    const double least = neededGain[static_cast<std::size_t>(neededFront)];
    held = least <= held ? least : least - (least - held) * release;
    if (least - held < 1e-6)
        held = least; // full gain comes back exactly

    auto& oldest = smoothing[static_cast<std::size_t>(smoothingAt)];
    const auto newest = static_cast<float>(held);
    smoothingReduced += int {newest < 1.0f} - int {oldest < 1.0f};
    smoothingSum += double {newest} - double {oldest};
    oldest = newest;
    const auto length = static_cast<int>(smoothing.size());
    smoothingAt = (smoothingAt + 1) % length;
    if (smoothingReduced == 0) {
        smoothingSum = length; // no drift of the sum outlives the reduction
        return 1.0f;
    }
    return static_cast<float>(smoothingSum / length);
}

void TPeakLimiter::Process(float* left, float* right, int frames) noexcept
{
    for (int i = 0; i < frames; ++i) {
        const float gain = GainFor(std::max(std::abs(left[i]), std::abs(right[i])));
        float outLeft = left[i] * gain;
        float outRight = right[i] * gain;
        if (lookAhead > 0) {
            auto& oldLeft = delayedLeft[static_cast<std::size_t>(delayAt)];
            auto& oldRight = delayedRight[static_cast<std::size_t>(delayAt)];
            outLeft = oldLeft * gain;
            outRight = oldRight * gain;
            oldLeft = left[i];
            oldRight = right[i];
            delayAt = (delayAt + 1) % lookAhead;
        }
        // The mean is exact but for rounding, which may not carry a sample past the ceiling.
        left[i] = std::clamp(outLeft, -Ceiling, Ceiling);
        right[i] = std::clamp(outRight, -Ceiling, Ceiling);
    }
}

} // namespace devices
