#include "MainWindowFixture.h"

#include "application/ChannelsWindow.h"
#include "application/PositionBar.h"
#include "application/SoundExport.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMenu>

#include <filesystem>
#include <functional>

using smf::TrackWriter;

namespace {

TEST_F(MainWindowTest, StartsWithTheTimeAtZeroAndOnlyLaden)
{
    EXPECT_EQ(form->windowTitle(), "MIDI-Korvanel");
    EXPECT_EQ(form->size(), QSize(722, 180));
    EXPECT_EQ(form->EdtTime().text(), "0:00:00.000");
    EXPECT_TRUE(Visible(form->LadenButton()));
    EXPECT_FALSE(Visible(form->StopButton()));
    EXPECT_FALSE(Visible(form->Button1()));
    EXPECT_EQ(form->LadenButton().text(), "Laden");
    EXPECT_EQ(form->Keyboard().KeyCount(), 60);
    EXPECT_EQ(form->Keyboard().geometry(), QRect(0, 0, 724, 145));
    EXPECT_EQ(form->Output().DeviceID(), 0);
    EXPECT_FALSE(form->Output().Closed());
    EXPECT_EQ(form->OpenDialog1().nameFilters(), QStringList {"Midi-Datei (*.mid *.midi *.kar *.rmi)"});
    EXPECT_EQ(form->OpenDialog1().defaultSuffix(), "mid");
}

TEST_F(MainWindowTest, LoadingPlaysTheSongOnTheDeviceAndTheKeys)
{
    const TempFile song(TestSong(100000));
    Load(song.Path());
    EXPECT_TRUE(Visible(form->StopButton()));
    EXPECT_FALSE(Visible(form->Button1()));
    EXPECT_EQ(dialogFolder, QCoreApplication::applicationDirPath() + "/Musikdaten");
    // The start puts what the song sets in its reset state: here the volume.
    EXPECT_EQ(Sent().back(), 0x6407B0u);
    const std::size_t atStart = Sent().size();

    PlayTo(20);
    EXPECT_TRUE(KeyDown(60));
    const std::vector<std::uint32_t> sent = Sent();
    EXPECT_EQ(std::vector<std::uint32_t>(sent.begin() + long(atStart), sent.end()),
        (std::vector<std::uint32_t> {0x6407B0, 0x643C90})); // no sysex, no meta event
    PlayTo(60);
    EXPECT_FALSE(KeyDown(60));
    EXPECT_EQ(Sent().back(), 0x003C80u);

    PlayTo(61500);
    EXPECT_EQ(form->EdtTime().text(), "0:01:01.50");
}

// Where the device sounds each message a while after its moment, the song's keys light and
// the time shows when the notes are heard; a clicked key answers at once.
TEST_F(MainWindowTest, KeysLightWhenTheirNotesAreHeard)
{
    devices.recording.HeardDelayNs = 300'000'000;
    const TempFile song(TestSong(100000));
    Load(song.Path());
    const auto sent = std::chrono::steady_clock::now();
    PlayTo(20); // the note at 0 ms goes out now
    EXPECT_FALSE(KeyDown(60));
    EXPECT_EQ(form->EdtTime().text(), "0:00:00.00");
    ASSERT_TRUE(ProcessEventsUntil([&] { return KeyDown(60); }));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(250));
    PlayTo(400);
    EXPECT_EQ(form->EdtTime().text(), "0:00:00.10");

    // A pause drops the keys that still wait to light.
    Load(song.Path());
    PlayTo(20);
    QTest::keyClick(form.get(), Qt::Key_Space);
    ProcessEventsFor(400);
    EXPECT_FALSE(KeyDown(60));
}

