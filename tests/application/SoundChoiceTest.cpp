// The "Klang" submenu on the real built-in synthesizer, playing on a PulseAudio server the
// test starts: the SoundFonts found, the one in use, a switch, a file that is none, and
// the reverb and chorus.

#include "MainWindowFixture.h"
#include "SoundServers.h"
#include "application/FileMessages.h"
#include "application/SoundChoice.h"
#include "application/SoundDialog.h"
#include "devices/FluidSynthDriver.h"

#include <QCheckBox>
#include <QMenu>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>

#include <fstream>

namespace {

const QString TimGM = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const QString FluidR3 = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

QMenu* SoundMenu(QMenu& menu)
{
    for (QAction* action : menu.actions())
        if (action->menu() && action->text() == "Klang")
            return action->menu();
    return nullptr;
}

QAction* Entry(QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

QString Canonical(const std::string& path)
{
    return QFileInfo(QString::fromStdString(path)).canonicalFilePath();
}

class SoundChoiceTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pulse.Ready());
        QSettings("MIDI-Korvanel", "MIDI-Korvanel").clear();
        platform::SetExceptionDisplay([this](const std::string& message) { shown.push_back(message); });
        // The desktop's data folders: Debian's two General MIDI SoundFonts, and one that
        // begins as a SoundFont does but is none.
        ASSERT_TRUE(QDir().mkpath(fonts()));
        QFile::link(TimGM, fonts() + "/TimGM6mb.sf2");
        QFile::link(FluidR3, fonts() + "/FluidR3_GM.sf2");
        const char start[] = "RIFF\x10\0\0\0sfbkLIST and nothing more";
        std::ofstream(broken().toStdString(), std::ios::binary).write(start, sizeof start - 1);
        setenv("XDG_DATA_DIRS", data.path().toLocal8Bit().constData(), 1);
        setenv("XDG_DATA_HOME", (data.path() + "/home").toLocal8Bit().constData(), 1);
        devices::SetSoundFontFile(TimGM.toStdString());
        form = std::make_unique<TForm1>();
        form->show();
        ASSERT_TRUE(ProcessEventsUntil([this] { return form->Output().Ready(); }, std::chrono::seconds(5)));
    }
    void TearDown() override
    {
        form.reset();
        devices::SetSoundFontFile("");
        devices::SetSoundEffects({});
        unsetenv("XDG_DATA_DIRS");
        unsetenv("XDG_DATA_HOME");
        platform::SetExceptionDisplay(nullptr);
    }

    QString fonts() const { return data.path() + "/sounds/sf2"; }
    QString broken() const { return fonts() + "/Kaputt.sf2"; }

    // Chooses the entry of the "Klang" submenu, as a click does.
    void Choose(const QString& text)
    {
        const std::unique_ptr<QMenu> menu = form->MakeContextMenu();
        QMenu* sound = SoundMenu(*menu);
        ASSERT_NE(sound, nullptr);
        QAction* entry = Entry(*sound, text);
        ASSERT_NE(entry, nullptr) << text.toStdString();
        ASSERT_TRUE(entry->isEnabled());
        entry->trigger();
    }

    PulseServer pulse;
    DriverTableGuard drivers {std::vector<devices::TMidiOutDriverEntry> {
        {"Built-in synthesizer", devices::CreateFluidSynthDriver},
        {"Recorder", [this] { return std::make_unique<RecordingDriver>(recording); }}}};
    Recording recording;
    QTemporaryDir data;
    std::unique_ptr<TForm1> form;
    std::vector<std::string> shown;
};

TEST_F(SoundChoiceTest, ListsTheSoundFontsFoundAndChecksTheOneInUse)
{
    const std::unique_ptr<QMenu> menu = form->MakeContextMenu();
    QMenu* sound = SoundMenu(*menu);
    ASSERT_NE(sound, nullptr);
    QStringList texts;
    QStringList checked;
    for (const QAction* action : sound->actions()) {
        texts << action->text();
        if (action->isChecked())
            checked << action->text();
    }
    EXPECT_EQ(texts, (QStringList {"FluidR3_GM", "Kaputt", "TimGM6mb", "Andere…", "", "Nachhall und Chorus…"}));
    EXPECT_EQ(checked, QStringList {"TimGM6mb"});
}

