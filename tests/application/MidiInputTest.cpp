// Playing along on a MIDI keyboard: a virtual port on a real JACK server stands for it,
// written to by the test; the window lights its keys and sends its notes on at once.

#include "MainWindowFixture.h"
#include "SoundServers.h"

#include "application/PracticeSession.h"
#include "application/PracticeWindow.h"

#include "devices/MidiInput.h"
#include "devices/RtMidiDriver.h"

#include <rtmidi/RtMidi.h>

#include <QCheckBox>
#include <QLabel>
#include <QMenu>

#include <optional>

namespace {

class MidiInputTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(jack.Ready());
        keyboardPort.openVirtualPort("Tasten");
        ASSERT_TRUE(WaitFor([] { return !PortName().isEmpty(); }));
        MainWindowTest::SetUp();
    }

    // The virtual keyboard's name as the input menu lists it.
    static QString PortName()
    {
        for (const std::string& name : devices::MidiInputNames())
            if (name.find("Tasten") != std::string::npos)
                return QString::fromStdString(name);
        return {};
    }

    void Play(std::uint8_t status, std::uint8_t note, std::uint8_t velocity)
    {
        const std::vector<unsigned char> message {status, note, velocity};
        keyboardPort.sendMessage(&message);
    }

    // Chooses the keyboard, and waits until what it plays arrives: the server joins the two
    // ports at one of its next cycles, and what is played before that is lost.
    bool SelectKeyboard()
    {
        form->SelectInput(PortName());
        return WaitFor([&] {
            Play(0x8F, 0, 0); // ends a note that is not playing
            return Heard(0x00008F);
        });
    }

    // The keyboard chosen, a song of two hands in the practice window, the right hand the
    // player's and "Warten" on.
    void PractiseTheRightHand()
    {
        ASSERT_TRUE(SelectKeyboard());
        practised.emplace(TwoHands());
        Load(practised->Path());
        form->Practice().Open();
        form->Practice().Window().PartBox(0).click();
        form->Practice().Window().WaitBox().click();
    }

    // The window notices that the port has gone and closes it.
    bool InputClosed()
    {
        return WaitFor([&] {
            QCoreApplication::processEvents();
            return form->InputName().isEmpty();
        });
    }

    // The message has reached the device, or does within a few seconds.
    bool Heard(std::uint32_t message)
    {
        const std::vector<std::uint32_t> live = devices.recording.LiveMessages();
        return std::find(live.begin(), live.end(), message) != live.end();
    }
    bool Thru(std::uint32_t message)
    {
        return WaitFor([&] { return Heard(message); });
    }

    JackServer jack;
    RtMidiOut keyboardPort {RtMidi::UNIX_JACK, "Test-Keyboard"};
    std::optional<TempFile> practised; // the song PractiseTheRightHand loads
};

TEST_F(MidiInputTest, KeysLightAndNotesSoundAtOnceOnAnyChannel)
{
    const auto menu = form->MakeContextMenu();
    QMenu* inputs = menu->findChild<QMenu*>();
    ASSERT_TRUE(inputs);
    EXPECT_EQ(inputs->title(), "MIDI-Eingang");
    ASSERT_GE(inputs->actions().size(), 2);
    EXPECT_EQ(inputs->actions()[0]->text(), "Kein Eingang");
    EXPECT_TRUE(inputs->actions()[0]->isChecked());

    ASSERT_TRUE(SelectKeyboard());
    Play(0x93, 64, 90); // channel 4
    ASSERT_TRUE(ProcessEventsUntil([&] { return KeyDown(64); }));
    EXPECT_TRUE(Thru(0x5A4093));
    EXPECT_TRUE(form->InputSign().isVisibleTo(form.get()));
    Play(0x93, 64, 0); // a note-on without velocity ends the note
    ASSERT_TRUE(ProcessEventsUntil([&] { return !KeyDown(64); }));
    Play(0xE3, 0, 80); // the bend goes through; nothing lights
    EXPECT_TRUE(Thru(0x5000E3));
    Play(0x90, 20, 100); // below the keyboard: it sounds, nothing lights
    EXPECT_TRUE(Thru(0x641490));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !form->InputSign().isVisibleTo(form.get()); }));

    // Remembered by name for the next start.
    form = std::make_unique<TForm1>();
    EXPECT_EQ(form->InputName(), PortName());
}

