// The practice window beside the main one, used as a person uses it: opened from the menu
// and by its key, following the song, its parts as checkboxes, its size kept.

#include "MainWindowFixture.h"
#include "application/PositionBar.h"
#include "application/PracticeSession.h"
#include "application/PracticeWindow.h"
#include "practice/view/FallingNotes.h"
#include "practice/view/PracticeKeyboard.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <chrono>
#include <optional>

using smf::TrackWriter;

namespace {

using PracticeWindowTest = MainWindowTest;

// Three tracks: the tempo, "Melodie" on channel 1 (a piano), and an unnamed bass on
// channel 2 that also sets channel 3's program without playing a note there.
smf::Bytes TwoParts()
{
    const TrackWriter tempo = TrackWriter().Tempo(0, 600000).End(4000);
    const TrackWriter melody = TrackWriter()
                                   .Text(0, 3, "Melodie")
                                   .Short(0, 0xC0, 0)
                                   .Short(0, 0x90, 72, 100)
                                   .Short(500, 0x80, 72, 0)
                                   .End(3500);
    const TrackWriter bass = TrackWriter()
                                 .Short(0, 0xC1, 33)
                                 .Short(0, 0xC2, 40)
                                 .Short(0, 0x91, 36, 90)
                                 .Short(500, 0x81, 36, 0)
                                 .End(3500);
    return smf::Join({smf::Header(1, 3, 600), tempo.Chunk(), melody.Chunk(), bass.Chunk()});
}

TEST_F(PracticeWindowTest, OpensFromTheMenuAndItsKeyBesideTheMainWindow)
{
    const TempFile song(TwoParts());
    Load(song.Path());
    TPracticeWindow& window = form->Practice().Window();
    EXPECT_FALSE(window.isVisible());

    const std::unique_ptr<QMenu> menu = form->MakeContextMenu();
    QAction& entry = *menu->actions().last();
    EXPECT_EQ(entry.text(), "Üben…");
    EXPECT_EQ(entry.shortcut(), QKeySequence(Qt::CTRL | Qt::Key_U));
    const auto asked = std::chrono::steady_clock::now();
    entry.trigger();
    EXPECT_TRUE(ProcessEventsUntil([&] { return window.isVisible(); }, std::chrono::seconds(1)));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
    EXPECT_TRUE(window.isWindow());
    EXPECT_NE(window.windowHandle(), form->windowHandle());
    EXPECT_TRUE(window.windowTitle().contains("Üben")) << window.windowTitle().toStdString();
    const QString name = QFileInfo(QString::fromStdString(song.Path())).fileName();
    EXPECT_TRUE(window.windowTitle().contains(name)) << window.windowTitle().toStdString();
    EXPECT_FALSE(window.minimumSize() == window.maximumSize()); // resizable

    // The main window plays on beside it.
    PlayTo(20);
    EXPECT_TRUE(KeyDown(72));
    EXPECT_EQ(form->EdtTime().text(), "0:00:00.02");

    window.close();
    EXPECT_FALSE(window.isVisible());
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keySequence(form.get(), QKeySequence(Qt::CTRL | Qt::Key_U));
    EXPECT_TRUE(ProcessEventsUntil([&] { return window.isVisible(); }, std::chrono::seconds(1)));
}

TEST_F(PracticeWindowTest, ListsEachTrackAndChannelWithNotesAsAnUncheckedPart)
{
    const TempFile song(TwoParts());
    Load(song.Path());
    form->Practice().Open();
    TPracticeWindow& window = form->Practice().Window();
    ASSERT_EQ(window.PartCount(), 2);
    EXPECT_EQ(window.PartBox(0).text(), "Melodie – Kanal 1, Acoustic Grand Piano");
    EXPECT_EQ(window.PartBox(1).text(), "Spur 3 – Kanal 2, Electric Bass (finger)");
    EXPECT_FALSE(window.PartBox(0).isChecked());
    EXPECT_FALSE(window.PartBox(1).isChecked());
    EXPECT_FALSE(window.WaitBox().isChecked());
    EXPECT_EQ(window.WaitBox().text(), "Warten");
    EXPECT_EQ(window.MetronomeBox().text(), "Metronom");
    EXPECT_EQ(window.AButton().text(), "A");
    EXPECT_EQ(window.BButton().text(), "B");
    EXPECT_EQ(window.LoopButton().text(), "A-B");

    // A click on the text, near its end and well to the right of the box, toggles it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCheckBox& melody = window.PartBox(0);
    const QPoint onText(melody.sizeHint().width() - melody.fontMetrics().horizontalAdvance("no"), melody.height() / 2);
    QTest::mouseClick(&melody, Qt::LeftButton, {}, onText);
    EXPECT_TRUE(melody.isChecked());
    QTest::mouseClick(&melody, Qt::LeftButton, {}, onText);
    EXPECT_FALSE(melody.isChecked());
}

TEST_F(PracticeWindowTest, FollowsANewSong)
{
    const TempFile first(TwoParts());
    const TempFile second(TestSong(100000));
    Load(first.Path());
    form->Practice().Open();
    TPracticeWindow& window = form->Practice().Window();
    window.PartBox(0).click();
    ASSERT_EQ(window.PartCount(), 2);

    Load(second.Path());
    const QString name = QFileInfo(QString::fromStdString(second.Path())).fileName();
    EXPECT_TRUE(window.windowTitle().contains(name)) << window.windowTitle().toStdString();
    ASSERT_EQ(window.PartCount(), 1);
    EXPECT_EQ(window.PartBox(0).text(), "Melodie – Kanal 1, Acoustic Grand Piano");
    EXPECT_FALSE(window.PartBox(0).isChecked());
    EXPECT_TRUE(window.isVisible());
}

TEST_F(PracticeWindowTest, KeepsItsSizeAndFillsTheScreenOnF11)
{
    form->Practice().Open();
    TPracticeWindow& window = form->Practice().Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.resize(700, 480);
    ASSERT_TRUE(ProcessEventsUntil([&] { return window.size() == QSize(700, 480); }));
    window.close();

    form = std::make_unique<TForm1>();
    EXPECT_EQ(form->Practice().Window().size(), QSize(700, 480));

    form->Practice().Open();
    TPracticeWindow& again = form->Practice().Window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&again));
    QTest::keyClick(&again, Qt::Key_F11);
    EXPECT_TRUE(again.isFullScreen());
    QTest::keyClick(&again, Qt::Key_F11);
    EXPECT_FALSE(again.isFullScreen());
}

} // namespace

