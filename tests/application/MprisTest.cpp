// The desktop's media controls, driven from a client of a private session bus the test starts.

#include "application/Mpris.h"
#include "application/PlayListPlayer.h"

#include "ChildProcess.h"
#include "MainWindowFixture.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QLabel>

#include <algorithm>
#include <fstream>

namespace {

// Both interfaces live on the same object path, so a request picks one by this name, either as the
// interface called or as the first argument of the standard Properties calls.
const char* const Root = "org.mpris.MediaPlayer2";
const char* const PlayerInterface = "org.mpris.MediaPlayer2.Player";

// What the bus says the window's object sent.
class TSignalLog : public QObject {
    Q_OBJECT
public:
    // Positions in microseconds, as the bus carries them. The window's transport counts
    // milliseconds, hence the factor of 1000 in the tests.
    std::vector<qlonglong> Seeks;
    // Kept in order of arrival. A test notes the size before it acts and looks only at what came
    // after, or looks at the last entry.
    std::vector<QVariantMap> Changes; // of the player's interface

public Q_SLOTS:
    // The parameter types of both slots have to match the SLOT strings in SetUp. A mismatch
    // compiles and shows only at run time, as signals that never arrive.
    void Seeked(qlonglong position) { Seeks.push_back(position); }
    void PropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
    {
        // The signal covers every interface of the object and names the one meant, so changes of
        // the root interface are dropped here.
        if (interface == PlayerInterface)
            Changes.push_back(changed);
    }
};

// A tempo of 1 ms a tick until tick 1200, then 0.5 ms a tick to the end at tick 2400:
// 1800 ms long. Its first track names the sequence where a name is given.
smf::Bytes TempoChangeSong(const std::string& sequenceName)
{
    // 600 ticks a quarter at 600000 µs a quarter make 1000 µs a tick, at 300000 µs 500 µs a tick:
    // 1200 x 1 + 1200 x 0.5 = 1800 ms. Times are given as distances from the event before, so both
    // tracks end at tick 2400 (1200 + 1200 and 2000 + 400).
    smf::TrackWriter tempo;
    // Text type 3 is the sequence or track name. Without a name the event is left out altogether
    // rather than written empty.
    if (!sequenceName.empty())
        tempo.Text(0, 3, sequenceName);
    tempo.Tempo(0, 600000).Tempo(1200, 300000).End(1200);
    const smf::TrackWriter melody = smf::TrackWriter().Short(0, 0x90, 60, 100).Short(2000, 0x80, 60, 0).End(400);
    return smf::Join({smf::Header(1, 2, 600), tempo.Chunk(), melody.Chunk()});
}

} // namespace