TEST_F(MidiInputTest, AKeyHeldByTheSongAndThePlayerStaysDownUntilBothLetGo)
{
    ASSERT_TRUE(SelectKeyboard());
    const TempFile song(TestSong(100000));
    Load(song.Path());
    PlayTo(20); // the song holds 60 until 50 ms
    ASSERT_TRUE(KeyDown(60));
    Play(0x90, 60, 100);
    Play(0x90, 67, 100);
    ASSERT_TRUE(Thru(0x644390));
    ASSERT_TRUE(ProcessEventsUntil([&] { return KeyDown(67); }));
    PlayTo(60);
    EXPECT_TRUE(KeyDown(60)); // the player still holds it
    Play(0x80, 60, 0);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !KeyDown(60); }));
    Load(song.Path()); // a new song ends the song's notes, not the player's
    EXPECT_TRUE(KeyDown(67));
    PlayTo(20);
    ASSERT_TRUE(KeyDown(60));
    form->StopButton().click(); // and so does "Anhalten"
    EXPECT_FALSE(KeyDown(60));
    EXPECT_TRUE(KeyDown(67));
}

// Unplugged with a key and the pedal down: the note is ended for it, not left sounding.
TEST_F(MidiInputTest, APortThatGoesAwayClosesQuietlyAndTheMenuSaysSo)
{
    ASSERT_TRUE(SelectKeyboard());
    const QString name = PortName();
    Play(0xB2, 64, 127);
    Play(0x92, 62, 100);
    ASSERT_TRUE(ProcessEventsUntil([&] { return KeyDown(62); }));
    keyboardPort.closePort();
    ASSERT_TRUE(InputClosed());
    EXPECT_FALSE(KeyDown(62));
    EXPECT_TRUE(Thru(0x003E82));
    EXPECT_TRUE(Thru(0x0040B2));
    EXPECT_TRUE(shown.empty());
    const auto menu = form->MakeContextMenu();
    const QList<QAction*> entries = menu->findChild<QMenu*>()->actions();
    EXPECT_EQ(entries.last()->text(), name + " (getrennt)");
    EXPECT_TRUE(entries[0]->isChecked());

    // Plugged in again later, it plays again.
    keyboardPort.openVirtualPort("Tasten");
    EXPECT_TRUE(ProcessEventsUntil([&] { return form->InputName() == name; }));
}

// Unplugged and plugged in again at once, with a key down: the note is ended for it, the
// key goes up, and what the port plays then arrives.
TEST_F(MidiInputTest, APortThatComesBackAtOnceEndsWhatItHeldAndPlaysAgain)
{
    ASSERT_TRUE(SelectKeyboard());
    const QString name = PortName();
    Play(0x92, 62, 100);
    ASSERT_TRUE(ProcessEventsUntil([&] { return KeyDown(62); }));
    keyboardPort.closePort();
    keyboardPort.openVirtualPort("Tasten");
    ASSERT_EQ(PortName(), name);
    EXPECT_TRUE(Thru(0x003E82));
    EXPECT_TRUE(ProcessEventsUntil([&] { return !KeyDown(62); }));
    ASSERT_TRUE(WaitFor([&] {
        Play(0x92, 64, 100);
        return Heard(0x644092);
    }));
    EXPECT_TRUE(ProcessEventsUntil([&] { return KeyDown(64); }));
    EXPECT_EQ(form->InputName(), name);
    EXPECT_TRUE(shown.empty());
}

// The menus read the ports as they open, and leave out the program's own: chosen, one of
// them would make a loop.
TEST_F(MidiInputTest, TheMenusOfferThePortsThereAreButNotTheProgramsOwn)
{
    const DriverTableGuard ports({{"Recorder", [this] { return std::make_unique<RecordingDriver>(devices.recording); }},
        {"System MIDI ports", devices::CreateJackMidiDriver}});
    form = std::make_unique<TForm1>();
    ASSERT_TRUE(SelectKeyboard()); // the program has an input port now
    RtMidiIn synthesizer(RtMidi::UNIX_JACK, "Test-Synth");
    synthesizer.openVirtualPort("Klang"); // made after the window
    auto offered = [&](bool inputs) {
        const auto menu = form->MakeContextMenu();
        std::vector<std::string> names;
        for (const QAction* action : inputs ? menu->findChild<QMenu*>()->actions() : menu->actions()) {
            if (!inputs && action->isSeparator())
                break;
            names.push_back(action->text().toStdString());
        }
        return names;
    };
    const std::vector<std::string> devicesOffered = offered(false);
    ASSERT_EQ(devicesOffered, (std::vector<std::string> {"Recorder", "Test-Synth:Klang"}));
    form->SelectDevice(1); // the program has an output port now
    ASSERT_FALSE(form->Output().Closed());
    EXPECT_EQ(offered(false), devicesOffered);
    EXPECT_EQ(offered(true), (std::vector<std::string> {"Kein Eingang", PortName().toStdString()}));
    form.reset(); // its device goes before its driver
}

