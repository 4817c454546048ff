#include "application/PracticeSession.h"

#include "application/Guarded.h"
#include "application/InstrumentNames.h"
#include "application/LiveInput.h"
#include "application/OutputSession.h"
#include "application/PositionBar.h"
#include "application/PracticeWindow.h"
#include "application/SongView.h"
#include "player/Transport.h"
#include "practice/view/PracticeKeyboard.h"
#include "song/MidiFile.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr std::uint8_t PlayerChannel = 0; // the player's keys sound as the main window's clicks do
constexpr double MostRunOnMs = 25;        // past the player's last step: two of its steps and a half

// "Melodie – Kanal 1, Acoustic Grand Piano": the track's name, else its number.
QString PartLabel(const TPart& part)
{
    const QString name = part.Name.empty() ? QCoreApplication::translate("TPracticeSession", "Spur %1").arg(part.Track + 1)
                                           : QString::fromStdString(part.Name).trimmed();
    return QCoreApplication::translate("TPracticeSession", "%1 – Kanal %2, %3")
        .arg(name)
        .arg(part.Channel + 1)
        .arg(InstrumentName(part.Channel, std::max(0, part.Program)));
}

// The counts, and the timing once a press was right.
QString ScoreText(const TPracticeScore& score)
{
    QString text = QCoreApplication::translate("TPracticeSession", "Richtig %1 · Falsch %2 · Verpasst %3")
                       .arg(score.Right)
                       .arg(score.Wrong)
                       .arg(score.Missed);
    if (score.Right > 0)
        text += QCoreApplication::translate("TPracticeSession", " · Abweichung: Median %1 ms, 90 % ±%2 ms")
                    .arg(score.MedianMs)
                    .arg(score.P90Ms);
    return text;
}

// How the last press was: on time, early or late by how much, wrong, or a note missed.
QString JudgementText(const TJudgement& judgement, int toleranceMs)
{
    switch (judgement.Verdict) {
    case TVerdict::Wrong: return QCoreApplication::translate("TPracticeSession", "falsch");
    case TVerdict::Missed: return QCoreApplication::translate("TPracticeSession", "verpasst");
    case TVerdict::Right: break;
    }
    if (!judgement.Timed || std::abs(judgement.OffsetMs) <= toleranceMs / 5)
        return QCoreApplication::translate("TPracticeSession", "pünktlich");
    return judgement.OffsetMs < 0
        ? QCoreApplication::translate("TPracticeSession", "%1 ms zu früh").arg(-judgement.OffsetMs)
        : QCoreApplication::translate("TPracticeSession", "%1 ms zu spät").arg(judgement.OffsetMs);
}

} // namespace

TPracticeSession::TPracticeSession(const TPracticeParts& parts_) : parts(parts_), window(new TPracticeWindow(&parts.Owner))
{
    window->SetOnClose([this] { Closed(); });
    window->SetOnPart([this](int part, bool on) { PartChosen(part, on); });
    window->SetOnWaiting([this](bool on) { WaitingChosen(on); });
    window->SetOnMetronome([this](bool on) { parts.Transport.SetMetronome(on); });
    window->SetOnMarkA([this] { Mark(true); });
    window->SetOnMarkB([this] { Mark(false); });
    window->SetOnClearLoop([this] { rules.ClearLoop(); });
    window->SetOnKey([this](int key, bool down, int velocity) { KeyPlayed(key, down, velocity); });
    rules.SetOnJudged([this](const TJudgement& judgement) { Judged(judgement); });
    rules.SetOnWrongKey([this](std::uint8_t key) { window->Keyboard().FlashWrong(key); });
    rules.SetOnDueChange([this] { ShowDue(); });
    rules.SetOnNextWaitChange([this](std::optional<int> songMs) { WaitMoved(songMs); });
    rules.SetOnChordDone([this] { parts.Transport.GoOn(); });
    rules.SetOnLoopChange([this](std::optional<TLoopRange> loop) { SetLoop(loop); });
    parts.Transport.SetOnLoopRound([this] { EndRound(); });
    parts.Input.SetOnNote(
        [this](std::uint8_t status, std::uint8_t data1, std::uint8_t data2) { InputNote(status, data1, data2); });
    parts.Input.SetOnGone([this](const QString& port) { InputGone(port); });
    frames.SetOnFrame(Guarded([this] { ShowFrame(); }));
    FollowSong();
}

TPracticeSession::~TPracticeSession() = default;

void TPracticeSession::Open()
{
    if (parts.Song.LoadCount() != shownLoad)
        FollowSong();
    rules.JumpTo(parts.Transport.HeardTime()); // what was heard while it was closed is not due
    Apply(true);
    window->show();
    window->raise();
    window->activateWindow();
    if (const QScreen* screen = window->screen())
        frames.SetRateHz(screen->refreshRate());
    frames.Start();
}

bool TPracticeSession::IsOpen() const
{
    return window->isVisible();
}