// Keys clicked on the practice keyboard sound at once with the velocity of where they are
// struck, and count for the part the player plays: the melody's note is right, another wrong.
TEST_F(PracticeWindowTest, ClickedKeysSoundAndCountForThePlayersPart)
{
    const TempFile song(TwoParts());
    Load(song.Path());
    form->Practice().Open();
    TPracticeWindow& window = form->Practice().Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.PartBox(0).click();
    PlayTo(40);

    TPracticeKeyboard& keys = window.Keyboard();
    const auto click = [&](int key) {
        const QRect place = keys.KeyRect(key);
        const QPoint at(place.center().x(), place.bottom() - 4);
        QTest::mousePress(&keys, Qt::LeftButton, {}, at);
        QTest::mouseRelease(&keys, Qt::LeftButton, {}, at);
    };
    click(72);
    const std::vector<std::uint32_t> live = devices.recording.LiveMessages();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0] & 0xFFFF, 0x4890u); // note-on 72 on channel 1
    EXPECT_GT(live[0] >> 16, 100u);        // struck near its front edge: loud
    EXPECT_EQ(live[1], 0x004880u);
    EXPECT_EQ(form->Practice().Rules().Score().Right, 1);
    EXPECT_TRUE(window.ScoreLine().text().startsWith("Richtig 1 · Falsch 0 · Verpasst 0"))
        << window.ScoreLine().text().toStdString();

    click(61);
    EXPECT_EQ(form->Practice().Rules().Score().Wrong, 1);
    EXPECT_TRUE(window.ScoreLine().text().endsWith("falsch")) << window.ScoreLine().text().toStdString();
}

class PracticeSongTest : public PracticeWindowTest {
protected:
    // Loads the two hands, opens the window and plays the right hand, as the player would.
    void SetUp() override
    {
        PracticeWindowTest::SetUp();
        Load(song.Path());
        form->Practice().Open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
        Window().PartBox(0).click();
    }
    TPracticeWindow& Window() { return form->Practice().Window(); }
    void Click(int key)
    {
        TPracticeKeyboard& keys = Window().Keyboard();
        const QPoint at(keys.KeyRect(key).center().x(), keys.KeyRect(key).bottom() - 4);
        QTest::mousePress(&keys, Qt::LeftButton, {}, at);
        QTest::mouseRelease(&keys, Qt::LeftButton, {}, at);
    }
    bool SentOnce(std::uint32_t message) const
    {
        const std::vector<std::uint32_t> sent = Sent();
        return std::count(sent.begin(), sent.end(), message) == 1;
    }
    // Moves the counter on and lets the player's ticks see it, wherever the song stands.
    void RunTo(int ms)
    {
        now = start + static_cast<std::uint32_t>(ms);
        ProcessEventsFor(60);
    }

