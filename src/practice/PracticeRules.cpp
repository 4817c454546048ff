/*
 * Turns the song's notes into two lists for the played parts: single targets, which timed presses
 * are judged against, and chords, which the song waits at. Both are rebuilt together and searched
 * by bisection, so they must stay ordered by start time. Changes to the notes, the heard time or
 * the keys run inside Changing, which compares the next wait and the due keys before and after and
 * notifies only on a difference. Loop marks take a path of their own, with the same
 * compare-then-tell pattern.
 */
#include "practice/PracticeRules.h"

#include <algorithm>
#include <limits>

namespace {

using TChord = TPracticeRules::TChord;

// The played notes by start, a note dropped where one of its key started within the
// chord span before it: one press plays both.
std::vector<TPracticeNote> Targets(const TSongNotes& song, const std::vector<bool>& played)
{
    std::vector<TPracticeNote> targets;
    std::array<int, 128> lastStart;
    lastStart.fill(std::numeric_limits<int>::min());
    const auto isPlayed = [&played](int part) {
        return part >= 0 && static_cast<std::size_t>(part) < played.size() && played[static_cast<std::size_t>(part)];
    };
    for (const TPracticeNote& note : song.Notes) {
        if (!isPlayed(note.Part) || note.Key > 127)
            continue;
        int& last = lastStart[note.Key];
        // The sentinel is tested first because subtracting the lowest int would overflow. The span
        // runs from the last note kept, not the last one dropped: starts 0, 20 and 40 on one key
        // keep 0 and 40.
        if (last != std::numeric_limits<int>::min() && note.StartMs - last <= TPracticeRules::ChordSpanMs)
            continue;
        last = note.StartMs;
        targets.push_back(note);
    }
    return targets;
}

std::vector<TChord> Chords(const std::vector<TPracticeNote>& targets)
{
    std::vector<TChord> chords;
    for (const TPracticeNote& note : targets) {
        // Measured from the chord's first note, so a run of close notes can't stretch a chord:
        // starts 0, 25 and 40 give one chord of 0 and 25, and another at 40.
        if (chords.empty() || note.StartMs - chords.back().StartMs > TPracticeRules::ChordSpanMs)
            chords.push_back({note.StartMs, {}});
        chords.back().Keys.push_back(note.Key);
    }
    // Contains bisects the keys, and DueKeys lists them low to high, so both depend on this sort.
    for (TChord& chord : chords)
        std::sort(chord.Keys.begin(), chord.Keys.end());
    return chords;
}

bool Contains(const std::vector<std::uint8_t>& keys, std::uint8_t key)
{
    return std::binary_search(keys.begin(), keys.end(), key);
}

} // namespace

TPracticeRules::TDecisions TPracticeRules::Decisions() const
{
    return {NextWait(), DueKeys()};
}

// Both decisions are taken again before either handler runs, so each handler is called with the
// change complete. Judgement handlers differ: they fire from within the change, ahead of these
// two.
template <typename Change>
void TPracticeRules::Changing(Change change)
{
    const TDecisions before = Decisions();
    change();
    const TDecisions after = Decisions();
    if (after.NextWait != before.NextWait && onNextWaitChange)
        onNextWaitChange(after.NextWait);
    if (after.DueKeys != before.DueKeys && onDueChange)
        onDueChange();
}

void TPracticeRules::SetNotes(TSongNotes notes)
{
    // Taken before the marks are cleared, or TellLoop would have nothing to compare with and the
    // loss of the loop would go untold.
    const std::optional<TLoopRange> loopBefore = Loop();
    Changing([&] {
        song = std::move(notes);
        played.assign(song.Parts.size(), false);
        heardMs = 0;
        down = {};
        score = {};
        marks.Clear();
        Rebuild();
    });
    TellLoop(loopBefore);
}

bool TPracticeRules::Played(int part) const
{
    return part >= 0 && static_cast<std::size_t>(part) < played.size() && played[static_cast<std::size_t>(part)];
}

