/*
 * Drives a TPracticeRules through small made-up songs and checks what it reports. Time has no
 * clock here: it moves by the milliseconds the tests pass to HeardAt, Press and JumpTo, so edges
 * can be hit exactly. Where events matter, Practice turns the callbacks into one list of strings,
 * and a single comparison checks both what was told and in which order. The tests cover a song
 * that waits at chords, a song that runs on and judges presses by their offset, the score of a
 * round, and the marks of a loop.
 */
#include "practice/PracticeRules.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <tuple>

namespace {

using TKeys = std::vector<std::uint8_t>;

// Notes as {part, key, start ms}, each 100 ms long, in a song of the given parts.
TSongNotes Song(const std::vector<std::tuple<int, int, int>>& notes, int parts = 2)
{
    TSongNotes song;
    // Part p sits at index p of Parts, so a note's part number is also the index of its part.
    for (int p = 0; p < parts; ++p)
        song.Parts.push_back({p, static_cast<std::uint8_t>(p), "", -1});
    for (const auto& [part, key, start] : notes)
        song.Notes.push_back({part, static_cast<std::uint8_t>(key), 100, start, start + 100});
    return song;
}

// Rules on the song with part 0 played, and what they tell, written down in order.
struct Practice {
    // The handlers go in last, so what the setup itself changes, such as the first wait, is not in
    // the log. They capture this, so a Practice must stay where it was built: a copy's rules would
    // still write to the first one's log.
    explicit Practice(TSongNotes song, bool waiting)
    {
        rules.SetNotes(std::move(song));
        rules.SetPlayed(0, true);
        rules.SetWaiting(waiting);
        rules.SetOnJudged([this](const TJudgement& j) {
            // Indexed by the value of the verdict, so the order here must follow that of TVerdict.
            const char* verdicts[] = {"right", "wrong", "missed"};
            told.push_back(std::string(verdicts[int(j.Verdict)]) + " " + std::to_string(j.Key) + " "
                + std::to_string(j.OffsetMs));
        });
        rules.SetOnWrongKey([this](std::uint8_t key) { told.push_back("flash " + std::to_string(key)); });
        rules.SetOnChordDone([this] { told.push_back("done"); });
        rules.SetOnNextWaitChange([this](std::optional<int> ms) {
            told.push_back("wait " + (ms ? std::to_string(*ms) : std::string("none")));
        });
    }
    // Hands over the log and leaves it empty, so a second call returns only what was told since
    // the first.
    std::vector<std::string> Told() { return std::exchange(told, {}); }