    const TempFile song {TwoHands()};
};

TEST_F(PracticeSongTest, ThePlayersPartIsSilentAndTheOtherTrackOnItsChannelSounds)
{
    EXPECT_TRUE(form->Transport().PartMuted(1, 0));
    EXPECT_FALSE(form->Transport().PartMuted(2, 0));
    PlayTo(600);
    EXPECT_TRUE(SentOnce(0x503090u));  // the left hand's 48
    EXPECT_TRUE(SentOnce(0x5A07B0u));  // the right hand's controller still goes
    EXPECT_FALSE(SentOnce(0x644890u)); // its notes do not

    Window().PartBox(0).click(); // given back: it sounds again
    PlayTo(1100);
    EXPECT_TRUE(SentOnce(0x644890u));
}

TEST_F(PracticeSongTest, WartenWaitsAtThePlayersNoteUntilItsKeyIsPlayed)
{
    Window().WaitBox().click();
    PlayTo(400);
    RunTo(700);
    ASSERT_TRUE(ProcessEventsUntil([&] { return form->Transport().Waiting(); }));
    EXPECT_EQ(form->Transport().CurrentTime(), 500);
    EXPECT_FALSE(SentOnce(0x503090u)); // the left hand's chord waits with the player's
    EXPECT_EQ(form->Practice().Rules().DueKeys(), std::vector<std::uint8_t> {72});
    ProcessEventsFor(50);
    EXPECT_FALSE(Window().Keyboard().Lit(48)); // the left hand's key: not heard yet, it waits
    EXPECT_FALSE(Window().Keyboard().Lit(72));

    Click(71); // a wrong key: the song waits on
    RunTo(800);
    EXPECT_TRUE(form->Transport().Waiting());
    EXPECT_FALSE(SentOnce(0x503090u));
    EXPECT_EQ(form->Practice().Rules().Score().Wrong, 1);

    Click(72); // the song goes on from there at once, the left hand's note with it
    EXPECT_FALSE(form->Transport().Waiting());
    EXPECT_TRUE(SentOnce(0x503090u));
    EXPECT_FALSE(SentOnce(0x644890u)); // the player's own note is the player's to sound
    EXPECT_EQ(form->Practice().Rules().Score().Right, 1);
    // On to the next note of the right hand, where it waits again.
    ASSERT_TRUE(ProcessEventsUntil([&] {
        now += 10;
        return form->Transport().Waiting();
    }));
    EXPECT_EQ(form->Transport().CurrentTime(), 1000);
    EXPECT_TRUE(ProcessEventsUntil([&] { return form->Practice().Rules().DueKeys() == std::vector<std::uint8_t> {72}; }));
}

// A seek, or a new start, leaves the chord due where it was: the song still waits at it.
TEST_F(PracticeSongTest, ASeekOrANewStartBeforeTheChordStillWaitsAtIt)
{
    Window().WaitBox().click();
    PlayTo(200);
    ASSERT_EQ(form->Transport().WaitAt(), std::optional<int>(500));
    form->Transport().SeekTo(300);
    EXPECT_EQ(form->Transport().WaitAt(), std::optional<int>(500));
    form->Transport().Stop();
    form->Transport().Start();
    EXPECT_EQ(form->Transport().WaitAt(), std::optional<int>(500));
}

TEST_F(PracticeSongTest, ClosingTheWindowWhileTheSongWaitsPlaysOnWithEveryPart)
{
    Window().WaitBox().click();
    PlayTo(400);
    RunTo(700);
    ASSERT_TRUE(ProcessEventsUntil([&] { return form->Transport().Waiting(); }));
    Window().close();
    EXPECT_FALSE(form->Transport().Waiting());
    EXPECT_FALSE(form->Transport().PartMuted(1, 0));
    EXPECT_TRUE(SentOnce(0x503090u));
    ASSERT_TRUE(ProcessEventsUntil([&] {
        now += 10;
        return SentOnce(0x644890u) || form->Transport().Waiting();
    }));
    EXPECT_FALSE(form->Transport().Waiting());

    // Opened again, the choices are back in effect from where the song is heard: the
    // chord that went by meanwhile is not due.
    form->Practice().Open();
    EXPECT_TRUE(form->Transport().PartMuted(1, 0));
    EXPECT_TRUE(Window().WaitBox().isChecked());
    ProcessEventsFor(50);
    EXPECT_TRUE(form->Practice().Rules().DueKeys().empty());
}