void TPracticeRules::SetPlayed(int part, bool value)
{
    // Setting the same value again stops here, since a rebuild would forget which notes are judged
    // and which keys of the due chord were pressed.
    if (part < 0 || static_cast<std::size_t>(part) >= played.size() || Played(part) == value)
        return;
    Changing([&] {
        played[static_cast<std::size_t>(part)] = value;
        Rebuild();
    });
}

void TPracticeRules::SetWaiting(bool value)
{
    if (waiting == value)
        return;
    Changing([&] {
        waiting = value;
        // The due chord doesn't advance while waiting is off, so it is placed afresh from the
        // heard time; otherwise the song would wait at chords already gone by.
        PlaceChord();
    });
}

void TPracticeRules::SetToleranceMs(int value)
{
    Changing([&] {
        toleranceMs = std::max(0, value);
        Rebuild();
    });
}

void TPracticeRules::HeardAt(int songMs)
{
    // Moves no chord, but reaching the due chord's start makes WaitsNow true, which fills DueKeys
    // and so fires OnDueChange.
    Changing([&] {
        heardMs = songMs;
        MissPassed();
    });
}

// Notes skipped by a forward jump are not reported as missed, because the judging position is
// moved without going through MissPassed.
void TPracticeRules::JumpTo(int songMs)
{
    Changing([&] {
        heardMs = songMs;
        PlaceChord();
        PlaceJudging();
    });
}

void TPracticeRules::Press(std::uint8_t key, std::uint8_t velocity, int songMs)
{
    if (velocity == 0)
        return Release(key);
    if (key > 127)
        return;
    bool chordDone = false;
    Changing([&] {
        down[key] = true;
        if (targets.empty())
            return; // the player plays no part: nothing to judge
        if (waiting)
            chordDone = PressWhileWaiting(key, songMs);
        else
            JudgePress(key, songMs);
    });
    // Held back until Changing has returned, so that the next wait place is already told when the
    // handler lets the song go on.
    if (chordDone && onChordDone)
        onChordDone();
}

void TPracticeRules::Release(std::uint8_t key)
{
    if (key > 127)
        return;
    Changing([&] { down[key] = false; });
}

std::optional<int> TPracticeRules::NextWait() const
{
    if (const TChord* chord = DueChord())
        return chord->StartMs;
    return std::nullopt;
}

bool TPracticeRules::WaitsNow() const
{
    const TChord* chord = DueChord();
    return chord && heardMs >= chord->StartMs;
}

std::vector<std::uint8_t> TPracticeRules::DueKeys() const
{
    std::vector<std::uint8_t> keys;
    if (!WaitsNow())
        return keys;
    for (std::uint8_t key : DueChord()->Keys) {
        // Both conditions count: a key held since before the wait is still due, and so is one
        // pressed for this chord but let go again.
        if (!down[key] || !pressedSinceWait[key])
            keys.push_back(key);
    }
    return keys;
}

bool TPracticeRules::MarkA(int ms) { return MarkLoop(&TLoopMarks::MarkA, ms); }

bool TPracticeRules::MarkB(int ms) { return MarkLoop(&TLoopMarks::MarkB, ms); }

void TPracticeRules::ClearLoop()
{
    const std::optional<TLoopRange> before = Loop();
    marks.Clear();
    TellLoop(before);
}

bool TPracticeRules::MarkLoop(bool (TLoopMarks::*mark)(int), int ms)
{
    const std::optional<TLoopRange> before = Loop();
    if (!(marks.*mark)(ms))
        return false;
    TellLoop(before);
    return true;
}

void TPracticeRules::TellLoop(const std::optional<TLoopRange>& before)
{
    // A first mark alone makes no range, so nothing is told until the second one is set.
    if (!SameLoop(before, Loop()) && onLoopChange)
        onLoopChange(Loop());
}

// The targets and chords of the played parts, due from the heard time on.
void TPracticeRules::Rebuild()
{
    targets = Targets(song, played);
    chords = Chords(targets);
    judged.assign(targets.size(), false);
    PlaceChord();
    PlaceJudging();
}