    TPracticeRules rules;
    std::vector<std::string> told;
};

TEST(PracticeWaiting, WaitsAtTheFirstChordOfThePlayedPartsOnly)
{
    TPracticeRules rules;
    // Key 64 starts exactly 30 ms after key 60 and joins its chord; key 67 at 31 ms falls outside
    // it. Key 40 comes earlier, but its part is not played, so it never sets the wait.
    rules.SetNotes(Song({{1, 40, 500}, {0, 60, 1000}, {0, 64, 1030}, {0, 67, 1031}}));
    rules.SetWaiting(true);
    EXPECT_EQ(rules.NextWait(), std::nullopt) << "no part played";
    rules.SetPlayed(0, true);
    EXPECT_EQ(rules.NextWait(), 1000);
    rules.HeardAt(999);
    EXPECT_FALSE(rules.WaitsNow());
    EXPECT_EQ(rules.DueKeys(), TKeys {});
    rules.HeardAt(1000);
    EXPECT_TRUE(rules.WaitsNow());
    EXPECT_EQ(rules.DueKeys(), (TKeys {60, 64})) << "a chord is what starts within 30 ms of its first note";
    rules.SetWaiting(false);
    EXPECT_EQ(rules.NextWait(), std::nullopt);
    EXPECT_FALSE(rules.WaitsNow());
}

TEST(PracticeWaiting, AChordWhoseKeysComeInOver200MsIsDoneWithItsLastKey)
{
    Practice practice(Song({{0, 60, 1000}, {0, 64, 1000}, {0, 67, 1010}, {0, 72, 2000}}), true);
    practice.rules.HeardAt(1000);
    practice.rules.Press(60, 90, 1000);
    practice.rules.Press(64, 90, 1000); // 100 ms later, the song standing
    EXPECT_EQ(practice.rules.DueKeys(), TKeys {67});
    practice.rules.Press(67, 90, 1000); // 200 ms after the first
    // The verdict on the last key comes first, then the new wait, then the end of the chord. By
    // the time "done" is told, the next wait is already known.
    EXPECT_EQ(practice.Told(), (std::vector<std::string> {"right 60 0", "right 64 0", "right 67 0", "wait 2000", "done"}));
    EXPECT_EQ(practice.rules.DueKeys(), TKeys {});
    EXPECT_FALSE(practice.rules.WaitsNow());
}

TEST(PracticeWaiting, TheDueKeysAreToldAsTheyChange)
{
    Practice practice(Song({{0, 60, 1000}, {0, 64, 1000}}), true);
    std::vector<TKeys> due;
    practice.rules.SetOnDueChange([&] { due.push_back(practice.rules.DueKeys()); });
    practice.rules.HeardAt(990);
    practice.rules.HeardAt(1000);
    // The same time heard again changes no due key, so nothing is told.
    practice.rules.HeardAt(1000);
    practice.rules.Press(64, 90, 1000);
    // A wrong key leaves the due keys as they are and adds no entry, while letting go of 64 before
    // the chord is complete makes it due again.
    practice.rules.Press(50, 90, 1000);
    practice.rules.Release(64);
    practice.rules.Press(64, 90, 1000);
    practice.rules.Press(60, 90, 1000);
    EXPECT_EQ(due, (std::vector<TKeys> {{60, 64}, {60}, {60, 64}, {60}, {}}));
}

TEST(PracticeWaiting, EveryKeyOfTheChordMustBeDownAtOnce)
{
    Practice practice(Song({{0, 60, 1000}, {0, 64, 1000}}), true);
    practice.rules.HeardAt(1000);
    practice.rules.Press(60, 90, 1000);
    // Let go before 64 is down, key 60 is due once more. Its second press completes the chord but
    // is not judged again, so "right 60 0" is told once.
    practice.rules.Release(60);
    practice.rules.Press(64, 90, 1000);
    EXPECT_EQ(practice.rules.DueKeys(), TKeys {60});
    practice.rules.Press(60, 0, 1000); // velocity 0: a release, and nothing more
    practice.rules.Press(60, 90, 1000);
    EXPECT_EQ(practice.Told(), (std::vector<std::string> {"right 60 0", "right 64 0", "wait none", "done"}));
}

TEST(PracticeWaiting, AKeyHeldFromBeforeTheWaitCountsOncePressedAgain)
{
    Practice practice(Song({{0, 60, 1000}, {0, 60, 2000}, {0, 64, 2000}}), true);
    practice.rules.HeardAt(1000);
    practice.rules.Press(60, 90, 1000); // held on into the next chord
    practice.rules.HeardAt(2000);
    practice.rules.Press(64, 90, 2000);
    EXPECT_EQ(practice.rules.DueKeys(), TKeys {60});
    // Empties the log of the first chord and of key 64, so the check below sees just what the new
    // press of 60 brings.
    practice.Told();
    practice.rules.Release(60);
    practice.rules.Press(60, 90, 2000);
    EXPECT_EQ(practice.Told(), (std::vector<std::string> {"right 60 0", "wait none", "done"}));
}

TEST(PracticeWaiting, AWrongKeyFlashesAndTheSongWaitsOn)
{
    Practice practice(Song({{0, 60, 1000}, {1, 62, 1000}}), true);
    practice.rules.HeardAt(1000);
    practice.rules.Press(62, 90, 1000); // the accompaniment's key is not the player's
    // The flash is told before the verdict. A wrong press has no note to measure against, so its
    // offset is 0.
    EXPECT_EQ(practice.Told(), (std::vector<std::string> {"flash 62", "wrong 62 0"}));
    EXPECT_TRUE(practice.rules.WaitsNow());
    EXPECT_EQ(practice.rules.DueKeys(), TKeys {60});
    EXPECT_EQ(practice.rules.Score().Wrong, 1);
}

TEST(PracticeWaiting, AChordPlayedBeforeItIsHeardLetsTheSongGoOnWithoutAWait)
{
    Practice practice(Song({{0, 60, 1000}, {0, 62, 1500}}), true);
    practice.rules.HeardAt(950);
    practice.rules.Press(60, 90, 950);
    // The offset is press minus note start, 950 - 1000 = -50, so early is negative. The chord is
    // done before its time comes, and the wait moves straight to 1500.
    EXPECT_EQ(practice.Told(), (std::vector<std::string> {"right 60 -50", "wait 1500", "done"}));
    practice.rules.HeardAt(1000);
    EXPECT_FALSE(practice.rules.WaitsNow());
}

TEST(PracticeWaiting, AHeardTimeThatStepsBackMakesNoChordDueAgain)
{
    Practice practice(Song({{0, 60, 1000}, {0, 62, 1500}}), true);
    practice.rules.HeardAt(950);
    practice.rules.Press(60, 90, 950);
    // HeardAt going back is taken as jitter, not as a jump: the chord at 1000 lies ahead of 940
    // again, yet stays done. Only JumpTo makes chords due again, as the next test shows.
    practice.rules.HeardAt(940); // the heard delay grew by 10 ms
    EXPECT_EQ(practice.rules.NextWait(), 1500);
}

TEST(PracticeWaiting, AJumpBackMakesTheChordsAfterItDueAgain)
{
    Practice practice(Song({{0, 60, 1000}, {0, 62, 2000}}), true);
    practice.rules.HeardAt(1000);
    practice.rules.Press(60, 90, 1000);
    EXPECT_EQ(practice.rules.NextWait(), 2000);
    practice.rules.JumpTo(500); // a loop round from A at 500
    EXPECT_EQ(practice.rules.NextWait(), 1000);
    practice.rules.HeardAt(1000);
    EXPECT_EQ(practice.rules.DueKeys(), TKeys {60}) << "the key held since the round before counts only pressed again";
}

TEST(PracticeWaiting, SwitchedOnMidSongItWaitsAtTheNextChordAndMissesNothing)
{
    Practice practice(Song({{0, 60, 1000}, {0, 62, 2000}}), false);
    // At 1100 the note at 1000 is still open, as its 150 ms have not run out. Switching to waiting
    // drops it without a miss, and the next wait is the first chord after the heard time.
    practice.rules.HeardAt(1100);
    practice.rules.SetWaiting(true);
    EXPECT_EQ(practice.rules.NextWait(), 2000);
    practice.rules.HeardAt(5000);
    EXPECT_EQ(practice.rules.Score().Missed, 0);
}

struct PressCase {
    int Key;
    int PressMs;
    // The last line logged for the press, not the whole log.
    std::string Told;
};

// GoogleTest finds this by argument lookup and uses it to show the case when a test fails.
void PrintTo(const PressCase& c, std::ostream* out) { *out << c.Key << " at " << c.PressMs; }

class PracticeJudging : public testing::TestWithParam<PressCase> {};

TEST_P(PracticeJudging, APressIsRightWithinTheToleranceOfANoteOfItsKey)
{
    Practice practice(Song({{0, 60, 1000}, {1, 62, 1000}}), false);
    practice.rules.HeardAt(GetParam().PressMs);
    practice.rules.Press(static_cast<std::uint8_t>(GetParam().Key), 100, GetParam().PressMs);
    // The verdict is the last line: a wrong press logs its flash first, and at 1151 the note has
    // already been told as missed by HeardAt.
    EXPECT_EQ(practice.Told().back(), GetParam().Told);
}

// The tolerance of 150 ms includes both its ends: 850 and 1150 are right, 849 and 1151 are wrong.
INSTANTIATE_TEST_SUITE_P(Presses, PracticeJudging,
    testing::Values(PressCase {60, 1000, "right 60 0"}, PressCase {60, 850, "right 60 -150"},
        PressCase {60, 1150, "right 60 150"}, PressCase {60, 849, "wrong 60 0"}, PressCase {60, 1151, "wrong 60 0"},
        PressCase {61, 1000, "wrong 61 0"}, PressCase {62, 1000, "wrong 62 0"} /* not a played part */));

TEST(PracticeJudgingRules, TheToleranceIsAProperty)
{
    Practice practice(Song({{0, 60, 1000}, {0, 62, 1000}}), false);
    practice.rules.SetToleranceMs(50);
    // With 50 ms, a press 51 ms early is wrong and one exactly 50 ms early is right. The press
    // carries its own time, so no HeardAt is needed before it.
    practice.rules.Press(60, 100, 949);
    practice.rules.Press(62, 100, 950);
    EXPECT_EQ(practice.Told(), (std::vector<std::string> {"flash 60", "wrong 60 0", "right 62 -50"}));
}

TEST(PracticeJudgingRules, ANoteIsMissedOnceItsTimeAndTheTolerancePassed)
{
    Practice practice(Song({{0, 60, 1000}, {1, 62, 1000}}), false);
    // 1000 + 150 = 1150 is the last moment a press could still be right, so the miss comes 1 ms
    // later.
    practice.rules.HeardAt(1150);
    EXPECT_EQ(practice.Told(), std::vector<std::string> {});
    practice.rules.HeardAt(1151);
    practice.rules.HeardAt(1300);
    EXPECT_EQ(practice.Told(), std::vector<std::string> {"missed 60 0"}) << "once, and only the player's";
}

TEST(PracticeJudgingRules, EachNoteIsTakenOnceTheEarliestFirst)
{
    Practice practice(Song({{0, 60, 1000}, {0, 60, 1100}}), false);
    practice.rules.HeardAt(1060);
    // Both notes are within reach, at +60 and -40. The earlier one is taken although the later is
    // nearer; the next press gets the later one, 1070 - 1100 = -30, and the third finds none left.
    practice.rules.Press(60, 100, 1060);
    practice.rules.Press(60, 100, 1070);
    practice.rules.Press(60, 100, 1080);
    EXPECT_EQ(practice.Told(), (std::vector<std::string> {"right 60 60", "right 60 -30", "flash 60", "wrong 60 0"}));
}

TEST(PracticeJudgingRules, OneKeyDoubledByTwoPlayedPartsIsOneNote)
{
    Practice practice(Song({{0, 60, 1000}, {1, 60, 1010}}), false);
    practice.rules.SetPlayed(1, true);
    practice.rules.Press(60, 100, 1000);
    // Far past both notes, so the doubled note at 1010 would show up as missed if it were counted
    // on its own.
    practice.rules.HeardAt(2000);
    EXPECT_EQ(practice.Told(), std::vector<std::string> {"right 60 0"});
}

TEST(PracticeJudgingRules, WithoutAPlayedPartNothingIsJudged)
{
    Practice practice(Song({{0, 60, 1000}}), false);
    practice.rules.SetPlayed(0, false);
    practice.rules.Press(61, 100, 1000);
    practice.rules.HeardAt(2000);
    EXPECT_EQ(practice.Told(), std::vector<std::string> {});
}

TEST(PracticeJudgingRules, AfterAJumpBackTheNotesAfterItAreDueAgain)
{
    Practice practice(Song({{0, 60, 500}, {0, 62, 1000}}), false);
    practice.rules.Press(60, 100, 500);
    practice.rules.Press(62, 100, 1000);
    practice.rules.HeardAt(2000);
    practice.rules.JumpTo(700); // A at 700
    practice.rules.HeardAt(1200);
    // Only 100 ms late, but hearing 1200 has already settled the note as missed, and a settled
    // note can't be taken. The note at 500 lies before the jump and stays out of it.
    practice.rules.Press(62, 100, 1100);
    EXPECT_EQ(practice.Told(), (std::vector<std::string> {"right 60 0", "right 62 0", "missed 62 0", "flash 62", "wrong 62 0"}));
}

TEST(PracticeScoreRules, TheRoundCountsAndTimesThePressesOfASongThatDidNotWait)
{
    Practice practice(Song({{0, 60, 1000}, {0, 62, 2000}, {0, 64, 3000}, {0, 65, 4000}, {0, 67, 5000}}), false);
    practice.rules.Press(60, 100, 980);
    practice.rules.Press(62, 100, 2010);
    practice.rules.Press(64, 100, 3040);
    practice.rules.Press(66, 100, 3500);
    practice.rules.Press(65, 100, 3900);
    practice.rules.HeardAt(6000);
    const TPracticeScore round = practice.rules.EndRound();
    // The offsets are -20, 10, 40 and -100. Sorted, the second of four is the median, -20; P90
    // takes them without sign, 10, 20, 40, 100, and gives 100. Key 66 is the wrong one and 67 the
    // missed one.
    EXPECT_EQ(std::tie(round.Right, round.Wrong, round.Missed, round.MedianMs, round.P90Ms),
        std::make_tuple(4, 1, 1, -20, 100));
    // EndRound also starts the next round, so the score is back at zero.
    const TPracticeScore next = practice.rules.Score();
    EXPECT_EQ(std::tie(next.Right, next.Wrong, next.Missed, next.MedianMs, next.P90Ms), std::make_tuple(0, 0, 0, 0, 0));
}

TEST(PracticeScoreRules, PressesTheSongWaitedForAreRightButNotTimed)
{
    Practice practice(Song({{0, 60, 1000}}), true);
    practice.rules.HeardAt(1000);
    practice.rules.Press(60, 100, 1000);
    const TPracticeScore score = practice.rules.Score();
    EXPECT_EQ(std::tie(score.Right, score.MedianMs), std::make_tuple(1, 0));
}

TEST(PracticeParts, ASongWithoutNotesHasNothingDueOrJudged)
{
    // The song has no parts either, so marking part 0 as played has no effect and even a stray
    // press is not judged.
    Practice practice(TSongNotes {}, true);
    practice.rules.HeardAt(1000);
    practice.rules.Press(60, 100, 1000);
    practice.rules.SetWaiting(false);
    practice.rules.Press(60, 100, 1000);
    EXPECT_EQ(practice.Told(), std::vector<std::string> {});
    EXPECT_FALSE(practice.rules.WaitsNow());
}

TEST(PracticeParts, ANoteOfAPartTheSongDoesNotHaveIsNobodysToPlay)
{
    TSongNotes song = Song({{0, 60, 1000}}, 1);
    // A part number far beyond the list of parts: the note must be passed over, not used to look
    // up a part.
    song.Notes.push_back({1 << 20, 62, 100, 1000, 1100});
    Practice practice(song, false);
    practice.rules.HeardAt(2000);
    EXPECT_EQ(practice.Told(), std::vector<std::string> {"missed 60 0"});
}

TEST(PracticeParts, APartOutsideTheSongIsNeverPlayedAndANewSongPlaysNone)
{
    TPracticeRules rules;
    // With 64 parts the highest index is 63, so 64 and -1 are the nearest ones outside on either
    // side.
    rules.SetNotes(Song({{63, 60, 0}}, 64));
    rules.SetPlayed(63, true);
    rules.SetPlayed(64, true);
    rules.SetPlayed(-1, true);
    EXPECT_TRUE(rules.Played(63));
    EXPECT_FALSE(rules.Played(64));
    EXPECT_FALSE(rules.Played(-1));
    // Sets up a loop so that its loss with the new song can be seen below.
    rules.MarkA(100);
    rules.MarkB(200);
    rules.SetNotes(Song({{0, 60, 0}}));
    EXPECT_FALSE(rules.Played(0));
    EXPECT_FALSE(rules.Loop().has_value());
}

struct LoopCase {
    std::string Marks; // "A1000 B3000": marks in order
    std::optional<std::pair<int, int>> Loop;
    std::string Refused; // the marks refused, in order
};

void PrintTo(const LoopCase& c, std::ostream* out) { *out << c.Marks; }

class PracticeLoop : public testing::TestWithParam<LoopCase> {};

TEST_P(PracticeLoop, TwoMarksMakeTheLoopTheEarlierOneA)
{
    TPracticeRules rules;
    int changes = 0;
    rules.SetOnLoopChange([&](std::optional<TLoopRange>) { ++changes; });
    std::string refused;
    std::istringstream marks(GetParam().Marks);
    for (std::string mark; marks >> mark;) {
        const int ms = std::stoi(mark.substr(1));
        // A letter other than A or B clears the loop, and that counts as taken.
        const bool taken = mark[0] == 'A' ? rules.MarkA(ms) : mark[0] == 'B' ? rules.MarkB(ms) : (rules.ClearLoop(), true);
        if (!taken)
            refused += mark;
    }
    const std::optional<TLoopRange> loop = rules.Loop();
    EXPECT_EQ(loop ? std::optional(std::pair(loop->AMs, loop->BMs)) : std::nullopt, GetParam().Loop);
    EXPECT_EQ(refused, GetParam().Refused);
    // A lower bound, because a case may change the loop more than once, as "A1000 B3000 B2000"
    // does.
    EXPECT_GE(changes, loop ? 1 : 0);
}

// Marks set in reverse are swapped, and a new mark replaces the old one of its side. A mark that
// would make the loop empty is refused and leaves things as they were, so A3000 keeps 1000 to
// 3000.
INSTANTIATE_TEST_SUITE_P(Marks, PracticeLoop,
    testing::Values(LoopCase {"A1000", std::nullopt, ""}, LoopCase {"A1000 B3000", std::pair(1000, 3000), ""},
        LoopCase {"A1000 B500", std::pair(500, 1000), ""}, LoopCase {"B500 A1000", std::pair(500, 1000), ""},
        LoopCase {"A1000 B1000", std::nullopt, "B1000"}, LoopCase {"A1000 B3000 B2000", std::pair(1000, 2000), ""},
        LoopCase {"A1000 B3000 C0", std::nullopt, ""}, LoopCase {"A1000 B3000 A3000", std::pair(1000, 3000), "A3000"}));

TEST(PracticeLoopEvents, TheLoopIsToldOnlyWhenItChanges)
{
    TPracticeRules rules;
    std::vector<std::optional<int>> told; // the A of each loop told
    rules.SetOnLoopChange([&](std::optional<TLoopRange> loop) { told.push_back(loop ? std::optional(loop->AMs) : std::nullopt); });
    rules.MarkA(1000);
    rules.MarkB(2000);
    rules.MarkB(2000);
    rules.ClearLoop();
    rules.ClearLoop();
    // Tells nothing, as clearing dropped both marks: had A stayed at 1000, this would make a loop
    // from 20 to 1000.
    rules.MarkB(20);
    rules.MarkA(10);
    rules.SetNotes({}); // a new song
    EXPECT_EQ(told, (std::vector<std::optional<int>> {1000, std::nullopt, 10, std::nullopt}));
}

} // namespace
