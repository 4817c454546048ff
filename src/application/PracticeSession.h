#pragma once

// Practising the loaded song: the practice window with the song's parts, the rules that
// judge the player's keys, and what the player's choices do to the song. The song's heard
// time drives the rules and the window; the keys played there, on the computer's keyboard
// and on the MIDI keyboard count and sound. Lives on the GUI thread.

#include "application/Preferences.h"
#include "practice/PracticeRules.h"
#include "practice/view/FallingNotes.h"
#include "practice/view/FrameClock.h"

#include <QColor>
#include <QString>

#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <optional>

class QWidget;
class TMidiFile;
class TLiveInput;
class TOutputSession;
class TPositionBar;
class TPracticeWindow;
class TTransport;

// What the session works with (all borrowed).
struct TPracticeParts {
    QWidget& Owner; // the main window: the practice window is its own, beside it
    const TMidiFile& Song;
    TTransport& Transport;
    TOutputSession& Output;
    TLiveInput& Input; // the MIDI keyboard
    TPositionBar& Position; // shows the loop's stretch
};

class TPracticeSession {
public:
    explicit TPracticeSession(const TPracticeParts& parts);
    ~TPracticeSession();
    TPracticeSession(const TPracticeSession&) = delete;
    TPracticeSession& operator=(const TPracticeSession&) = delete;

    // Shows the window, raised and active, with the loaded song.
    void Open();
    bool IsOpen() const;
    TPracticeWindow& Window() { return *window; }
    const TPracticeRules& Rules() const { return rules; }

    // The transport's state may have changed: a new song is followed, a start heard anew.
    void StateChanged();
    // The song jumped (a seek, a loop round).
    void Seeked();
    // The player has gone on a step.
    void Updated();
    // The song came to its end: the round's summary.
    void SongEnded();
private:
    void FollowSong();
    void PlaysFrom(int songMs);
    void WaitMoved(std::optional<int> songMs);
    void Closed();
    // Puts the window's choices into effect on the song, or, closed, takes them all back.
    void Apply(bool open);
    void Mark(bool a);
    void SetLoop(std::optional<TLoopRange> loop);
    void PartChosen(int part, bool on);
    void WaitingChosen(bool on);
    void RememberChoice();
    void KeyPlayed(int key, bool down, int velocity);
    void Pressed(std::uint8_t key, bool down, int velocity);
    // A note from the MIDI keyboard, already sounding: it counts while the window is open.
    void InputNote(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    // The MIDI keyboard went: a song that waits for the player goes on without waiting, and says so.
    void InputGone(const QString& port);
    void Judged(const TJudgement& judgement);
    void EndRound();
    void ShowDue();
    void ShowFrame();
    int FrameTime() const;
    void LightKeys(int heardMs);
    void ShowBars(int heardMs);

    TPracticeParts parts;
    TPreferences preferences;
    TPracticeWindow* window = nullptr; // owned by the main window, as its child
    TPracticeRules rules;
    std::uint64_t shownLoad = 0; // the song's load the window shows
    bool applied = true;         // the window's choice for that song is in effect
    bool playing = false;        // as of the last state change
    TFallingSong falling;        // the song's notes, for the frames
    std::vector<bool> played;    // by part, as the window's boxes are
    std::vector<QColor> colours; // by part, as they are shown now
    std::bitset<128> held;       // the player's keys down now, from any source
    std::bitset<128> shownDue;
    int stepHeard = 0; // the heard time at the player's last step, and when that was
    std::chrono::steady_clock::time_point stepAt;
    TFrameClock frames;          // runs while the window is open
};