// The chord due is the first from the heard time on; its wait begins now.
void TPracticeRules::PlaceChord()
{
    // A chord starting exactly at the heard time is still due: with chords at 500, 1000 and 1500
    // and 1000 heard, the index becomes 1.
    nextChord = static_cast<std::size_t>(std::partition_point(chords.begin(), chords.end(),
        [this](const TChord& chord) { return chord.StartMs < heardMs; }) - chords.begin());
    pressedSinceWait = {};
}

// The targets whose time has not passed may be played again.
void TPracticeRules::PlaceJudging()
{
    const auto passed = [this](const TPracticeNote& note) { return note.StartMs + toleranceMs < heardMs; };
    nextToMiss = static_cast<std::size_t>(std::partition_point(targets.begin(), targets.end(), passed) - targets.begin());
    // Needs judged to be as long as targets already, which is why Rebuild assigns it first.
    // Entries before nextToMiss keep their marks.
    std::fill(judged.begin() + static_cast<std::ptrdiff_t>(nextToMiss), judged.end(), false);
}

void TPracticeRules::MissPassed()
{
    for (; nextToMiss < targets.size() && targets[nextToMiss].StartMs + toleranceMs < heardMs; ++nextToMiss) {
        // While waiting, passed notes are marked without a verdict, so switching waiting off later
        // doesn't report them as missed. At a tolerance of 150 and 1000 heard, a note at 849 has
        // passed and one at 850 has not.
        if (!judged[nextToMiss] && !waiting)
            Judge({TVerdict::Missed, targets[nextToMiss].Key, 0, false});
        judged[nextToMiss] = true;
    }
}

void TPracticeRules::Judge(const TJudgement& judgement)
{
    score.Count(judgement);
    if (judgement.Verdict == TVerdict::Wrong && onWrongKey)
        onWrongKey(judgement.Key);
    if (onJudged)
        onJudged(judgement);
}

bool TPracticeRules::PressWhileWaiting(std::uint8_t key, int songMs)
{
    // The chord is accepted before the song reaches it: a press at 900 for a chord at 1000 is
    // right, with an offset of -100.
    const TChord* chord = DueChord();
    if (!chord || !Contains(chord->Keys, key)) {
        Judge({TVerdict::Wrong, key, 0, false});
        return false;
    }
    // A key released and struck again for the same chord is not scored twice, but can still
    // complete the chord below.
    if (!pressedSinceWait[key]) {
        pressedSinceWait[key] = true;
        Judge({TVerdict::Right, key, songMs - chord->StartMs, false});
    }
    if (!ChordComplete(*chord))
        return false;
    ++nextChord;
    // Keys still held from this chord must be struck again to count for the next.
    pressedSinceWait = {};
    return true;
}

void TPracticeRules::JudgePress(std::uint8_t key, int songMs)
{
    const auto early = [this, songMs](const TPracticeNote& note) { return note.StartMs < songMs - toleranceMs; };
    // The window includes both ends: a press at 1000 with a tolerance of 150 looks at starts from
    // 850 to 1150. A note already taken is passed over, so a repeated key can match the next one.
    for (auto n = static_cast<std::size_t>(std::partition_point(targets.begin(), targets.end(), early) - targets.begin());
         n < targets.size() && targets[n].StartMs <= songMs + toleranceMs; ++n) {
        if (targets[n].Key == key && !judged[n]) {
            judged[n] = true;
            Judge({TVerdict::Right, key, songMs - targets[n].StartMs, true});
            return;
        }
    }
    Judge({TVerdict::Wrong, key, 0, false});
}

bool TPracticeRules::ChordComplete(const TChord& chord) const
{
    return std::all_of(chord.Keys.begin(), chord.Keys.end(),
        [this](std::uint8_t key) { return down[key] && pressedSinceWait[key]; });
}

const TPracticeRules::TChord* TPracticeRules::DueChord() const
{
    // Null while waiting is off or once every chord is done, which leaves NextWait empty, WaitsNow
    // false and DueKeys empty.
    return waiting && nextChord < chords.size() ? &chords[nextChord] : nullptr;
}
