// The window at home on the desktop: drops, the output device menu, pause, seek, tempo,
// repeat and the remembered folder, used as a person uses them.

#include "MainWindowFixture.h"
#include "SoundServers.h"
#include "application/SoundExport.h"
#include "devices/FluidSynthDriver.h"

#include <filesystem>
#include <functional>
#include <fstream>

#include <QActionGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressDialog>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

namespace {

using DesktopTest = MainWindowTest;

// A song whose channel 0 plays a long note and changes program, volume and pitch bend at
// 1 s, then holds on to 20 s.
smf::Bytes ChangingSong()
{
    const smf::TrackWriter melody = smf::TrackWriter()
                                        .Short(0, 0xC0, 5)
                                        .Short(0, 0x90, 60, 100)
                                        .Short(1000, 0xC0, 40)
                                        .Short(0, 0xB0, 7, 90)
                                        .Short(0, 0xE0, 0, 80)
                                        .Short(0, 0x90, 64, 100)
                                        .End(19000);
    return smf::Join({smf::Header(0, 1, 600), melody.Chunk()});
}

// Drops the URLs on the window as a file manager does; gives whether it was taken.
bool Drop(QWidget& window, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(300, 60), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(300, 60), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    return drop.isAccepted();
}

TEST_F(DesktopTest, ADroppedSongPlaysAsIfChosenWithLaden)
{
    const TempFile song(TestSong(100000));
    start = now;
    ASSERT_TRUE(Drop(*form, {QUrl::fromLocalFile(QString::fromStdString(song.Path()))}));
    EXPECT_TRUE(form->Player().Playing());
    EXPECT_TRUE(Visible(form->StopButton()));
    PlayTo(20);
    EXPECT_TRUE(KeyDown(60));
}

TEST_F(DesktopTest, AnythingElseDroppedIsRefusedWithNoChange)
{
    const TempFile song(TestSong(100000));
    const TempFile text(smf::Bytes {'h', 'i'}, ".txt");
    const QUrl songUrl = QUrl::fromLocalFile(QString::fromStdString(song.Path()));
    for (const QList<QUrl>& urls : {QList<QUrl> {QUrl::fromLocalFile(QString::fromStdString(text.Path()))},
             QList<QUrl> {songUrl, QUrl::fromLocalFile(QString::fromStdString(text.Path()))},
             QList<QUrl> {QUrl("https://example.org/song.mid")}, QList<QUrl> {}})
        EXPECT_FALSE(Drop(*form, urls));
    EXPECT_FALSE(form->Player().Playing());
    EXPECT_TRUE(shown.empty());
}

TEST_F(DesktopTest, TheMenuListsEveryDeviceWithTheCurrentOneChecked)
{
    devices.recording.DeviceNames = {"Synth", "Port A", "Port B"};
    form = std::make_unique<TForm1>();
    const auto menu = form->MakeContextMenu();
    const QList<QAction*> actions = menu->actions();
    // three devices, a separator, the inputs, "Klang", "Kanäle…", "Als Audio speichern…", "Zuletzt geöffnet",
    // "Wiederholen", "Zufällig", "Liste…", "Üben…"
    ASSERT_EQ(actions.size(), 13);
    EXPECT_EQ(actions[0]->text(), "Synth");
    EXPECT_EQ(actions[2]->text(), "Port B");
    EXPECT_TRUE(actions[0]->isChecked());
    EXPECT_EQ(actions[4]->text(), "MIDI-Eingang");
    EXPECT_EQ(actions[5]->text(), "Klang");
    EXPECT_EQ(actions[6]->text(), "Kanäle…");
    EXPECT_EQ(actions[7]->text(), "Als Audio speichern…");
    EXPECT_FALSE(actions[7]->isEnabled()); // no song yet
    EXPECT_EQ(actions[8]->text(), "Zuletzt geöffnet");
    EXPECT_FALSE(actions[8]->isEnabled()); // no song yet
    EXPECT_EQ(actions[9]->text(), "Wiederholen");
    ASSERT_NE(actions[9]->menu(), nullptr);
    EXPECT_TRUE(actions[9]->menu()->actions().front()->isChecked()); // "Nichts"
    EXPECT_EQ(actions[10]->text(), "Zufällig");
    EXPECT_FALSE(actions[10]->isChecked());
    EXPECT_EQ(actions[11]->text(), "Liste…");
    EXPECT_EQ(actions[12]->text(), "Üben…");

    const int closes = devices.recording.Closes;
    actions[2]->trigger();
    EXPECT_EQ(form->Output().DeviceID(), 2);
    EXPECT_FALSE(form->Output().Closed());
    EXPECT_EQ(devices.recording.Closes, closes + 1); // the old device was closed, silencing it
    EXPECT_TRUE(form->MakeContextMenu()->actions()[2]->isChecked());

    // Remembered: the next start opens it again, by name.
    form = std::make_unique<TForm1>();
    EXPECT_EQ(form->Output().DeviceID(), 2);
    // Gone: device 0, without a word.
    devices.recording.DeviceNames = {"Synth", "Port A"};
    form = std::make_unique<TForm1>();
    EXPECT_EQ(form->Output().DeviceID(), 0);
    EXPECT_TRUE(shown.empty());
}

TEST_F(DesktopTest, ADeviceThatDoesNotOpenIsNamedWithTheCauseAndDeviceZeroPlays)
{
    devices.recording.DeviceNames = {"Synth", "Busy Port"};
    form = std::make_unique<TForm1>();
    devices.recording.OpenResult = devices::MMSYSERR_ALLOCATED;
    platform::RunGuarded([&] { form->SelectDevice(1); });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("Busy Port"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("in use by another program"), std::string::npos) << shown[0];
    EXPECT_EQ(form->Output().DeviceID(), 0);
}

// A device that will not open says so once, at start, and again only after it has opened
// in between; the window plays on silently.
TEST_F(DesktopTest, ADeviceThatFailsToOpenSaysSoOnce)
{
    devices.recording.OpenResult = devices::MMSYSERR_ALLOCATED;
    form = std::make_unique<TForm1>();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("Recorder could not be opened"), std::string::npos) << shown[0];
    const TempFile song(TestSong(100000));
    form->PlayFile(QString::fromStdString(song.Path()));
    form->StopButton().click();
    EXPECT_EQ(shown.size(), 1u);
    devices.recording.OpenResult = devices::MMSYSERR_NOERROR;
    form->StopButton().click(); // opens again
    devices.recording.OpenResult = devices::MMSYSERR_ALLOCATED;
    form->PlayFile(QString::fromStdString(song.Path()));
    EXPECT_EQ(shown.size(), 2u);
}

