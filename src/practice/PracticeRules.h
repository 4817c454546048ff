#pragma once

// The rules of practising a song: which notes are the player's, where the song waits for
// them, whether a press is right, the score of a round and the A-B loop. Fed song times
// and key presses, from any source; decides and tells, and plays nothing. One thread's.
//
// Waiting: the song waits at each chord of the played parts (their notes starting within
// ChordSpanMs of the chord's first) until every key of it is down at once, each pressed
// since the wait for that chord began: when the chord before it was done, or waiting was
// switched on, the played parts changed or the song jumped. A key held from before counts
// only once pressed again; the keys of a chord may come in over any time, as long as they
// are held together. A key not in the chord is wrong; nothing is missed.
// Without waiting: a press is right where a note of a played part on its key starts within
// ToleranceMs of it, each note taken once, the earliest first; else it is wrong. A note
// nobody played is missed once the heard time has passed its start by more than ToleranceMs.
// Played notes of one key starting within ChordSpanMs count as one. With no part played
// nothing is judged. A key is down from its last press to its last release, whatever their
// source.

#include "player/LoopRange.h"
#include "practice/LoopMarks.h"
#include "practice/Score.h"
#include "practice/SongNotes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

using TOnJudged = std::function<void(const TJudgement& judgement)>;
using TOnWrongKey = std::function<void(std::uint8_t key)>;
using TOnPracticeNotify = std::function<void()>;
using TOnNextWaitChange = std::function<void(std::optional<int> songMs)>;
using TOnLoopChange = std::function<void(std::optional<TLoopRange> loop)>;

class TPracticeRules {
public:
    static constexpr int ChordSpanMs = 30;
    static constexpr int DefaultToleranceMs = 150;

    // A new song: no part played, no loop, a new round, heard at 0.
    const TSongNotes& Notes() const { return song; }
    void SetNotes(TSongNotes notes);
    // The parts the player plays; a part outside Notes().Parts is never played.
    bool Played(int part) const;
    void SetPlayed(int part, bool played);
    // Whether the song waits for the player (else it plays on and each press is judged).
    bool Waiting() const { return waiting; }
    void SetWaiting(bool value);
    // How far from its note a press may come and still be right, in ms (0 or more).
    int ToleranceMs() const { return toleranceMs; }
    void SetToleranceMs(int value);

    // The song time heard now. A time below the one before (a heard delay that grew) makes
    // nothing due again: only a jump does.
    void HeardAt(int songMs);
    // The song jumped (a seek, a loop round) and is heard from songMs on: the chords and
    // notes from there on are due again.
    void JumpTo(int songMs);
    // A key went down at the song time heard then; velocity 0 is a release.
    void Press(std::uint8_t key, std::uint8_t velocity, int songMs);
    void Release(std::uint8_t key);

    // The song time at which the song must wait for the player next: the start of the
    // chord due, while waiting is on and one is left.
    std::optional<int> NextWait() const;
    // The song has been heard up to NextWait: it waits for the player now.
    bool WaitsNow() const;
    // The keys of the chord the song waits for that are not yet down as it needs them,
    // low to high; empty unless WaitsNow.
    std::vector<std::uint8_t> DueKeys() const;

    // The round so far. While the song waits nothing is missed and no press is timed.
    TPracticeScore Score() const { return score.Score(); }
    // The round's score; a new round starts from nothing (at a loop round's end, the song's end).
    TPracticeScore EndRound() { return score.EndRound(); }

    // Marks at song times in ms; false, and nothing changes, where ms is the other mark's.
    // The loop is there once both are set, the earlier one A.
    bool MarkA(int ms);
    bool MarkB(int ms);
    void ClearLoop();
    std::optional<TLoopRange> Loop() const { return marks.Loop(); }

    // Each judgement of a press or a missed note, once counted in the score.
    const TOnJudged& OnJudged() const { return onJudged; }
    void SetOnJudged(TOnJudged handler) { onJudged = std::move(handler); }
    // A press was wrong (as judged, with its OnJudged): the key to flash.
    const TOnWrongKey& OnWrongKey() const { return onWrongKey; }
    void SetOnWrongKey(TOnWrongKey handler) { onWrongKey = std::move(handler); }
    // The chord the song waited for, or was to wait for, is complete: the song may go on.
    // Fires after OnNextWaitChange has told the next wait.
    const TOnPracticeNotify& OnChordDone() const { return onChordDone; }
    void SetOnChordDone(TOnPracticeNotify handler) { onChordDone = std::move(handler); }
    // NextWait has changed.
    const TOnNextWaitChange& OnNextWaitChange() const { return onNextWaitChange; }
    void SetOnNextWaitChange(TOnNextWaitChange handler) { onNextWaitChange = std::move(handler); }
    // DueKeys has changed.
    const TOnPracticeNotify& OnDueChange() const { return onDueChange; }
    void SetOnDueChange(TOnPracticeNotify handler) { onDueChange = std::move(handler); }
    // Loop has changed.
    const TOnLoopChange& OnLoopChange() const { return onLoopChange; }
    void SetOnLoopChange(TOnLoopChange handler) { onLoopChange = std::move(handler); }

    // Keys sorted low to high.
    struct TChord {
        int StartMs = 0;
        std::vector<std::uint8_t> Keys;
    };

private:
    struct TDecisions {
        std::optional<int> NextWait;
        std::vector<std::uint8_t> DueKeys;
    };
    TDecisions Decisions() const;
    // Runs the change, then tells what it changed of NextWait and DueKeys.
    template <typename Change>
    void Changing(Change change);

    void Rebuild();
    void PlaceChord();
    void PlaceJudging();
    void MissPassed();
    void Judge(const TJudgement& judgement);
    bool PressWhileWaiting(std::uint8_t key, int songMs); // true where it completes the chord
    void JudgePress(std::uint8_t key, int songMs);
    bool ChordComplete(const TChord& chord) const;
    const TChord* DueChord() const;
    bool MarkLoop(bool (TLoopMarks::*mark)(int), int ms);
    void TellLoop(const std::optional<TLoopRange>& before); // fires OnLoopChange where Loop differs

    TSongNotes song;
    std::vector<bool> played; // by part
    bool waiting = false;
    int toleranceMs = DefaultToleranceMs;
    int heardMs = 0;

    std::vector<TPracticeNote> targets; // the played notes, one of a key at a time, by start
    std::vector<bool> judged;           // by target
    std::size_t nextToMiss = 0;         // the first target whose time may still come
    std::vector<TChord> chords;         // of the targets, by start
    std::size_t nextChord = 0;          // the chord due
    std::array<bool, 128> down {};
    std::array<bool, 128> pressedSinceWait {};

    TScoreKeeper score;
    TLoopMarks marks;

    TOnJudged onJudged;
    TOnWrongKey onWrongKey;
    TOnPracticeNotify onChordDone;
    TOnNextWaitChange onNextWaitChange;
    TOnPracticeNotify onDueChange;
    TOnLoopChange onLoopChange;
};
