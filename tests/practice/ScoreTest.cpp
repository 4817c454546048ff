/*
 * Checks the nearest-rank percentile and the score built on it, where untimed presses are counted
 * but kept out of the timing.
 */
#include "practice/Score.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

struct PercentileCase {
    std::vector<int> Values;
    int Percent;
    int Expected;
};

void PrintTo(const PercentileCase& c, std::ostream* out) { *out << c.Values.size() << " values, " << c.Percent << " %"; }

class PracticePercentile : public testing::TestWithParam<PercentileCase> {};

TEST_P(PracticePercentile, IsTheNearestRank)
{
    EXPECT_EQ(Percentile(GetParam().Values, GetParam().Percent), GetParam().Expected);
}

// The rank is rounded up: 90 % of 10 values is rank 9, of 11 values 9.9, so rank 10. No values
// give 0.
INSTANTIATE_TEST_SUITE_P(Values, PracticePercentile,
    testing::Values(PercentileCase {{}, 50, 0}, PercentileCase {{7}, 90, 7}, PercentileCase {{40, -100, 10, -20}, 50, -20},
        PercentileCase {{3, 1, 2}, 50, 2}, PercentileCase {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 90, 9},
        PercentileCase {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 90, 10}));

TEST(PracticeScoreKeeper, TimesOnlyTimedPressesMedianSignedP90Unsigned)
{
    TScoreKeeper keeper;
    for (int offset : {-20, 10, 40, -100})
        keeper.Count({TVerdict::Right, 60, offset, true});
    // Counts as right but is not timed; otherwise P90 would be 500 instead of 100.
    keeper.Count({TVerdict::Right, 60, -500, false});
    keeper.Count({TVerdict::Missed, 62, 0, false});
    const TPracticeScore score = keeper.Score();
    EXPECT_EQ(std::tie(score.Right, score.Wrong, score.Missed, score.MedianMs, score.P90Ms),
        std::make_tuple(5, 0, 1, -20, 100));
}

} // namespace