// One bus daemon serves the whole suite, while each test gets its own window, client connection
// and signal log. The tests act on one side, the window or the bus, and check the other. Answers
// to calls can be checked at once, but signals come on their own and have to be waited for.
class MprisTest : public MainWindowTest {
protected:
    static void SetUpTestSuite()
    {
        // The process id keeps test programs running side by side from reading each other's
        // address.
        const std::string addressFile = std::filesystem::temp_directory_path() / ("korvanel-bus-" + std::to_string(getpid()));
        // With --nofork the daemon stays the very process started here, so the ChildProcess holds
        // the bus itself and not a parent that has already gone.
        daemon = std::make_unique<ChildProcess>(
            std::vector<std::string> {"dbus-daemon", "--session", "--print-address", "--nofork"}, addressFile);
        ASSERT_TRUE(daemon->Started());
        // The address is written some time after the start. A file that is missing or still empty
        // counts as "not yet", and each round opens it anew.
        ASSERT_TRUE(ProcessEventsUntil([&] {
            std::ifstream in(addressFile);
            return static_cast<bool>(std::getline(in, address)) && !address.empty();
        }));
        std::remove(addressFile.c_str());
        // This runs before the first test's SetUp, so a window made there finds the private bus
        // and not the desktop's own.
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1); // the window's connection
    }
    static void TearDownTestSuite() { daemon.reset(); }

    void SetUp() override
    {
        MainWindowTest::SetUp();
        // A named connection of its own, apart from the window's, so that calls and signals really
        // cross the bus though both ends are in one process.
        client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(QString::fromStdString(address), "client"));
        ASSERT_TRUE(client->isConnected());
        // Subscribed before a test acts, so no announcement of its actions is missed. Property
        // changes come under the standard Properties interface, whichever interface they concern.
        client->connect(TMpris::ServiceName, TMpris::ObjectPath, PlayerInterface, "Seeked", &log, SLOT(Seeked(qlonglong)));
        client->connect(TMpris::ServiceName, TMpris::ObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
            &log, SLOT(PropertiesChanged(QString, QVariantMap, QStringList)));
    }
    void TearDown() override
    {
        // The handle goes first, then the name. Qt keeps a named connection until it is
        // disconnected, and the next connectToBus with "client" would otherwise hand back this old
        // one.
        client.reset();
        QDBusConnection::disconnectFromBus("client");
        MainWindowTest::TearDown();
    }

    // Calls the method and waits for its answer, the window's events handled meanwhile.
    QDBusMessage Call(const char* interface, const char* method, const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(TMpris::ServiceName, TMpris::ObjectPath, interface, method);
        message.setArguments(arguments);
        // The window answers from this same thread. A plain blocking call would stop its event
        // loop, and the call would wait for its own answer until it timed out.
        return client->call(message, QDBus::BlockWithGui);
    }
    QVariant Get(const char* interface, const char* property)
    {
        // After a failed call the argument list may not hold a variant. value(0) then leads to an
        // invalid QVariant, so the test fails on its expectations instead of crashing.
        const QDBusMessage reply = Call("org.freedesktop.DBus.Properties", "Get", {interface, property});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    // A map inside a variant arrives still packed as a QDBusArgument, which qdbus_cast unpacks. A
    // direct toMap() would give an empty map.
    QVariantMap Metadata() { return qdbus_cast<QVariantMap>(Get(PlayerInterface, "Metadata").value<QDBusArgument>()); }
    void Set(const char* property, const QVariant& value)
    {
        // Set takes a variant as its third argument. Without the QDBusVariant wrapper a double
        // would go out as a bare double, and the signature would not match.
        const QVariantList arguments {PlayerInterface, property, QVariant::fromValue(QDBusVariant(value))};
        const QDBusMessage reply = Call("org.freedesktop.DBus.Properties", "Set", arguments);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }
    QString Status() { return Get(PlayerInterface, "PlaybackStatus").toString(); }
    // The last PlaybackStatus announced, waited for.
    QString AnnouncedStatus(std::size_t changesBefore)
    {
        // Looks from changesBefore on, and the latest status found wins. If none comes in time the
        // result is empty, which equals no expected status, so the caller's comparison fails.
        QString status;
        ProcessEventsUntil([&] {
            for (std::size_t i = changesBefore; i < log.Changes.size(); ++i)
                if (log.Changes[i].contains("PlaybackStatus"))
                    status = log.Changes[i].value("PlaybackStatus").toString();
            return !status.isEmpty();
        });
        return status;
    }

    static inline std::unique_ptr<ChildProcess> daemon;
    static inline std::string address;
    std::unique_ptr<QDBusConnection> client;
    // New for each test, since the fixture object is, so counts such as Seeks.size() == 1 start
    // from zero.
    TSignalLog log;
};

TEST_F(MprisTest, OwnsItsNameAndSaysWhatItIsAndCanDo)
{
    EXPECT_TRUE(client->interface()->isServiceRegistered(TMpris::ServiceName).value());
    EXPECT_EQ(Get(Root, "Identity").toString(), "MIDI-Korvanel");
    EXPECT_EQ(Get(Root, "DesktopEntry").toString(), "midi-korvanel");
    EXPECT_TRUE(Get(Root, "CanQuit").toBool());
    EXPECT_TRUE(Get(Root, "CanRaise").toBool());
    EXPECT_FALSE(Get(Root, "HasTrackList").toBool());
    EXPECT_EQ(Get(Root, "SupportedUriSchemes").toStringList(), QStringList {"file"});
    EXPECT_EQ(Get(Root, "SupportedMimeTypes").toStringList(), (QStringList {"audio/midi", "audio/x-midi", "audio/x-rmid"}));
    EXPECT_TRUE(Get(PlayerInterface, "CanControl").toBool());
    EXPECT_FALSE(Get(PlayerInterface, "CanGoNext").toBool());
    EXPECT_FALSE(Get(PlayerInterface, "CanGoPrevious").toBool());
    // The same bounds hold for written rates: LoopRateAndVolumeWritesReachTheWindow writes 9.0 and
    // 0.1 and gets 200 and 50 percent.
    EXPECT_EQ(Get(PlayerInterface, "MinimumRate").toDouble(), 0.5);
    EXPECT_EQ(Get(PlayerInterface, "MaximumRate").toDouble(), 2.0);
    EXPECT_FALSE(Get(PlayerInterface, "CanPlay").toBool()); // no song yet
    EXPECT_EQ(Status(), "Stopped");
    EXPECT_TRUE(Metadata().isEmpty());

    const TempFile song(TestSong(100000));
    Load(song.Path());
    for (const char* can : {"CanPlay", "CanPause", "CanSeek"})
        EXPECT_TRUE(Get(PlayerInterface, can).toBool()) << can;
}