// The new one loads while the window answers, then plays; it is remembered and checked.
TEST_F(SoundChoiceTest, AChosenSoundFontPlaysOnceLoadedAndIsRemembered)
{
    Choose("FluidR3_GM");
    EXPECT_TRUE(form->SoundChoice().Loading());
    {
        const std::unique_ptr<QMenu> menu = form->MakeContextMenu();
        QMenu* sound = SoundMenu(*menu);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->actions().front()->text(), "FluidR3_GM wird geladen…");
        EXPECT_FALSE(Entry(*sound, "TimGM6mb")->isEnabled()) << "one load at a time";
    }
    ASSERT_TRUE(ProcessEventsUntil([this] { return !form->SoundChoice().Loading(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(shown.empty()) << shown.front();
    EXPECT_EQ(Canonical(devices::SoundFontFile()), FluidR3);
    EXPECT_EQ(QFileInfo(TPreferences().SoundFont()).canonicalFilePath(), FluidR3);
    const std::unique_ptr<QMenu> menu = form->MakeContextMenu();
    EXPECT_TRUE(Entry(*SoundMenu(*menu), "FluidR3_GM")->isChecked());
    EXPECT_FALSE(Entry(*SoundMenu(*menu), "TimGM6mb")->isChecked());
}

// What is no SoundFont is said, naming the file, at once where its start tells and once the
// synthesizer has tried where it does not; the one before plays on and nothing is remembered.
TEST_F(SoundChoiceTest, AFileThatIsNoSoundFontIsSaidAndTheOneBeforeStays)
{
    const QString song = data.path() + "/song.sf2";
    std::ofstream(song.toStdString()) << "MThd";
    EXPECT_THROW(form->SoundChoice().Choose(song), std::runtime_error);
    Choose("Kaputt");
    ASSERT_TRUE(ProcessEventsUntil([this] { return !form->SoundChoice().Loading(); }, std::chrono::seconds(10)));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind(RefusedSoundFontText(broken(), "").section(" (", 0, 0).toStdString(), 0), 0u) << shown[0];
    EXPECT_EQ(Canonical(devices::SoundFontFile()), TimGM);
    EXPECT_TRUE(TPreferences().SoundFont().isEmpty());
    EXPECT_TRUE(form->Output().Ready());
}

TEST_F(SoundChoiceTest, OnAnotherDeviceTheEntriesAreOffAndSaySo)
{
    form->SelectDevice(1);
    const std::unique_ptr<QMenu> menu = form->MakeContextMenu();
    QMenu* sound = SoundMenu(*menu);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->actions().front()->text(), "Nur für den eingebauten Synthesizer");
    for (const QAction* action : sound->actions())
        EXPECT_TRUE(action->isSeparator() || !action->isEnabled()) << action->text().toStdString();
}

// Each change in the dialog plays at once, is what a song saved as sound gets, and is
// remembered for the next start.
TEST_F(SoundChoiceTest, TheReverbAndChorusSetAreUsedAndRemembered)
{
    TSoundDialog& dialog = form->SoundChoice().Dialog();
    dialog.ReverbLevelSlider().setValue(30);
    dialog.RoomSizeSlider().setValue(70);
    dialog.ChorusBox().setChecked(false);
    const devices::TSoundEffects expected {.Reverb = true, .ReverbLevel = 0.3, .RoomSize = 0.7, .Chorus = false, .ChorusLevel = 2.0};
    EXPECT_EQ(TMidiOutput::SynthEffects(), expected);
    EXPECT_FALSE(dialog.ChorusLevelSlider().isEnabled());
    EXPECT_EQ(TPreferences().Effects(), expected);
    devices::SetSoundEffects({});
    UseRememberedSound("");
    EXPECT_EQ(devices::SoundEffects(), expected);
}

// A SoundFont remembered is used at the next start where it still is one, unless the command
// line gives another.
TEST_F(SoundChoiceTest, TheSoundFontRememberedIsUsedWhereNothingElseIsGiven)
{
    const struct {
        QString remembered;
        std::string commandLine;
        QString used;
    } cases[] {
        {FluidR3, "", FluidR3},
        {FluidR3, TimGM.toStdString(), TimGM},
        {data.path() + "/gone.sf2", "", TimGM},
    };
    for (const auto& c : cases) {
        devices::SetSoundFontFile(TimGM.toStdString());
        TPreferences().SetSoundFont(c.remembered);
        UseRememberedSound(c.commandLine);
        EXPECT_EQ(Canonical(devices::SoundFontFile()), c.used) << c.remembered.toStdString();
    }
}

} // namespace
