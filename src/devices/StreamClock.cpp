#include "devices/StreamClock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace devices {

void TStreamClock::Update(std::int64_t nowNs, int frames)
{
    const double now = static_cast<double>(nowNs);
    const double nominal = 1e9 * frames / sampleRate;
    if (!running || frames != lastFrames || std::abs(now - nextPeriod) > RestartBeyondNs) {
        running = true;
        lastFrames = frames;
        periodStart = now;
        periodLength = nominal;
        nextPeriod = now + nominal;
        nsPerFrame = nominal / frames;
        offPeriods = 0;
        return;
    }
    // A second-order loop: b and c from the bandwidth relative to the period.
    const double omega = 2 * std::numbers::pi * bandwidthHz * nominal / 1e9;
    const double b = std::numbers::sqrt2 * omega;
    const double c = omega * omega;
    double error = now - nextPeriod;
    if (const double step = AgreedStep(error); step != 0) {
        // Taken at once, and none of what the loop had taken of it into its rate.
        nextPeriod += step;
        periodLength -= c * (StepPeriods * step - error);
        error = now - nextPeriod;
    }
    periodStart = nextPeriod;
    nextPeriod += b * error + periodLength;
    periodLength += c * error;
    nsPerFrame = (nextPeriod - periodStart) / frames;
}

// Wake-ups off by more than StepBeyondNs, StepPeriods in a row and by about the same: the
// step they agree on; else 0.
double TStreamClock::AgreedStep(double error)
{
    if (std::abs(error) <= StepBeyondNs) {
        offPeriods = 0;
        return 0;
    }
    offErrors = offPeriods == 0 ? error : offErrors + error;
    offLeast = offPeriods == 0 ? error : std::min(offLeast, error);
    offMost = offPeriods == 0 ? error : std::max(offMost, error);
    if (++offPeriods < StepPeriods)
        return 0;
    offPeriods = 0;
    return offMost - offLeast <= StepSpreadNs ? offErrors / StepPeriods : 0;
}

} // namespace devices