// Without a sound server device 0 does not open: a state, not a fault. Nothing asks to be
// answered, the title says so, a song plays silently, and "Anhalten", "Abspielen", "Laden"
// and a device choice each try the device again.
TEST_F(DesktopTest, WithoutASoundServerTheTitleSaysSoAndNothingAsks)
{
    devices.recording.OpenResult = devices::MIDIERR_NOAUDIO;
    form = std::make_unique<TForm1>();
    EXPECT_EQ(form->windowTitle(), "MIDI-Korvanel (kein Ton)");
    const TempFile song(TestSong(100000));
    const QString path = QString::fromStdString(song.Path());
    const std::vector<std::pair<const char*, std::function<void()>>> retries {
        {"Anhalten", [&] { form->StopButton().click(); }},
        {"Abspielen", [&] { form->Button1().click(); }},
        {"Laden", [&] { form->PlayFile(path); }},
        {"device choice", [&] { form->SelectDevice(0); }},
    };
    for (const auto& [name, retry] : retries) {
        devices.recording.OpenResult = devices::MIDIERR_NOAUDIO;
        form->PlayFile(path);
        EXPECT_TRUE(form->Player().Playing()) << name;
        EXPECT_TRUE(form->windowTitle().endsWith(" (kein Ton)")) << name;
        devices.recording.OpenResult = devices::MMSYSERR_NOERROR; // a server has started
        retry();
        EXPECT_FALSE(form->Output().Closed()) << name;
        EXPECT_FALSE(form->windowTitle().endsWith(" (kein Ton)")) << name;
    }

    // Open, and its server gone as a song starts: it plays silently, and nothing asks.
    devices.recording.State = devices::MIDIERR_NOAUDIO;
    devices.recording.Sounding = false;
    form->PlayFile(path);
    EXPECT_TRUE(ProcessEventsUntil([&] { return form->Player().Playing(); }));
    EXPECT_TRUE(shown.empty()) << shown.front();
}

