#pragma once

#include <cstdint>
#include <vector>

enum class TVerdict { Right, Wrong, Missed };

// What the rules decided about one press, or one note nobody played.
struct TJudgement {
    TVerdict Verdict = TVerdict::Right;
    std::uint8_t Key = 0;
    int OffsetMs = 0;   // press minus note time: < 0 early, > 0 late; 0 for wrong and missed
    bool Timed = false; // a right press of a song that did not wait for it: its offset counts
};

struct TPracticeScore {
    int Right = 0;
    int Wrong = 0;
    int Missed = 0;
    int MedianMs = 0; // median of the timed offsets, signed: < 0 early on the whole; 0 without any
    int P90Ms = 0;    // 90th percentile of how far off the timed presses were, unsigned
};

// The score of a round: counts every judgement from the round's start on.
class TScoreKeeper {
public:
    void Count(const TJudgement& judgement);
    TPracticeScore Score() const;
    // The round's score; the next round starts from nothing.
    TPracticeScore EndRound();

private:
    TPracticeScore counts;   // timing aside
    std::vector<int> offsets; // of the timed presses
};

// The nearest-rank percentile (0 < percent <= 100) of values; 0 for none.
int Percentile(std::vector<int> values, int percent);