TEST_F(MprisTest, PlaybackMethodsChangeTheStatusTheButtonsAndAnnounceIt)
{
    const TempFile song(TestSong(100000));
    Load(song.Path());
    ASSERT_EQ(Status(), "Playing");
    // The steps run on one song and each starts from the state the one before left, so their order
    // matters: PlayPause resumes after a pause and also starts after a stop. A paused song still
    // offers "Anhalten"; only Stop brings "Abspielen" back.
    const struct {
        const char* method;
        const char* status;
        bool anhalten; // "Anhalten" offered, else "Abspielen"
    } cases[] {
        {"Pause", "Paused", true},
        {"Play", "Playing", true},
        {"PlayPause", "Paused", true},
        {"PlayPause", "Playing", true},
        {"Stop", "Stopped", false},
        {"PlayPause", "Playing", true},
        {"Stop", "Stopped", false},
        {"Play", "Playing", true},
    };
    for (const auto& step : cases) {
        // Taken before the call, so that an earlier step's announcement is not mistaken for this
        // one's.
        const std::size_t before = log.Changes.size();
        Call(PlayerInterface, step.method);
        EXPECT_EQ(Status(), step.status) << step.method;
        EXPECT_EQ(AnnouncedStatus(before), step.status) << step.method;
        EXPECT_EQ(form->Paused(), QString(step.status) == "Paused") << step.method;
        EXPECT_EQ(Visible(form->StopButton()), step.anhalten) << step.method;
        EXPECT_EQ(Visible(form->Button1()), !step.anhalten) << step.method;
    }
}

TEST_F(MprisTest, SeekAndSetPositionMoveTheSongAndAnnounceTheJump)
{
    const TempFile song(TestSong(100000));
    Load(song.Path());
    PlayTo(500);
    // Relative and in microseconds: 500 ms + 2000000 µs = 2500 ms.
    Call(PlayerInterface, "Seek", {qlonglong {2000000}});
    EXPECT_EQ(form->Transport().CurrentTime(), 2500);
    ASSERT_TRUE(ProcessEventsUntil([&] { return log.Seeks.size() == 1; }));

    // SetPosition names the track it means, so the loaded song's id is read first.
    const QString track = Metadata().value("mpris:trackid").value<QDBusObjectPath>().path();
    Call(PlayerInterface, "SetPosition", {QVariant::fromValue(QDBusObjectPath(track)), qlonglong {700000}});
    EXPECT_EQ(form->Transport().CurrentTime(), 700);
    ASSERT_TRUE(ProcessEventsUntil([&] { return log.Seeks.size() == 2; }));
    // The tests move the clock by hand and it stands still here, so the position read now equals
    // the one announced.
    EXPECT_EQ(Get(PlayerInterface, "Position").toLongLong(), log.Seeks.back());

    // Another track's position, or one past the end, is not this song's.
    Call(PlayerInterface, "SetPosition", {QVariant::fromValue(QDBusObjectPath("/org/midikorvanel/Song/999")), qlonglong {0}});
    // 200000000 µs are 200 s, and the song is 100 s long.
    Call(PlayerInterface, "SetPosition", {QVariant::fromValue(QDBusObjectPath(track)), qlonglong {200000000}});
    EXPECT_EQ(form->Transport().CurrentTime(), 700);

    Call(PlayerInterface, "Previous"); // one song: it starts again
    EXPECT_EQ(form->Transport().CurrentTime(), 0);
    EXPECT_EQ(Status(), "Playing");
}

