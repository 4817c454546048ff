#include "devices/StreamClock.h"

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
        return;
    }
    // A second-order loop: b and c from the bandwidth relative to the period.
    const double omega = 2 * std::numbers::pi * bandwidthHz * nominal / 1e9;
    const double b = std::numbers::sqrt2 * omega;
    const double c = omega * omega;
    const double error = now - nextPeriod;
    periodStart = nextPeriod;
    nextPeriod += b * error + periodLength;
    periodLength += c * error;
    nsPerFrame = (nextPeriod - periodStart) / frames;
}

} // namespace devices
