// Where the stream's clock puts each period, fed the wake-ups a sound server's requests
// make: jittered, now and then one far late, and after the server skips cycles a step.

#include "devices/StreamClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>

using devices::TStreamClock;

namespace {

constexpr int Rate = 44100;
constexpr int Frames = 256;
constexpr double PeriodNs = 1e9 * Frames / Rate;
constexpr double T0 = 1e9;
constexpr int Periods = 2000; // 11.6 s

struct TWakeCase {
    std::string Name;
    // The truth: how far period n's sound lies from where the first periods put it.
    std::function<double(int)> Shift;
    // A wake-up's own lateness for period n, on top of its jitter.
    std::function<double(int)> Late;
    double WithinNs;   // every period, once settled and away from a step, lies this close to the truth
    int SettlePeriods; // how long the clock may take after the start and after a step
};

void PrintTo(const TWakeCase& wakeCase, std::ostream* out)
{
    *out << wakeCase.Name;
}

class StreamClockWakeUps : public testing::TestWithParam<TWakeCase> {};

TEST_P(StreamClockWakeUps, PeriodsLieWhereTheSoundIs)
{
    const TWakeCase& wake = GetParam();
    TStreamClock clock(Rate);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(0, 1e6); // up to 1 ms late
    int lastStep = 0;
    double worstNs = 0;
    int worstPeriod = 0;
    for (int n = 0; n < Periods; ++n) {
        const double truth = T0 + n * PeriodNs + wake.Shift(n);
        if (n > 0 && wake.Shift(n) != wake.Shift(n - 1))
            lastStep = n;
        clock.Update(static_cast<std::int64_t>(truth + jitter(random) + wake.Late(n)), Frames);
        const double offNs = std::abs(static_cast<double>(clock.PeriodStartNs()) - (truth + 0.5e6)); // the jitter's mean
        if (n - lastStep > wake.SettlePeriods && n > 200 && offNs > worstNs) {
            worstNs = offNs;
            worstPeriod = n;
        }
    }
    EXPECT_LE(worstNs, wake.WithinNs) << "at period " << worstPeriod;
}

const double CycleNs = 1e9 * 512 / 48000; // what PipeWire skips at its usual cycle

INSTANTIATE_TEST_SUITE_P(StreamClock, StreamClockWakeUps,
    testing::Values(
        // Jitter alone is filtered out.
        TWakeCase {"Jitter", [](int) { return 0.0; }, [](int) { return 0.0; }, 0.4e6, 0},
        // One wake-up 8 ms late (this machine stalled, the server did not) moves nothing.
        TWakeCase {"OneLateWakeUp", [](int) { return 0.0; }, [](int n) { return n == 700 ? 8e6 : 0.0; }, 0.4e6, 0},
        // After a stall of this process its wake-ups catch up, each less late than the one
        // before: that is filtered as it always was, not taken for a step.
        TWakeCase {"CatchingUpAfterAStall", [](int) { return 0.0; },
            [](int n) { return n >= 700 ? std::max(0.0, 30e6 - (n - 700) * PeriodNs) : 0.0; }, 2.5e6, 0},
        // The server skips a cycle, twice: the sound from then on lies a cycle later, and
        // the clock follows within a few periods, not seconds.
        TWakeCase {"SkippedCycles", [](int n) { return (n >= 700 ? CycleNs : 0.0) + (n >= 1400 ? 2 * CycleNs : 0.0); },
            [](int) { return 0.0; }, 0.6e6, 8}),
    [](const testing::TestParamInfo<TWakeCase>& wakeCase) { return wakeCase.param.Name; });

} // namespace
