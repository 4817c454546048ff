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
    if (std::abs(error) > StepBeyondNs) {
        offErrors = offPeriods == 0 ? error : offErrors + error;
        offLeast = offPeriods == 0 ? error : std::min(offLeast, error);
        offMost = offPeriods == 0 ? error : std::max(offMost, error);
        ++offPeriods;
    } else {
        offPeriods = 0;
    }
    if (offPeriods == StepPeriods) {
        if (offMost - offLeast <= StepSpreadNs) {
            // The step, as those wake-ups measured it, and none of what the loop had taken of it.
            nextPeriod += offErrors / StepPeriods;
            periodLength -= c * (offErrors - error);
            error = now - nextPeriod;
        }
        offPeriods = 0;
    }
    periodStart = nextPeriod;
    nextPeriod += b * error + periodLength;
    periodLength += c * error;
    nsPerFrame = (nextPeriod - periodStart) / frames;
}

} // namespace devices