// A device given for one run (--device) is not remembered; a choice in the menu is.
TEST_F(DesktopTest, OnlyTheMenusChoiceOfDeviceIsRemembered)
{
    devices.recording.DeviceNames = {"Synth", "Port A"};
    form = std::make_unique<TForm1>();
    form->SelectDevice(1);
    EXPECT_EQ(form->Output().DeviceID(), 1);
    form = std::make_unique<TForm1>();
    EXPECT_EQ(form->Output().DeviceID(), 0);
    form->MakeContextMenu()->actions()[1]->trigger();
    form = std::make_unique<TForm1>();
    EXPECT_EQ(form->Output().DeviceID(), 1);
}

// Ctrl+S asks where, starting at the song with its name, and writes the song as sound
// while the window plays on; the progress can cancel a write, which leaves nothing.
TEST_F(DesktopTest, CtrlSSavesTheSongAsSoundWhileItPlays)
{
    const std::string folder = MakeTempFolder("korvanel-save");
    const std::string songFile = folder + "/Lied.mid";
    std::ofstream(songFile, std::ios::binary) << std::string(reinterpret_cast<const char*>(TestSong(4000).data()), TestSong(4000).size());
    Load(songFile);
    PlayTo(20);
    QString proposed, startFolder;
    QTimer::singleShot(0, [&] {
        QFileDialog& dialog = form->SoundExport().SaveDialog();
        startFolder = dialog.directory().absolutePath();
        proposed = dialog.findChild<QLineEdit*>("fileNameEdit")->text();
        dialog.findChild<QLineEdit*>("fileNameEdit")->setText("Lied.flac");
        static_cast<QDialog&>(dialog).accept();
    });
    QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(startFolder, QString::fromStdString(folder));
    EXPECT_EQ(proposed, "Lied.wav");
    EXPECT_TRUE(form->Player().Playing());
    ASSERT_TRUE(ProcessEventsUntil([&] { return !form->SoundExport().Busy(); }));
    EXPECT_GT(std::filesystem::file_size(folder + "/Lied.flac"), 1000u);
    EXPECT_TRUE(shown.empty());

    const TempFile longSong(TestSong(3'000'000)); // fifty minutes
    form->SoundExport().SaveTo(QString::fromStdString(longSong.Path()), QString::fromStdString(folder + "/Lang.wav"), {});
    ASSERT_TRUE(ProcessEventsUntil([&] { return form->SoundExport().Progress().value() > 0; }));
    form->SoundExport().Progress().cancel();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !form->SoundExport().Busy(); }));
    EXPECT_FALSE(std::filesystem::exists(folder + "/Lang.wav"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2); // the song and its sound
    std::filesystem::remove_all(folder);
}

// Closing the window during a save asks first: cancel the save and close, finish it and
// then close, or stay.
TEST_F(DesktopTest, ClosingDuringASaveAsksWhetherToCancelIt)
{
    const struct {
        const char* answer;
        bool closedAtOnce;
        bool written;
        bool closedOnceDone;
    } cases[] {
        {"Abbrechen und schließen", true, false, true},
        {"Erst fertig speichern", false, true, true},
        {"Nicht schließen", false, true, false},
    };
    const std::string folder = MakeTempFolder("korvanel-close");
    const std::string songFile = folder + "/Lied.mid";
    const smf::Bytes song = TestSong(120'000); // two minutes
    std::ofstream(songFile, std::ios::binary).write(reinterpret_cast<const char*>(song.data()), static_cast<std::streamsize>(song.size()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        const std::string target = folder + "/Lied.wav";
        std::filesystem::remove(target);
        form->SoundExport().SaveTo(QString::fromStdString(songFile), QString::fromStdString(target), {});
        QString asked;
        QTimer::singleShot(0, [&] {
            auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!question)
                return;
            asked = question->text();
            for (QAbstractButton* button : question->buttons())
                if (button->text() == c.answer)
                    button->click();
        });
        form->close();
        EXPECT_EQ(asked, "Das Speichern ist noch nicht fertig. Abbrechen und schließen?");
        EXPECT_EQ(form->isVisible(), !c.closedAtOnce);
        EXPECT_EQ(form->SoundExport().Progress().isVisible(), !c.closedAtOnce);
        // Two minutes of sound take a while under the sanitizers.
        ASSERT_TRUE(ProcessEventsUntil([&] { return !form->SoundExport().Busy(); }, std::chrono::minutes(1)));
        EXPECT_EQ(form->isVisible(), !c.closedOnceDone);
        EXPECT_FALSE(form->SoundExport().Progress().isVisible());
        EXPECT_EQ(std::filesystem::exists(target), c.written);
        if (c.written) {
            EXPECT_GT(std::filesystem::file_size(target), 120 * 44100 * 4u);
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), c.written ? 2 : 1);
    }
    EXPECT_TRUE(shown.empty());
    std::filesystem::remove_all(folder);
}

