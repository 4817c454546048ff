/*
 * Smooths the latency reports into one anchor, so a frame's time is that anchor plus the length of
 * the frames before it.
 */
#include "devices/HeardClock.h"

#include <cmath>

namespace devices {

std::int64_t THeardClock::Observe(std::int64_t nowNs, std::int64_t latencyNs, std::int64_t written)
{
    const double reported = static_cast<double>(nowNs + latencyNs) - static_cast<double>(written) * nsPerFrame;
    const double error = reported - anchor;
    if (!anchored || (std::abs(error) > ShiftNs && ++offReports >= ShiftPeriods)) {
        anchored = true;
        anchor = reported;
        offReports = 0;
    } else if (std::abs(error) <= ShiftNs) {
        offReports = 0;
        // A report 2.56 ms late moves the anchor by only 0.01 ms.
        anchor += error / FollowPeriods;
    }
    return static_cast<std::int64_t>(anchor + static_cast<double>(written) * nsPerFrame);
}

} // namespace devices
