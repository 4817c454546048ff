#include "MainWindowFixture.h"

#include <QGuiApplication>
#include <QLabel>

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
    EXPECT_EQ(form->OpenDialog1().nameFilters(), QStringList {"Midi-Datei (*.mid)"});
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
    form->StopButton().click();
    EXPECT_FALSE(form->Player().Playing());
    EXPECT_FALSE(Visible(form->StopButton()));
    EXPECT_TRUE(Visible(form->Button1()));
    EXPECT_TRUE(KeyDown(60)); // the lit keys stay lit
    EXPECT_EQ(devices.recording.Closes, 2); // the load and the stop reopened the device

    now = start = 9000;
    form->Button1().click();
    EXPECT_TRUE(form->Player().Playing());
    EXPECT_TRUE(Visible(form->StopButton()));
    EXPECT_FALSE(Visible(form->Button1()));
    EXPECT_EQ(form->Player().CurrentTime(), 0);
    EXPECT_EQ(devices.recording.Closes, 2);
}

TEST_F(MainWindowTest, ABrokenFileShowsItsMessageAndTheWindowGoesOn)
{
    const TempFile broken(smf::Bytes {'R', 'I', 'F', 'F', 0, 0, 0, 4, 'M', 'I', 'D', 'I'});
    Load(broken.Path());
    EXPECT_EQ(shown, (std::vector<std::string> {"Invalid midi format!"}));
    EXPECT_FALSE(form->Player().Playing());
    EXPECT_FALSE(Visible(form->StopButton()));

    const TempFile song(TestSong(100000));
    Load(song.Path());
    PlayTo(20);
    EXPECT_TRUE(KeyDown(60));
}

TEST_F(MainWindowTest, TheEndOfTheSongStopsAndSilences)
{
    const TempFile song(TestSong(200));
    Load(song.Path());
    PlayTo(20);
    now = 1300;
    ASSERT_TRUE(ProcessEventsUntil([&] { return !form->Player().Playing(); }));
    EXPECT_TRUE(Visible(form->StopButton()));
    EXPECT_FALSE(Visible(form->Button1()));
    EXPECT_EQ(form->EdtTime().text(), "0:00:00.30"); // the tick's update follows the end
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