TEST_F(DesktopTest, SpacePausesAndResumesWhereItPaused)
{
    const TempFile song(TestSong(100000));
    Load(song.Path());
    PlayTo(20);
    ASSERT_TRUE(KeyDown(60));
    const std::size_t sentBefore = Sent().size();
    QTest::keyClick(form.get(), Qt::Key_Space);
    EXPECT_TRUE(form->Transport().Paused());
    EXPECT_FALSE(form->Player().Playing());
    EXPECT_FALSE(KeyDown(60));
    const std::vector<std::uint32_t> sent = Sent();
    EXPECT_NE(std::find(sent.begin() + long(sentBefore), sent.end(), 0x7BB0u), sent.end()); // all notes off
    EXPECT_EQ(form->EdtTime().text(), "0:00:00.02");

    now += 5000; // the pause lasts; the song does not move
    ProcessEventsFor(30);
    EXPECT_EQ(form->EdtTime().text(), "0:00:00.02");
    QTest::keyClick(form.get(), Qt::Key_Space);
    EXPECT_FALSE(form->Transport().Paused());
    EXPECT_TRUE(form->Player().Playing());
    start = now - 20; // play time goes on from 20 ms
    PlayTo(60);
    EXPECT_EQ(Sent().back(), 0x003C80u); // the note-off at 50 ms came after the pause
}

TEST_F(DesktopTest, ArrowsSeekFiveSecondsAndSetTheChannelsAsTheSongHasThem)
{
    const TempFile song(ChangingSong());
    Load(song.Path());
    PlayTo(10);
    QTest::keyClick(form.get(), Qt::Key_Right);
    EXPECT_EQ(form->Player().CurrentTime(), 5010);
    const std::vector<std::uint32_t> sent = Sent();
    // What was set at 1 s and passed over arrives, in force: program, volume, pitch bend.
    const std::vector<std::uint32_t> tail(sent.end() - 3, sent.end());
    EXPECT_EQ(tail, (std::vector<std::uint32_t> {0x0028C0, 0x5A07B0, 0x5000E0}));
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 0x644090u), 0); // the note passed over is not played

    QTest::keyClick(form.get(), Qt::Key_Left);
    QTest::keyClick(form.get(), Qt::Key_Left);
    EXPECT_EQ(form->Player().CurrentTime(), 0);
    EXPECT_TRUE(form->Player().Playing());
}

TEST_F(DesktopTest, PlusAndMinusChangeTheTempoWithinItsLimits)
{
    const TempFile song(TestSong(100000));
    Load(song.Path());
    QTest::keyClick(form.get(), Qt::Key_Plus);
    EXPECT_EQ(form->Transport().TempoPercent(), 110);
    const QString name = QFileInfo(QString::fromStdString(song.Path())).fileName();
    EXPECT_EQ(form->windowTitle(), "MIDI-Korvanel – " + name + " (Tempo 110 %)");
    now += 100; // 100 ms on the clock are 110 ms of song time
    ASSERT_TRUE(ProcessEventsUntil([&] { return form->Player().CurrentTime() == 110; }));

    for (int i = 0; i < 30; ++i)
        QTest::keyClick(form.get(), Qt::Key_Minus);
    EXPECT_EQ(form->Transport().TempoPercent(), 50);
    for (int i = 0; i < 30; ++i)
        QTest::keyClick(form.get(), Qt::Key_Plus);
    EXPECT_EQ(form->Transport().TempoPercent(), 200);

    Load(song.Path()); // a new song starts at its own tempo
    EXPECT_EQ(form->Transport().TempoPercent(), 100);
    EXPECT_EQ(form->windowTitle(), "MIDI-Korvanel – " + name);
}