TEST_F(MainWindowTest, ClickedKeysSoundWithFullVelocity)
{
    const TPianoButton& key = *form->Keyboard().Key(24); // middle C
    const QPoint at = form->Keyboard().mapTo(form.get(), key.geometry().topLeft() + QPoint(10, 90));
    QTest::mousePress(form->windowHandle(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(form->windowHandle(), Qt::LeftButton, {}, at);
    // Live, ahead of whatever the song has queued.
    EXPECT_EQ(devices.recording.LiveMessages(), (std::vector<std::uint32_t> {0x7F3C90, 0x7F3C80}));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(MainWindowTest, CancellingTheDialogLeavesAPlayingSongAlone)
{
    const TempFile song(TestSong(100000));
    Load(song.Path());
    PlayTo(20);
    const std::size_t sent = Sent().size();
    Load("");
    EXPECT_TRUE(form->Player().Playing());
    EXPECT_TRUE(KeyDown(60));
    EXPECT_EQ(Sent().size(), sent);
    EXPECT_EQ(devices.recording.Opens, 2); // at start and at the load
}

TEST_F(MainWindowTest, ASecondLoadReleasesEveryKeyAndStartsAgain)
{
    const TempFile first(TestSong(100000, 60));
    const TempFile second(TestSong(100000, 62));
    Load(first.Path());
    PlayTo(20);
    ASSERT_TRUE(KeyDown(60));
    now = 5000;
    Load(second.Path());
    EXPECT_FALSE(KeyDown(60));
    EXPECT_EQ(form->Song().FileName(), second.Path());
    EXPECT_EQ(form->Player().CurrentTime(), 0);
    PlayTo(20);
    EXPECT_TRUE(KeyDown(62));
}

TEST_F(MainWindowTest, StopAndPlayFollowTheButtons)
{
    const TempFile song(TestSong(100000));
    Load(song.Path());
    PlayTo(20);
    const TPianoButton& g4 = *form->Keyboard().Key(67 - 36);
    const QPoint held = form->Keyboard().mapTo(form.get(), g4.geometry().topLeft() + QPoint(10, 90));
    QTest::mousePress(form->windowHandle(), Qt::LeftButton, {}, held);
    form->StopButton().click();
    EXPECT_FALSE(form->Player().Playing());
    EXPECT_FALSE(Visible(form->StopButton()));
    EXPECT_TRUE(Visible(form->Button1()));
    EXPECT_FALSE(KeyDown(60)); // the song's keys go up with its sound
    EXPECT_TRUE(KeyDown(67));  // a key held with the mouse stays down
    QTest::mouseRelease(form->windowHandle(), Qt::LeftButton, {}, held);
    EXPECT_EQ(devices.recording.Closes, 2); // the load and the stop reopened the device

    now = start = 9000;
    form->Button1().click();
    EXPECT_TRUE(form->Player().Playing());
    EXPECT_TRUE(Visible(form->StopButton()));
    EXPECT_FALSE(Visible(form->Button1()));
    EXPECT_EQ(form->Player().CurrentTime(), 0);
    EXPECT_EQ(devices.recording.Closes, 2);
}

// A refused file, chosen while a song plays, leaves the window as at the start: no song to
// play, pause, seek or save; the message names the file and says what to do.
TEST_F(MainWindowTest, ABrokenFileSaysWhatToDoAndLeavesNoSong)
{
    const smf::Bytes whole = TestSong(100000);
    const struct {
        smf::Bytes bytes;
        std::string said; // after the file's name
    } cases[] {
        {{'R', 'I', 'F', 'F', 0, 0, 0, 4, 'M', 'I', 'D', 'I'},
            "“ ist keine MIDI-Datei (Invalid midi format!). Wählen Sie eine Standard-MIDI-Datei (.mid)."},
        {smf::Bytes {'E', 'i', 'n', ' ', 'T', 'e', 'x', 't', '\n'},
            "“ ist keine MIDI-Datei (Invalid midi format!). Wählen Sie eine Standard-MIDI-Datei (.mid)."},
        {smf::Bytes(whole.begin(), whole.end() - 10), // the second track is cut short
            "“ ist unvollständig: die Datei endet, bevor ihre letzte Spur zu Ende ist (Read beyond end of file). "
            "Laden oder kopieren Sie sie noch einmal."},
    };
    const TempFile song(whole);
    for (const auto& c : cases) {
        const TempFile broken(c.bytes);
        const std::string name = std::filesystem::path(broken.Path()).filename().string();
        SCOPED_TRACE(c.said);
        Load(song.Path());
        PlayTo(20);
        shown.clear();
        Load(broken.Path());
        EXPECT_EQ(shown, (std::vector<std::string> {"„" + name + c.said}));
        EXPECT_EQ(form->windowTitle(), "MIDI-Korvanel");
        EXPECT_EQ(form->EdtTime().text(), "0:00:00.000");
        EXPECT_EQ(form->PositionBar().Text(), "0:00:00 / 0:00:00");
        EXPECT_FALSE(form->Player().Playing());
        EXPECT_FALSE(KeyDown(60));
        EXPECT_FALSE(Visible(form->StopButton()));
        EXPECT_FALSE(Visible(form->Button1()));
        for (int channel = 0; channel < TChannelsWindow::ChannelCount; ++channel)
            EXPECT_FALSE(form->ChannelsWindow().HasRow(channel)) << channel;

        // Nothing plays, whatever is pressed; nothing asks where to save.
        now += 1000;
        form->Button1().click(); // hidden, but its handler runs
        for (const QKeySequence& key : {QKeySequence(Qt::Key_Space), QKeySequence(Qt::Key_Right), QKeySequence(QKeySequence::Save)}) {
            bool asked = false;
            QTimer::singleShot(0, [&] {
                asked = form->SoundExport().SaveDialog().isVisible();
                form->SoundExport().SaveDialog().reject();
            });
            QTest::keySequence(form.get(), key);
            ProcessEventsFor(20);
            EXPECT_FALSE(asked) << key.toString().toStdString();
        }
        EXPECT_FALSE(form->Player().Playing());
        EXPECT_FALSE(Visible(form->Button1()));
        const auto menu = form->MakeContextMenu();
        for (QAction* action : menu->actions()) {
            if (action->text() == "Als Audio speichern…") {
                EXPECT_FALSE(action->isEnabled());
            }
        }
    }

    Load(song.Path());
    PlayTo(20);
    EXPECT_TRUE(KeyDown(60));
}

// A song that is not there names itself and its folder, as the command line gives it.
TEST_F(MainWindowTest, AMissingSongNamesItselfAndItsFolder)
{
    const std::string folder = std::filesystem::temp_directory_path().string();
    platform::RunGuarded([&] { form->PlayFile(QString::fromStdString(folder + "/Fehlt.mid")); });
    EXPECT_EQ(shown, (std::vector<std::string> {"„Fehlt.mid“ gibt es im Ordner „" + folder
        + "“ nicht (File not found). Prüfen Sie den Namen und den Ordner."}));
    EXPECT_EQ(form->windowTitle(), "MIDI-Korvanel");
    EXPECT_FALSE(Visible(form->Button1()));
}

TEST_F(MainWindowTest, TheEndOfTheSongStopsAndSilences)
{
    const TempFile song(TestSong(200));
    Load(song.Path());
    PlayTo(20);
    now = 1300;
    ASSERT_TRUE(ProcessEventsUntil([&] { return !form->Player().Playing(); }));
    EXPECT_FALSE(Visible(form->StopButton()));
    EXPECT_TRUE(Visible(form->Button1()));
    EXPECT_EQ(form->EdtTime().text(), "0:00:00.20"); // the song's length, not the tick's time past it
    // Sustain off first, so that a held pedal cannot keep a note; then all notes and all sound off.
    std::vector<std::uint32_t> silence;
    for (std::uint32_t channel = 0; channel < 16; ++channel)
        for (const std::uint32_t controller : {0x40u, 0x7Bu, 0x78u})
            silence.push_back(0xB0 | channel | controller << 8);
    const std::vector<std::uint32_t> sent = Sent();
    ASSERT_GE(sent.size(), silence.size());
    EXPECT_EQ(std::vector<std::uint32_t>(sent.end() - long(silence.size()), sent.end()), silence);

    // Playing again plays the whole song once more.
    now = start = 2000;
    form->Button1().click();
    PlayTo(20);
    EXPECT_TRUE(form->Player().Playing());
    EXPECT_TRUE(KeyDown(60));
}

// The end of a song is one place, whether the song ran there or a jump went past it: the
// time shows the song's length, "Abspielen" is offered, and a jump, Space or a click on the
// bar plays on from where it lands.
TEST_F(MainWindowTest, AtTheEndTheWindowStandsAtTheLengthAndPlaysOnFromThere)
{
    const TempFile song(TestSong(12000)); // 12 s
    TPositionBar& bar = form->PositionBar();
    const struct {
        const char* name;
        std::function<void()> act;
        int from;
    } ways[] {
        {"Left", [&] { QTest::keyClick(form.get(), Qt::Key_Left); }, 7000},
        {"Space", [&] { QTest::keyClick(form.get(), Qt::Key_Space); }, 0},
        {"a click on the bar", [&] { QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(bar.width() / 4, bar.height() / 2)); },
            12000 / 4},
    };
    for (const bool byItself : {true, false}) {
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(way.name) + (byItself ? " after the song ran to its end" : " after Right past the end"));
            Load(song.Path());
            PlayTo(11480);
            if (byItself) {
                now = start + 12500;
                ASSERT_TRUE(ProcessEventsUntil([&] { return !form->Player().Playing(); }));
            } else {
                QTest::keyClick(form.get(), Qt::Key_Right); // to 16.48 s
            }
            EXPECT_FALSE(form->Player().Playing());
            EXPECT_EQ(form->EdtTime().text(), "0:00:12.00");
            EXPECT_EQ(bar.Text(), "0:00:12 / 0:00:12");
            EXPECT_FALSE(Visible(form->StopButton()));
            EXPECT_TRUE(Visible(form->Button1()));

            // The server went while the song stood at its end: playing on opens the device again.
            devices.recording.State = devices::MIDIERR_NOAUDIO;
            const int opens = devices.recording.Opens;
            way.act();
            EXPECT_GT(devices.recording.Opens, opens);
            devices.recording.State = devices::MMSYSERR_NOERROR;
            EXPECT_TRUE(form->Player().Playing());
            EXPECT_NEAR(form->Player().CurrentTime(), way.from, 12000 / bar.width() + 1);
            EXPECT_TRUE(Visible(form->StopButton()));
            EXPECT_FALSE(Visible(form->Button1()));
        }
    }
}