TEST_F(MprisTest, TheWindowsKeysAnnounceTheirJumpsAndChanges)
{
    const TempFile song(TestSong(100000));
    Load(song.Path());
    PlayTo(500);
    // The key jumps five seconds ahead, from 500 to 5500 ms, and is announced just as a jump asked
    // for over the bus.
    QTest::keyClick(form.get(), Qt::Key_Right);
    ASSERT_TRUE(ProcessEventsUntil([&] { return log.Seeks.size() == 1; }));
    EXPECT_EQ(log.Seeks.front(), qlonglong {form->Transport().CurrentTime()} * 1000);

    const std::size_t before = log.Changes.size();
    QTest::keyClick(form.get(), Qt::Key_Space);
    EXPECT_EQ(AnnouncedStatus(before), "Paused");
    QTest::keyClick(form.get(), Qt::Key_Plus);
    // Compared exactly: 110 percent as 110 / 100.0 is the same double as 1.1.
    EXPECT_TRUE(ProcessEventsUntil([&] { return !log.Changes.empty() && log.Changes.back().value("Rate") == 1.1; }));
    QTest::keyClick(form.get(), Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(Get(PlayerInterface, "Volume").toDouble(), (form->Volume()) / 100.0);
    EXPECT_TRUE(ProcessEventsUntil([&] { return log.Changes.back().contains("Volume"); }));
}

TEST_F(MprisTest, LoopRateAndVolumeWritesReachTheWindow)
{
    const TempFile song(TestSong(100000));
    Load(song.Path());
    // Only "Track" loops the transport itself; "Playlist" leaves that off and repeats through the
    // list. The unknown "Sometimes" is answered without an error and keeps the "Playlist" of the
    // row before it.
    const struct {
        const char* written;
        bool loop; // the song starts again by itself
        TRepeat repeat;
        const char* read;
    } loops[] {
        {"Track", true, TRepeat::Song, "Track"},
        {"None", false, TRepeat::None, "None"},
        {"Playlist", false, TRepeat::List, "Playlist"},
        {"Sometimes", false, TRepeat::List, "Playlist"},
        {"Track", true, TRepeat::Song, "Track"},
    };
    for (const auto& step : loops) {
        Set("LoopStatus", step.written);
        EXPECT_EQ(form->Transport().Loop(), step.loop) << step.written;
        EXPECT_EQ(form->PlayList().Repeat(), step.repeat) << step.written;
        EXPECT_EQ(Get(PlayerInterface, "LoopStatus").toString(), step.read) << step.written;
    }

    // 0.74 lands on 70 percent, 9.0 is held at 200 and 0.1 at 50. The last row goes back to 100,
    // so that the 1.5 written next is a change again and is announced.
    const std::pair<double, int> rates[] {{1.5, 150}, {0.74, 70}, {9.0, 200}, {0.1, 50}, {1.0, 100}};
    for (const auto& [rate, percent] : rates) {
        Set("Rate", rate);
        EXPECT_EQ(form->TempoPercent(), percent) << rate;
    }
    Set("Rate", 1.5);
    EXPECT_TRUE(form->windowTitle().contains("(Tempo 150 %)")) << form->windowTitle().toStdString();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !log.Changes.empty() && log.Changes.back().value("Rate") == 1.5; }));

    Set("Volume", 0.3);
    EXPECT_EQ(form->Volume(), 30);
    EXPECT_DOUBLE_EQ(Get(PlayerInterface, "Volume").toDouble(), 0.3);
}

TEST_F(MprisTest, MetadataTellsTheLoadedSongsTitleLengthAndPlace)
{
    const struct {
        std::string sequence;
        bool named;
    } cases[] {{"Kleines Lied", true}, {"", false}};
    QStringList tracks;
    for (const auto& song : cases) {
        const TempFile file(TempoChangeSong(song.sequence));
        const std::size_t before = log.Changes.size();
        Load(file.Path());
        // Loading changes several properties, so any announcement since the load may be the one
        // with the metadata, not just the last.
        EXPECT_TRUE(ProcessEventsUntil([&] {
            return std::any_of(log.Changes.begin() + static_cast<std::ptrdiff_t>(before), log.Changes.end(),
                [](const QVariantMap& changed) { return changed.contains("Metadata"); });
        }));
        const QVariantMap metadata = Metadata();
        const QString name = QFileInfo(QString::fromStdString(file.Path())).fileName();
        EXPECT_EQ(metadata.value("xesam:title").toString(), song.named ? QString::fromStdString(song.sequence) : name);
        // 1800 ms in microseconds. Reckoned with the first tempo alone it would be 2400000.
        EXPECT_EQ(metadata.value("mpris:length").toLongLong(), 1800000);
        EXPECT_EQ(metadata.value("xesam:url").toString(), QUrl::fromLocalFile(QString::fromStdString(file.Path())).toString());
        tracks << metadata.value("mpris:trackid").value<QDBusObjectPath>().path();
    }
    EXPECT_TRUE(tracks.front().startsWith("/org/midikorvanel/Song/")) << tracks.front().toStdString();
    EXPECT_NE(tracks.front(), tracks.back()); // another song, another track
}

