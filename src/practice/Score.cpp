/*
 * Tallies judgements one at a time and works out the median and 90th percentile from the kept
 * offsets only when a score is asked for.
 */
#include "practice/Score.h"

#include <algorithm>
#include <cstdlib>

void TScoreKeeper::Count(const TJudgement& judgement)
{
    switch (judgement.Verdict) {
    case TVerdict::Right: ++counts.Right; break;
    case TVerdict::Wrong: ++counts.Wrong; break;
    case TVerdict::Missed: ++counts.Missed; break;
    }
    if (judgement.Timed)
        offsets.push_back(judgement.OffsetMs);
}

TPracticeScore TScoreKeeper::Score() const
{
    TPracticeScore score = counts;
    score.MedianMs = Percentile(offsets, 50);
    std::vector<int> distances(offsets.size());
    std::transform(offsets.begin(), offsets.end(), distances.begin(), [](int offset) { return std::abs(offset); });
    score.P90Ms = Percentile(std::move(distances), 90);
    return score;
}

TPracticeScore TScoreKeeper::EndRound()
{
    const TPracticeScore round = Score();
    *this = {};
    return round;
}

int Percentile(std::vector<int> values, int percent)
{
    if (values.empty())
        return 0;
    // Ten values at 90 give (900 + 99) / 100 = 9, the ninth smallest; three at 50 give 249 / 100 =
    // 2, the middle one.
    const std::size_t rank = (values.size() * static_cast<std::size_t>(percent) + 99) / 100; // 1-based, rounded up
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(std::max<std::size_t>(rank, 1) - 1);
    // Puts just the element at the rank in its sorted place; values is a copy, so the caller's
    // order is kept.
    std::nth_element(values.begin(), at, values.end());
    return *at;
}