// The right hand at 500 ms, the left at 1000 ms: both played, the song waits for the right.
TEST_F(PracticeWindowTest, APartUncheckedWhileTheSongWaitsForItGoesOnToTheNextPartsChord)
{
    const TrackWriter tempo = TrackWriter().Tempo(0, 600000).End(3000);
    const TrackWriter right = TrackWriter().Short(500, 0x90, 72, 100).Short(300, 0x80, 72, 0).End(2000);
    const TrackWriter left = TrackWriter().Short(1000, 0x91, 48, 80).Short(300, 0x81, 48, 0).End(2000);
    const TempFile file(smf::Join({smf::Header(1, 3, 600), tempo.Chunk(), right.Chunk(), left.Chunk()}));
    Load(file.Path());
    form->Practice().Open();
    TPracticeWindow& window = form->Practice().Window();
    window.PartBox(0).click();
    window.PartBox(1).click();
    window.WaitBox().click();
    PlayTo(400);
    now = start + 700;
    ASSERT_TRUE(ProcessEventsUntil([&] { return form->Transport().Waiting(); }));
    ASSERT_EQ(form->Transport().CurrentTime(), 500);

    window.PartBox(0).click(); // nothing at 500 is the player's now
    EXPECT_FALSE(form->Transport().Waiting());
    ASSERT_TRUE(ProcessEventsUntil([&] {
        now += 10;
        return form->Transport().Waiting();
    }));
    EXPECT_EQ(form->Transport().CurrentTime(), 1000);
}

TEST_F(PracticeSongTest, MetronomeAndTheLoopMarksReachTheTransport)
{
    Window().MetronomeBox().click();
    EXPECT_TRUE(form->Transport().Metronome());
    PlayTo(200);
    QTest::keyClick(&Window(), Qt::Key_F7); // A
    PlayTo(900);
    Window().BButton().click();
    ASSERT_TRUE(form->Transport().LoopRange());
    EXPECT_EQ(form->Transport().LoopRange()->AMs, 200);
    EXPECT_EQ(form->Transport().LoopRange()->BMs, 900);
    ASSERT_TRUE(form->PositionBar().LoopRange()); // the main window shows the stretch
    EXPECT_EQ(form->PositionBar().LoopRange()->AMs, 200);
    EXPECT_EQ(form->PositionBar().LoopRange()->BMs, 900);
    Window().LoopButton().click();
    EXPECT_FALSE(form->Transport().LoopRange());
    EXPECT_FALSE(form->PositionBar().LoopRange());
    Window().close();
    EXPECT_FALSE(form->Transport().Metronome());
}

// Each time the loop goes back to A, the round ends: its summary shows and a new one begins.
TEST_F(PracticeSongTest, ALoopRoundEndsTheRoundWithItsSummary)
{
    EXPECT_FALSE(Window().Summary().isVisibleTo(&Window()));
    PlayTo(100);
    Window().AButton().click();
    PlayTo(700); // the player's note at 500 went by unplayed
    ProcessEventsFor(50);
    ASSERT_EQ(form->Practice().Rules().Score().Missed, 1);
    Window().BButton().click(); // heard at B already, the song goes back to A at once
    EXPECT_EQ(form->Transport().CurrentTime(), 100);
    EXPECT_TRUE(Window().Summary().isVisibleTo(&Window()));
    EXPECT_EQ(Window().Summary().text(), "Letzte Runde: Richtig 0 · Falsch 0 · Verpasst 1");
    EXPECT_EQ(form->Practice().Rules().Score().Missed, 0);

    // The next round: the player plays the note this time, and the loop's end sums it up.
    RunTo(700 + 390); // song time 490
    ProcessEventsFor(50);
    Click(72);
    ASSERT_EQ(form->Practice().Rules().Score().Right, 1);
    ASSERT_TRUE(ProcessEventsUntil([&] {
        now += 10;
        return Window().Summary().text().startsWith("Letzte Runde: Richtig 1 · Falsch 0 · Verpasst 0");
    })) << Window().Summary().text().toStdString();
}