TEST_F(MprisTest, OpenUriPlaysALocalFile)
{
    const TempFile song(TestSong(100000));
    Call(PlayerInterface, "OpenUri", {QUrl::fromLocalFile(QString::fromStdString(song.Path())).toString()});
    EXPECT_EQ(form->Song().FileName(), song.Path());
    // Only "file" is among the schemes offered; any other leaves the loaded song in place.
    Call(PlayerInterface, "OpenUri", {"http://example.org/song.mid"});
    EXPECT_EQ(form->Song().FileName(), song.Path());
}

TEST_F(MprisTest, ALoopedSongJumpsBackToItsStartPlayingOn)
{
    const TempFile song(TestSong(1000));
    Load(song.Path());
    Set("LoopStatus", "Track");
    PlayTo(500);
    const std::size_t before = log.Changes.size();
    // The song lasts 1000 ms. The clock is put beyond that directly, and the event loop then has
    // to notice the end.
    now = start + 1500; // past the end
    ASSERT_TRUE(ProcessEventsUntil([&] { return log.Seeks.size() == 1; }));
    EXPECT_EQ(Status(), "Playing");
    // The jump back must not show as a stop and a new start, so no status at all may be announced
    // since the loop was set.
    for (std::size_t i = before; i < log.Changes.size(); ++i)
        EXPECT_FALSE(log.Changes[i].contains("PlaybackStatus")) << log.Changes[i].value("PlaybackStatus").toString().toStdString();
}

TEST_F(MprisTest, NextAndPreviousGoThroughTheListAndSayWhereThereIsMore)
{
    const TempFile first(TestSong(100000, 60)), second(TestSong(100000, 61)), third(TestSong(100000, 62));
    // Song times count from start, which is set by hand here because PlayFiles is called directly.
    start = now;
    form->PlayFiles({QString::fromStdString(first.Path()), QString::fromStdString(second.Path()),
        QString::fromStdString(third.Path())});
    EXPECT_TRUE(Get(PlayerInterface, "CanGoNext").toBool());
    EXPECT_FALSE(Get(PlayerInterface, "CanGoPrevious").toBool());

    const std::size_t before = log.Changes.size();
    Call(PlayerInterface, "Next");
    EXPECT_EQ(form->Song().FileName(), second.Path());
    EXPECT_EQ(Status(), "Playing");
    EXPECT_TRUE(Get(PlayerInterface, "CanGoPrevious").toBool());
    EXPECT_TRUE(ProcessEventsUntil([&] {
        return std::any_of(log.Changes.begin() + static_cast<std::ptrdiff_t>(before), log.Changes.end(),
            [](const QVariantMap& changed) { return changed.value("CanGoPrevious") == true; });
    }));
    Call(PlayerInterface, "Next");
    EXPECT_EQ(form->Song().FileName(), third.Path());
    EXPECT_FALSE(Get(PlayerInterface, "CanGoNext").toBool());
    Set("LoopStatus", "Playlist"); // round the list: the first comes after the last
    EXPECT_TRUE(Get(PlayerInterface, "CanGoNext").toBool());
    Set("LoopStatus", "None");

    // Counted anew for the third song, so 4000 is its own time.
    start = now;
    PlayTo(4000); // heard past the first seconds: the song starts again
    Call(PlayerInterface, "Previous");
    EXPECT_EQ(form->Song().FileName(), third.Path());
    EXPECT_EQ(form->Transport().CurrentTime(), 0);
    Call(PlayerInterface, "Previous"); // at its start: the one before
    EXPECT_EQ(form->Song().FileName(), second.Path());
}

TEST_F(MprisTest, ShuffleIsTheWindowsZufaellig)
{
    EXPECT_FALSE(Get(PlayerInterface, "Shuffle").toBool());
    Set("Shuffle", true);
    EXPECT_TRUE(form->PlayList().Shuffle());
    EXPECT_TRUE(Get(PlayerInterface, "Shuffle").toBool());
    // Waited for here so that the log is not empty and holds the "true" before the window switches
    // back; the last wait then sees a later entry.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !log.Changes.empty() && log.Changes.back().value("Shuffle") == true; }));
    form->PlayList().SetShuffle(false); // as "Zufällig" in the menu does
    EXPECT_FALSE(Get(PlayerInterface, "Shuffle").toBool());
    EXPECT_TRUE(ProcessEventsUntil([&] { return log.Changes.back().value("Shuffle") == false; }));
}

TEST_F(MprisTest, RaiseShowsTheWindowAndQuitClosesIt)
{
    // Hidden first, so that Raise has something to show.
    form->hide();
    Call(Root, "Raise");
    EXPECT_TRUE(form->isVisible());
    Call(Root, "Quit");
    EXPECT_FALSE(form->isVisible());
}

#include "MprisTest.moc"