// A song chosen while the synthesizer still loads its SoundFont starts once it sounds,
// under the busy cursor meanwhile; "Anhalten" gives up the wait.
TEST_F(MainWindowTest, ASongWaitsForTheDeviceToSound)
{
    devices.recording.State = devices::MIDIERR_STILLLOADING;
    const TempFile song(TestSong(100000));
    Load(song.Path());
    ProcessEventsFor(60);
    EXPECT_FALSE(form->Player().Playing());
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
    EXPECT_TRUE(Visible(form->StopButton()));

    devices.recording.State = devices::MMSYSERR_NOERROR;
    ASSERT_TRUE(ProcessEventsUntil([&] { return form->Player().Playing(); }));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    devices.recording.State = devices::MIDIERR_STILLLOADING;
    form->Button1().click(); // hidden, but its handler runs
    form->StopButton().click();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    ProcessEventsFor(60);
    EXPECT_FALSE(form->Player().Playing());
}

TEST_F(MainWindowTest, ADeviceThatWillNotSoundSaysWhyAndTheSongPlaysSilently)
{
    devices.recording.State = devices::MIDIERR_BADSOUNDFONT;
    const TempFile song(TestSong(100000));
    Load(song.Path());
    ASSERT_TRUE(ProcessEventsUntil([&] { return form->Player().Playing(); }));
    EXPECT_EQ(shown, (std::vector<std::string> {"The SoundFont of the built-in synthesizer could not be loaded."}));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Nothing to play: a file that failed before its first track, one with a header alone,
// and one whose tracks hold nothing but their ends.
TEST_F(MainWindowTest, ASongWithNothingToPlayEndsAtOnce)
{
    const std::vector<smf::Bytes> songs {
        {},
        smf::Header(1, 0, 96),
        smf::Join({smf::Header(1, 2, 96), TrackWriter().End(0).Chunk(), TrackWriter().End(0).Chunk()}),
    };
    for (const smf::Bytes& bytes : songs) {
        shown.clear();
        const TempFile file(bytes);
        Load(file.Path());
        if (form->Player().Playing()) // the end-of-track events come with the first tick
            PlayTo(10);
        EXPECT_FALSE(form->Player().Playing()) << bytes.size() << " bytes";
        now = start = now + 100;
        form->Button1().click();
        if (form->Player().Playing())
            PlayTo(10);
        EXPECT_FALSE(form->Player().Playing()) << bytes.size() << " bytes";
    }
}

TEST(MainWindowWithoutDevice, ShowsWhyAndWorksSilently)
{
    RecordingDevices devices;
    devices.recording.DeviceNames.clear();
    std::vector<std::string> shown;
    platform::SetExceptionDisplay([&](const std::string& message) { shown.push_back(message); });
    TForm1 form;
    EXPECT_EQ(shown, (std::vector<std::string> {"Invalid device ID"}));
    EXPECT_FALSE(form.HasOutput());
    EXPECT_EQ(form.EdtTime().text(), "0:00:00.000");
    EXPECT_EQ(form.Keyboard().geometry(), QRect(0, 0, 724, 145));

    // A clicked key and a song's events go nowhere and break nothing.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const TPianoButton& key = *form.Keyboard().Key(24);
    const QPoint at = form.Keyboard().mapTo(&form, key.geometry().topLeft() + QPoint(10, 90));
    QTest::mousePress(form.windowHandle(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(form.windowHandle(), Qt::LeftButton, {}, at);
    form.StopButton().click();
    EXPECT_EQ(shown.size(), 1u);
    platform::SetExceptionDisplay(nullptr);
}

} // namespace