// The JACK server that carries the port stops: the same as the port going.
TEST_F(MidiInputTest, AnInputWhoseServerStopsClosesQuietly)
{
    ASSERT_TRUE(SelectKeyboard());
    Play(0x90, 62, 100);
    ASSERT_TRUE(ProcessEventsUntil([&] { return KeyDown(62); }));
    jack.Stop();
    ASSERT_TRUE(InputClosed());
    EXPECT_FALSE(KeyDown(62));
    EXPECT_TRUE(Thru(0x003E80));
    EXPECT_TRUE(shown.empty());
}

// A note the port sent just before another choice closed it, not yet shown, still counts:
// its key does not light after the port has closed, and the note is ended.
TEST_F(MidiInputTest, ChoosingNoInputEndsWhatTheKeyboardHeld)
{
    ASSERT_TRUE(SelectKeyboard());
    Play(0x91, 65, 100);
    Play(0x91, 67, 100);
    Play(0x81, 67, 0);
    ASSERT_TRUE(Thru(0x004381)); // sounded; its key waits for the window's loop
    form->SelectInput("");
    QCoreApplication::processEvents();
    EXPECT_FALSE(KeyDown(65));
    EXPECT_TRUE(Thru(0x004181));
    const std::vector<std::uint32_t> live = devices.recording.LiveMessages();
    EXPECT_EQ(std::count(live.begin(), live.end(), 0x004381), 1); // what the keyboard ended is not ended again
}

// Practising with the MIDI keyboard: its note ends the song's wait at the player's note;
// unplugged while the song waits, the song goes on without waiting and says so.
TEST_F(MidiInputTest, ThePlayersNoteOnTheKeyboardEndsTheWaitAndUnpluggedTheSongGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(PractiseTheRightHand());
    TPracticeWindow& window = form->Practice().Window();
    const auto waitAt = [&](int ms) {
        return ProcessEventsUntil([&] {
            now = start + static_cast<std::uint32_t>(ms) + 200;
            return form->Transport().Waiting() && form->Transport().CurrentTime() == ms;
        });
    };
    ASSERT_TRUE(waitAt(500));
    Play(0x90, 72, 100);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !form->Transport().Waiting(); }));
    EXPECT_EQ(form->Practice().Rules().Score().Right, 1);
    Play(0x80, 72, 0);

    ASSERT_TRUE(waitAt(1000));
    keyboardPort.closePort();
    ASSERT_TRUE(InputClosed());
    EXPECT_FALSE(form->Transport().Waiting());
    EXPECT_FALSE(window.WaitBox().isChecked());
    EXPECT_TRUE(window.Notice().text().contains("getrennt")) << window.Notice().text().toStdString();
    EXPECT_TRUE(shown.empty());
}

// Unplugged before the song comes to its wait, the song does not wait for it later.
TEST_F(MidiInputTest, UnpluggedBeforeTheWaitTheSongPlaysOnWithoutWaiting)
{
    ASSERT_NO_FATAL_FAILURE(PractiseTheRightHand());
    TPracticeWindow& window = form->Practice().Window();
    PlayTo(200);
    ASSERT_EQ(form->Transport().WaitAt(), std::optional<int>(500));
    keyboardPort.closePort();
    ASSERT_TRUE(InputClosed());
    EXPECT_FALSE(window.WaitBox().isChecked());
    EXPECT_FALSE(form->Transport().WaitAt());
    EXPECT_TRUE(window.Notice().text().contains("getrennt")) << window.Notice().text().toStdString();
}

} // namespace