// A new song is told while the transport still reads it: the choice shown for it takes
// effect at the next change, once the transport has done.
void TPracticeSession::StateChanged()
{
    if (parts.Song.LoadCount() != shownLoad)
        FollowSong();
    else if (!applied) {
        applied = true;
        Apply(IsOpen());
    }
    const bool nowPlaying = parts.Transport.Playing();
    if (nowPlaying && !playing)
        PlaysFrom(parts.Transport.CurrentTime()); // a start, or a resume
    playing = nowPlaying;
}

void TPracticeSession::Seeked()
{
    PlaysFrom(parts.Transport.CurrentTime());
}

// The next wait is set before the song goes on: going on sends some of the song at once.
// A song waiting where nothing is due any more (its part no longer played) goes on.
void TPracticeSession::WaitMoved(std::optional<int> songMs)
{
    TTransport& transport = parts.Transport;
    transport.SetWaitAt(songMs);
    if (transport.Waiting() && songMs && *songMs > transport.CurrentTime())
        transport.GoOn();
}

// Heard from there on. The transport has let go of its wait place, which may be the one
// due still: it is told again.
void TPracticeSession::PlaysFrom(int songMs)
{
    rules.JumpTo(songMs);
    parts.Transport.SetWaitAt(rules.NextWait());
}

void TPracticeSession::Updated()
{
    stepHeard = parts.Transport.HeardTime();
    stepAt = std::chrono::steady_clock::now();
}

void TPracticeSession::SongEnded()
{
    EndRound();
}

void TPracticeSession::InputNote(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    const int kind = status & 0xF0;
    if (IsOpen() && (kind == 0x80 || kind == 0x90))
        Pressed(data1, kind == 0x90 && data2 > 0, data2);
}

void TPracticeSession::InputGone(const QString& port)
{
    if (!IsOpen() || !rules.Waiting())
        return; // also before the song comes to its wait: it would wait for the keyboard there
    window->WaitBox().setChecked(false); // the song goes on as the box is cleared
    window->ShowNotice(
        QCoreApplication::translate("TPracticeSession", "„%1“ ist getrennt: das Lied spielt ohne Warten weiter.").arg(port));
}

void TPracticeSession::FollowSong()
{
    shownLoad = parts.Song.LoadCount();
    rules.SetNotes(ReadSongNotes(parts.Song, TTempoMap(parts.Song)));
    const TSongNotes& song = rules.Notes();
    QStringList labels;
    for (const TPart& part : song.Parts)
        labels << PartLabel(part);
    played.assign(song.Parts.size(), false);
    colours = PartColours(played);
    window->ShowSong(SongTitle(parts.Song), labels, colours);
    window->ShowChoice(preferences.PracticeChoice(QString::fromStdString(parts.Song.FileName())));
    falling = FallingSong(song.Notes);
    int lowest = 60, highest = 60; // C2 to C7 for a song without notes
    if (!song.Notes.empty()) {
        const auto [low, high] = std::minmax_element(song.Notes.begin(), song.Notes.end(),
            [](const TPracticeNote& one, const TPracticeNote& other) { return one.Key < other.Key; });
        lowest = low->Key;
        highest = high->Key;
    }
    TPracticeKeyboard& keys = window->Keyboard();
    keys.ClearKeys();
    keys.SetRange(KeyRangeCovering(lowest, highest));
    held.reset();
    shownDue.reset();
    window->ShowScore(ScoreText(rules.Score()));
    window->ShowSummary({});
    window->ShowNotice({});
    Apply(IsOpen());
    applied = false;
}

// The song plays on as it would without practice; the window keeps its choices for the next time.
void TPracticeSession::Closed()
{
    frames.Stop();
    Apply(false);
    window->Keyboard().ClearKeys();
}

void TPracticeSession::Apply(bool open)
{
    const std::vector<TPart>& songParts = rules.Notes().Parts;
    for (std::size_t part = 0; part < songParts.size(); ++part) {
        played[part] = window->PartBox(static_cast<int>(part)).isChecked();
        rules.SetPlayed(static_cast<int>(part), played[part]);
        parts.Transport.SetPartMuted(songParts[part].Track, songParts[part].Channel, open && played[part]);
    }
    colours = PartColours(played);
    for (std::size_t part = 0; part < songParts.size(); ++part)
        window->SetPartColour(static_cast<int>(part), colours[part]);
    parts.Transport.SetMetronome(open && window->MetronomeBox().isChecked());
    rules.SetWaiting(open && window->WaitBox().isChecked());
    SetLoop(open ? rules.Loop() : std::nullopt);
}

// A mark at the place heard. The second makes the loop, and the song, heard at or past its
// end already, goes back to its start at once: the first round is over.
void TPracticeSession::Mark(bool a)
{
    const bool looped = rules.Loop().has_value();
    const int heard = parts.Transport.HeardTime();
    if (a ? rules.MarkA(heard) : rules.MarkB(heard); !looped && rules.Loop())
        EndRound();
}

// The song loops, and the main window's position bar shows the stretch.
void TPracticeSession::SetLoop(std::optional<TLoopRange> loop)
{
    parts.Transport.SetLoopRange(loop);
    parts.Position.SetLoopRange(loop);
}