// On a device heard a while after it is sent, the end of a round is still heard once the
// loop has jumped: the round's notes are not missed in the next one before they come.
TEST_F(PracticeSongTest, TheNextRoundsNotesAreNotMissedWhileTheRoundBeforeIsStillHeard)
{
    devices.recording.HeardDelayNs = 100'000'000;
    PlayTo(200);
    Window().AButton().click();
    PlayTo(1000);
    Window().BButton().click(); // heard at 900: the loop holds the player's note at 500 alone
    ASSERT_TRUE(form->Transport().LoopRange());
    const TLoopRange loop = *form->Transport().LoopRange();
    ASSERT_LT(loop.AMs, 400);
    ASSERT_GT(loop.BMs, 800);
    // Played to B: the jump is sent, and the frames go on while the end is still heard.
    ASSERT_TRUE(ProcessEventsUntil([&] {
        now += 5;
        return form->Transport().CurrentTime() < 400 && form->Transport().HeardTime() >= 750;
    }));
    ProcessEventsFor(60);
    ASSERT_TRUE(ProcessEventsUntil([&] {
        now += 10;
        return form->Transport().HeardTime() < 300; // the next round is heard
    }));
    ASSERT_TRUE(ProcessEventsUntil([&] {
        now += 10;
        return form->Transport().HeardTime() >= 480;
    }));
    Click(72);
    EXPECT_EQ(form->Practice().Rules().Score().Right, 1);
    EXPECT_EQ(form->Practice().Rules().Score().Missed, 0);
}

// A song practised before comes back as it was left: its parts and "Warten"; another
// song, never practised, starts with none checked.
TEST_F(PracticeSongTest, ASongPractisedBeforeComesBackWithItsChoice)
{
    Window().WaitBox().click();
    const TempFile other(TestSong(100000));
    Load(other.Path());
    ASSERT_EQ(Window().PartCount(), 1);
    EXPECT_FALSE(Window().PartBox(0).isChecked());
    EXPECT_FALSE(Window().WaitBox().isChecked());
    EXPECT_FALSE(form->Transport().PartMuted(1, 0));

    Load(song.Path());
    ASSERT_EQ(Window().PartCount(), 2);
    EXPECT_TRUE(Window().PartBox(0).isChecked());
    EXPECT_FALSE(Window().PartBox(1).isChecked());
    EXPECT_TRUE(Window().WaitBox().isChecked());
    EXPECT_TRUE(form->Transport().PartMuted(1, 0));
    EXPECT_TRUE(form->Practice().Rules().Played(0));
    EXPECT_TRUE(form->Practice().Rules().Waiting());
}

// A mark is where the song is heard: on the built-in synthesizer a while behind what has
// been sent, on a system MIDI port (no delay known) where it was sent.
TEST_F(PracticeWindowTest, MarksAreSetWhereTheSongIsHeard)
{
    const struct {
        std::int64_t heardDelayNs;
        int markMs;
    } cases[] {{0, 900}, {200'000'000, 700}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heardDelayNs);
        devices.recording.HeardDelayNs = c.heardDelayNs;
        const TempFile song(TestSong(100000));
        Load(song.Path());
        form->Practice().Open();
        PlayTo(100);
        form->Practice().Window().AButton().click();
        PlayTo(900);
        form->Practice().Window().BButton().click();
        ASSERT_TRUE(form->Transport().LoopRange());
        EXPECT_EQ(form->Transport().LoopRange()->BMs, c.markMs);
        form->Practice().Window().LoopButton().click();
    }
}

// However many parts a song has, each is a box, and the notes keep their room above the keys.
TEST_F(PracticeWindowTest, NoneOneOrSixtyFourPartsLeaveTheNotesTheirRoom)
{
    const auto song = [](int tracks, int channels) {
        std::vector<smf::Bytes> chunks;
        for (int track = 0; track < tracks; ++track) {
            TrackWriter writer;
            for (int channel = 0; channel < channels; ++channel) {
                const auto status = static_cast<std::uint8_t>(0x90 | channel);
                writer.Short(0, status, 60, 100).Short(100, status, 60, 0);
            }
            chunks.push_back(writer.End(100).Chunk());
        }
        smf::Bytes bytes = smf::Header(1, static_cast<std::uint16_t>(std::max(tracks, 1)), 600);
        if (tracks == 0)
            chunks.push_back(TrackWriter().Tempo(0, 600000).End(100).Chunk());
        for (const smf::Bytes& chunk : chunks)
            bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        return bytes;
    };
    const struct {
        int tracks, channels, parts;
    } cases[] {{0, 0, 0}, {1, 1, 1}, {4, 16, 64}};
    form->Practice().Open();
    TPracticeWindow& window = form->Practice().Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parts);
        const TempFile file(song(c.tracks, c.channels));
        Load(file.Path());
        ASSERT_EQ(window.PartCount(), c.parts);
        ASSERT_TRUE(ProcessEventsUntil([&] { return window.FallingNotes().height() > window.height() / 2; }))
            << window.FallingNotes().height() << " of " << window.height();
        EXPECT_EQ(window.Keyboard().Range().Lowest, 36);
        EXPECT_EQ(window.Keyboard().Range().Highest, 96);
    }
}
