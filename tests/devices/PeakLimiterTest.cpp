// The peak limiter on made signals, without a look-ahead (the live sound) and with one (a
// file).

#include "devices/PeakLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using devices::TPeakLimiter;

namespace {

constexpr int Rate = 44100;

struct Stereo {
    std::vector<float> Left, Right;
};

// Two sines, left and right, at these amplitudes for as many seconds, one after another.
Stereo Sines(std::initializer_list<std::pair<double, double>> amplitudeAndSeconds)
{
    Stereo signal;
    for (const auto& [amplitude, seconds] : amplitudeAndSeconds)
        for (int i = 0; i < static_cast<int>(seconds * Rate); ++i) {
            const double t = static_cast<double>(signal.Left.size()) / Rate;
            signal.Left.push_back(static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 441 * t)));
            signal.Right.push_back(static_cast<float>(0.7 * amplitude * std::sin(2 * std::numbers::pi * 277 * t)));
        }
    return signal;
}

// Through the limiter in calls of so many frames, as an audio thread or a file's writer makes them.
Stereo Limited(Stereo signal, double lookAheadSeconds, int callFrames)
{
    TPeakLimiter limiter(Rate, lookAheadSeconds);
    for (std::size_t at = 0; at < signal.Left.size(); at += static_cast<std::size_t>(callFrames)) {
        const int frames = std::min(callFrames, static_cast<int>(signal.Left.size() - at));
        limiter.Process(signal.Left.data() + at, signal.Right.data() + at, frames);
    }
    return signal;
}

float Peak(const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    float peak = 0;
    for (std::size_t i = from; i < to; ++i)
        peak = std::max(peak, std::abs(samples[i]));
    return peak;
}

class PeakLimiterTest : public testing::TestWithParam<double> {
protected:
    int Latency() const { return TPeakLimiter(Rate, GetParam()).LatencyFrames(); }
};

TEST_P(PeakLimiterTest, SoundBelowTheCeilingPassesUnchangedOnlyLater)
{
    const Stereo quiet = Sines({{0.89, 1.0}});
    for (const int callFrames : {1, 64, 441}) {
        SCOPED_TRACE(callFrames);
        const Stereo out = Limited(quiet, GetParam(), callFrames);
        const auto latency = static_cast<std::size_t>(Latency());
        for (std::size_t i = 0; i < latency; ++i)
            ASSERT_EQ(out.Left[i], 0.0f) << i;
        for (std::size_t i = latency; i < out.Left.size(); ++i) {
            ASSERT_EQ(out.Left[i], quiet.Left[i - latency]) << i;
            ASSERT_EQ(out.Right[i], quiet.Right[i - latency]) << i;
        }
    }
}

// Loud for a fifth of a second, 10 dB over full scale; then quiet again.
TEST_P(PeakLimiterTest, LoudSoundIsHeldAtTheCeilingAndQuietSoundAfterItComesBackWhole)
{
    const Stereo signal = Sines({{3.0, 0.2}, {0.5, 2.5}});
    for (const int callFrames : {1, 64, 441}) {
        SCOPED_TRACE(callFrames);
        const Stereo out = Limited(signal, GetParam(), callFrames);
        EXPECT_LE(std::max(Peak(out.Left, 0, out.Left.size()), Peak(out.Right, 0, out.Right.size())), TPeakLimiter::Ceiling);
        // Limited, not silenced: after the first peaks, the loud part stands at the ceiling.
        EXPECT_GT(Peak(out.Left, Rate / 20, Rate / 5), 0.95f * TPeakLimiter::Ceiling);
        // Both channels by the same gain: the right stays 0.7 of the left.
        EXPECT_NEAR(Peak(out.Right, Rate / 20, Rate / 5) / Peak(out.Left, Rate / 20, Rate / 5), 0.7, 0.02);
        // Within a few release times the quiet part is nearly whole, and in the end exactly.
        const auto latency = static_cast<std::size_t>(Latency());
        EXPECT_GT(Peak(out.Left, Rate / 5 + Rate / 2, Rate), 0.48f);
        for (std::size_t i = out.Left.size() - Rate / 2; i < out.Left.size(); ++i)
            ASSERT_EQ(out.Left[i], signal.Left[i - latency]) << i;
    }
}

// One sample four times over full scale in quiet sound, and full scale itself.
TEST_P(PeakLimiterTest, NoSampleLeavesOverTheCeiling)
{
    for (const float spike : {4.0f, 1.0f, -1.0f, 0.9f}) {
        SCOPED_TRACE(spike);
        Stereo signal = Sines({{0.3, 0.1}});
        signal.Left[2000] = spike;
        signal.Right[3000] = spike;
        const Stereo out = Limited(signal, GetParam(), 64);
        EXPECT_LE(std::max(Peak(out.Left, 0, out.Left.size()), Peak(out.Right, 0, out.Right.size())), TPeakLimiter::Ceiling);
        EXPECT_GT(std::max(Peak(out.Left, 0, out.Left.size()), Peak(out.Right, 0, out.Right.size())), 0.85f);
    }
}

INSTANTIATE_TEST_SUITE_P(LookAhead, PeakLimiterTest, testing::Values(0.0, TPeakLimiter::FileLookAheadSeconds),
    [](const auto& param) { return param.param == 0 ? std::string("Live") : std::string("File"); });

TEST(PeakLimiter, LooksAheadAMillisecondOfAFile)
{
    EXPECT_EQ(TPeakLimiter(44100, TPeakLimiter::FileLookAheadSeconds).LatencyFrames(), 45);
    EXPECT_EQ(TPeakLimiter(48000, 0).LatencyFrames(), 0);
}

} // namespace