// The player no longer hears the part the player plays.
void TPracticeSession::PartChosen(int part, bool on)
{
    rules.SetPlayed(part, on);
    const std::vector<TPart>& songParts = rules.Notes().Parts;
    if (part < 0 || static_cast<std::size_t>(part) >= songParts.size())
        return;
    const TPart& chosen = songParts[static_cast<std::size_t>(part)];
    parts.Transport.SetPartMuted(chosen.Track, chosen.Channel, on && IsOpen());
    played[static_cast<std::size_t>(part)] = on;
    colours = PartColours(played);
    window->SetPartColour(part, colours[static_cast<std::size_t>(part)]);
    RememberChoice();
}

void TPracticeSession::WaitingChosen(bool on)
{
    if (on)
        window->ShowNotice({}); // what it said of waiting is over
    rules.SetWaiting(on && IsOpen());
    RememberChoice();
}

// The next time the song is loaded, the window shows the same choice.
void TPracticeSession::RememberChoice()
{
    TPracticeChoice choice;
    for (int part = 0; part < window->PartCount(); ++part)
        if (window->PartBox(part).isChecked())
            choice.Parts.push_back(part);
    choice.Waiting = window->WaitBox().isChecked();
    preferences.SetPracticeChoice(QString::fromStdString(parts.Song.FileName()), choice);
}

// A key of the window's or the computer's sounds at once, and counts.
void TPracticeSession::KeyPlayed(int key, bool down, int velocity)
{
    const auto note = static_cast<std::uint8_t>(key & 0x7F);
    parts.Output.SendLive(static_cast<std::uint8_t>((down ? 0x90 : 0x80) | PlayerChannel), note,
        static_cast<std::uint8_t>(down ? std::clamp(velocity, 1, 127) : 0));
    Pressed(note, down, velocity);
}

// Wherever it was played: at the time heard now.
void TPracticeSession::Pressed(std::uint8_t key, bool down, int velocity)
{
    held[key & 0x7F] = down;
    if (down)
        rules.Press(key, static_cast<std::uint8_t>(std::clamp(velocity, 1, 127)), parts.Transport.HeardTime());
    else
        rules.Release(key);
}

void TPracticeSession::Judged(const TJudgement& judgement)
{
    window->ShowScore(ScoreText(rules.Score()) + " · " + JudgementText(judgement, rules.ToleranceMs()));
}

// A round in which nothing was played or missed has nothing to sum up.
void TPracticeSession::EndRound()
{
    const TPracticeScore round = rules.EndRound();
    if (round.Right + round.Wrong + round.Missed > 0)
        window->ShowSummary(QCoreApplication::translate("TPracticeSession", "Letzte Runde: %1").arg(ScoreText(round)));
    window->ShowScore(ScoreText(rules.Score()));
}

void TPracticeSession::ShowDue()
{
    std::bitset<128> due;
    for (std::uint8_t key : rules.DueKeys())
        due[key & 0x7F] = true;
    for (int key = 0; key < 128; ++key)
        if (due[static_cast<std::size_t>(key)] != shownDue[static_cast<std::size_t>(key)])
            window->Keyboard().SetDue(key, due[static_cast<std::size_t>(key)]);
    shownDue = due;
}

void TPracticeSession::ShowFrame()
{
    const int heard = parts.Transport.HeardTime();
    // After a loop's jump the end of the round before is heard still, past where the rules,
    // jumped already, stand: to them it is the place sent.
    if (parts.Transport.Playing())
        rules.HeardAt(std::min(heard, parts.Transport.CurrentTime()));
    const int shown = FrameTime();
    LightKeys(shown);
    ShowBars(shown);
}

// The player steps every few milliseconds, the display at its own rate: between the steps
// the heard time runs on with the clock, so that the bars move evenly.
int TPracticeSession::FrameTime() const
{
    const int heard = parts.Transport.HeardTime();
    if (!parts.Transport.Playing() || parts.Transport.Waiting() || heard != stepHeard)
        return heard;
    const double since = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stepAt).count();
    return heard + static_cast<int>(std::lround(std::min(since, MostRunOnMs) * parts.Transport.TempoPercent() / 100.0));
}

void TPracticeSession::ShowBars(int heardMs)
{
    TFallingNotes& notes = window->FallingNotes();
    TBarView view;
    view.Range = window->Keyboard().Range();
    view.Size = notes.size();
    view.TempoFactor = parts.Transport.TempoPercent() / 100.0;
    view.NameSize = notes.NameSize();
    notes.SetBars(VisibleBars(falling, colours, heardMs, view));
}

// The keys of the notes heard now, in their part's colour; the player's keys in the player's.
void TPracticeSession::LightKeys(int heardMs)
{
    std::array<std::optional<QColor>, 128> lit;
    // While the song waits nothing at its place is heard yet, the notes ending there included.
    const double sounding = rules.WaitsNow() ? heardMs - 0.5 : heardMs;
    if (parts.Transport.Playing())
        lit = SoundingKeys(falling, colours, sounding);
    for (std::size_t key = 0; key < lit.size(); ++key) {
        if (held[key])
            lit[key] = PartColours({true}).front().darker(130);
        window->Keyboard().SetLit(static_cast<int>(key), lit[key]);
    }
}