// "Dieses Lied" in "Wiederholen".
QAction* RepeatSong(const QMenu& menu)
{
    for (const QAction* action : menu.actions())
        if (action->menu() && action->text() == "Wiederholen")
            return action->menu()->actions().at(1);
    ADD_FAILURE() << "no \"Wiederholen\"";
    return nullptr;
}

TEST_F(DesktopTest, WiederholenPlaysTheSongAgainAndIsRemembered)
{
    RepeatSong(*form->MakeContextMenu())->trigger();
    const TempFile song(TestSong(200));
    Load(song.Path());
    PlayTo(20);
    now = start + 1300;
    // The end came, and the song began again from the start.
    ASSERT_TRUE(ProcessEventsUntil([&] { return form->Player().Playing() && form->Player().CurrentTime() == 0; }));
    start = now;
    PlayTo(20);
    EXPECT_TRUE(KeyDown(60));

    form = std::make_unique<TForm1>();
    EXPECT_TRUE(RepeatSong(*form->MakeContextMenu())->isChecked());
}

TEST_F(DesktopTest, TheDialogStartsInTheFolderOfTheLastSong)
{
    const TempFile song(TestSong(100000));
    Load(song.Path());
    Load("");
    EXPECT_EQ(dialogFolder, QFileInfo(QString::fromStdString(song.Path())).absolutePath());
}

// A device whose audio has stopped (a suspended sink) says so in the title, and stops
// saying so once it is heard again.
TEST_F(DesktopTest, TheTitleSaysWhenTheDeviceCannotBeHeard)
{
    devices.recording.Sounding = false;
    EXPECT_TRUE(ProcessEventsUntil([&] { return form->windowTitle() == "MIDI-Korvanel (kein Ton)"; }));
    devices.recording.Sounding = true;
    EXPECT_TRUE(ProcessEventsUntil([&] { return form->windowTitle() == "MIDI-Korvanel"; }));
}

// The window on the real built-in synthesizer, as the program starts it, with what it shows
// in message boxes.
class RealSynthWindow : public testing::Test {
protected:
    void SetUp() override
    {
        QSettings("MIDI-Korvanel", "MIDI-Korvanel").clear();
        platform::SetExceptionDisplay([this](const std::string& message) { shown.push_back(message); });
    }
    void TearDown() override { platform::SetExceptionDisplay(nullptr); }

    DriverTableGuard drivers {std::vector<devices::TMidiOutDriverEntry> {{"Built-in synthesizer", devices::CreateFluidSynthDriver}}};
    std::vector<std::string> shown;
};

// With no sound server at all: nothing asks to be answered, and the title says so.
TEST_F(RealSynthWindow, WithoutASoundServerItSaysSoAndAsksNothing)
{
    if (std::filesystem::exists("/dev/snd"))
        GTEST_SKIP() << "this machine has sound hardware";
    setenv("PULSE_SERVER", "unix:/nonexistent/korvanel", 1);
    unsetenv("JACK_DEFAULT_SERVER");
    const TForm1 form;
    unsetenv("PULSE_SERVER");
    EXPECT_EQ(form.windowTitle(), "MIDI-Korvanel (kein Ton)");
    EXPECT_TRUE(shown.empty()) << shown.front();
}

// A PulseAudio server held still takes the connection and answers nothing, nor does ALSA's
// default device on it: the window shows at once all the same and says that nothing is
// heard, and it closes at once.
TEST_F(RealSynthWindow, AHungSoundServerHoldsUpNeitherItNorItsEnd)
{
    PulseServer pulse;
    ASSERT_TRUE(pulse.Ready());
    ASSERT_TRUE(pulse.HoldStill(true));
    const auto begun = std::chrono::steady_clock::now();
    auto form = std::make_unique<TForm1>();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(1500));
    EXPECT_TRUE(ProcessEventsUntil([&] { return form->windowTitle() == "MIDI-Korvanel (kein Ton)"; }));
    const auto closing = std::chrono::steady_clock::now();
    form->close();
    form.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::milliseconds(500));
    EXPECT_TRUE(shown.empty()) << shown.front();
}

} // namespace
