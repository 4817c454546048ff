// Songs one after another in the window: given together, dropped as a folder, chosen
// together in "Laden"; next and previous; a song that cannot be read; the list window.

#include "MainWindowFixture.h"
#include "application/PlayListPlayer.h"
#include "application/PlayListWindow.h"
#include "application/PositionBar.h"

#include <QDropEvent>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>

namespace {

// A song of a second at 1 ms a tick whose first track names the sequence.
smf::Bytes NamedSong(const std::string& name)
{
    const smf::TrackWriter first = smf::TrackWriter().Text(0, 3, name).Tempo(0, 600000).End(1000);
    return smf::Join({smf::Header(1, 1, 600), first.Chunk()});
}

class PlayListTest : public MainWindowTest {
protected:
    // Songs of 1 ms a tick: song i plays note 60 + i and ends at its length.
    void MakeSongs(std::initializer_list<std::uint32_t> lengths)
    {
        std::uint8_t note = 60;
        for (const std::uint32_t length : lengths)
            songs.push_back(std::make_unique<TempFile>(TestSong(length, note++)));
    }
    QString Path(std::size_t song) const { return QString::fromStdString(songs[song]->Path()); }
    void PlaySongs(const QStringList& paths)
    {
        start = now;
        form->PlayFiles(paths);
    }
    // Moves the counter past the song's end and waits for the song after it to start.
    void PlayPastTheEnd(std::uint32_t length, const std::string& next)
    {
        now = start + length + 10;
        ASSERT_TRUE(ProcessEventsUntil([&] { return form->Song().FileName() == next && form->Player().Playing(); }))
            << form->Song().FileName();
        start = now;
    }
    bool NoteSent(std::uint8_t note) const
    {
        const std::vector<std::uint32_t> sent = Sent();
        return std::any_of(sent.begin(), sent.end(), [&](std::uint32_t message) {
            return (message & 0xFF) == 0x90 && ((message >> 8) & 0xFF) == note && (message >> 16) > 0;
        });
    }
    const TPlayList& List() { return form->PlayList().List(); }
    QListWidget& Rows() { return form->PlayListWindow().Rows(); }
    QAction* MenuEntry(QMenu& menu, const QString& text)
    {
        for (QAction* action : menu.actions())
            if (action->text() == text)
                return action;
        for (QAction* action : menu.actions())
            if (action->menu())
                if (QAction* inner = MenuEntry(*action->menu(), text))
                    return inner;
        return nullptr;
    }

    std::vector<std::unique_ptr<TempFile>> songs;
};

TEST_F(PlayListTest, SongsGivenTogetherPlayOneAfterTheOther)
{
    MakeSongs({300, 400});
    PlaySongs({Path(0), Path(1)});
    EXPECT_EQ(form->Song().FileName(), songs[0]->Path());
    PlayTo(20);
    EXPECT_TRUE(KeyDown(60));
    PlayPastTheEnd(300, songs[1]->Path());
    PlayTo(20);
    EXPECT_TRUE(KeyDown(61));
    EXPECT_TRUE(NoteSent(61));
    EXPECT_EQ(List().Current(), 1);

    // The last one ends, and the list with it.
    now = start + 500;
    ASSERT_TRUE(ProcessEventsUntil([&] { return form->Transport().Ended(); }));
    ProcessEventsFor(50);
    EXPECT_EQ(form->Song().FileName(), songs[1]->Path());
    EXPECT_TRUE(Visible(form->Button1()));
}

// On a device that sounds a while after it is sent, the ended song's last messages are still
// on their way: the next song goes in behind them, on the open device, with every channel
// set as at power-on between the two.
TEST_F(PlayListTest, OnADeviceThatSoundsLaterTheNextSongFollowsBehindTheEnd)
{
    devices.recording.HeardDelayNs = 300'000'000;
    MakeSongs({300, 400});
    PlaySongs({Path(0), Path(1)});
    PlayTo(20);
    const int closes = devices.recording.Closes;
    const std::size_t before = Sent().size();
    PlayPastTheEnd(300, songs[1]->Path());
    EXPECT_EQ(devices.recording.Closes, closes);
    const std::vector<std::uint32_t> sent = Sent();
    const auto reset = std::find(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end(), 0xFFu);
    ASSERT_NE(reset, sent.end());
    const auto isNote = [](std::uint8_t note) {
        return [note](std::uint32_t message) { return (message & 0xF0) == 0x90 && ((message >> 8) & 0xFF) == note; };
    };
    EXPECT_EQ(std::find_if(reset, sent.end(), isNote(61)), sent.end()); // not yet due
    EXPECT_FALSE(std::any_of(reset, sent.end(), isNote(60)));
    PlayTo(20);
    EXPECT_TRUE(NoteSent(61));
}

TEST_F(PlayListTest, ASongThatCannotBeReadIsMarkedSaidOnceAndPassedOver)
{
    MakeSongs({300, 300});
    const TempFile broken({'M', 'T', 'h', 'x'});
    const QString bad = QString::fromStdString(broken.Path());
    form->PlayList().SetRepeat(TRepeat::List);
    PlaySongs({Path(0), bad, Path(1)});
    PlayTo(20);
    PlayPastTheEnd(300, songs[1]->Path());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(QFileInfo(bad).fileName().toStdString()), std::string::npos) << shown[0];
    EXPECT_TRUE(List().Entries()[1].Bad);
    EXPECT_TRUE(Rows().item(1)->text().contains("(nicht lesbar)")) << Rows().item(1)->text().toStdString();
    EXPECT_FALSE(Rows().item(2)->text().contains("(nicht lesbar)"));

    // Round the list again: the bad one is passed over without a word.
    PlayPastTheEnd(300, songs[0]->Path());
    PlayPastTheEnd(300, songs[1]->Path());
    EXPECT_EQ(shown.size(), 1u);
}

// The list has ended on a song that could not be read: "previous" goes back to the one
// before it, and the bad one is not tried, nor said, again.
TEST_F(PlayListTest, PreviousAfterTheListEndedOnABadSongPlaysTheOneBefore)
{
    MakeSongs({300});
    const TempFile broken({'M', 'T', 'h', 'x'});
    PlaySongs({Path(0), QString::fromStdString(broken.Path())});
    PlayTo(20);
    now = start + 310;
    ASSERT_TRUE(ProcessEventsUntil([&] { return shown.size() == 1; }));
    ASSERT_TRUE(List().Entries()[1].Bad);
    QTest::keyClick(form.get(), Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(form->Song().FileName(), songs[0]->Path());
    EXPECT_EQ(List().Current(), 0);
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(PlayListTest, NextPlaysAtOncePreviousGoesBackOnlyAtTheStart)
{
    MakeSongs({100000, 100000, 100000});
    PlaySongs({Path(0), Path(1), Path(2)});
    PlayTo(1000);
    QTest::keyClick(form.get(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(form->Song().FileName(), songs[1]->Path());
    EXPECT_TRUE(form->Player().Playing());
    start = now;
    PlayTo(5000); // heard longer than the first seconds: it starts again
    QTest::keyClick(form.get(), Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(form->Song().FileName(), songs[1]->Path());
    EXPECT_EQ(form->Transport().CurrentTime(), 0);
    start = now;
    PlayTo(2000); // within them: the one before
    QTest::keyClick(form.get(), Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(form->Song().FileName(), songs[0]->Path());
    QTest::keyClick(form.get(), Qt::Key_Left, Qt::ControlModifier); // nothing before the first
    EXPECT_EQ(form->Song().FileName(), songs[0]->Path());
    QTest::keyClick(form.get(), Qt::Key_MediaNext);
    EXPECT_EQ(form->Song().FileName(), songs[1]->Path());
    QTest::keyClick(form.get(), Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(form.get(), Qt::Key_Right, Qt::ControlModifier); // nothing after the last
    EXPECT_EQ(form->Song().FileName(), songs[2]->Path());
    EXPECT_TRUE(form->Player().Playing());
}

TEST_F(PlayListTest, AFolderDroppedPlaysItsSongsByName)
{
    MakeSongs({300, 300, 300});
    const QTemporaryDir folder;
    const QStringList names {"b.MID", "a.mid", "c.kar"};
    for (std::size_t i = 0; i < 3; ++i)
        QFile::copy(Path(i), folder.filePath(names[static_cast<qsizetype>(i)]));
    QFile(folder.filePath("notes.txt")).open(QIODevice::WriteOnly);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(folder.path())});
    QDragEnterEvent enter(QPoint(300, 60), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(300, 60), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    start = now;
    QCoreApplication::sendEvent(form.get(), &drop);
    ASSERT_EQ(List().Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(QFileInfo(List().Entries()[static_cast<std::size_t>(i)].Path).fileName(), QStringList({"a.mid", "b.MID", "c.kar"})[i]);
    PlayTo(20);
    EXPECT_TRUE(KeyDown(61)); // a.mid
}

// A folder with no song in it is said, naming it; the list and the song playing stay.
TEST_F(PlayListTest, AFolderDroppedWithNoSongIsSaidAndTheListStays)
{
    MakeSongs({100000, 100000});
    PlaySongs({Path(0), Path(1)});
    PlayTo(20);
    const QTemporaryDir folder;
    QFile(folder.filePath("notes.txt")).open(QIODevice::WriteOnly);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(folder.path())});
    QDragEnterEvent enter(QPoint(300, 60), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.get(), &enter);
    QDropEvent drop(QPointF(300, 60), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.get(), &drop);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(folder.path().toStdString()), std::string::npos) << shown[0];
    EXPECT_EQ(List().Count(), 2);
    EXPECT_EQ(List().Current(), 0);
    EXPECT_EQ(Rows().count(), 2);
    EXPECT_EQ(form->Song().FileName(), songs[0]->Path());
    EXPECT_TRUE(form->Player().Playing());
    form = std::make_unique<TForm1>();
    form->RestorePlayList(); // remembered as it was
    EXPECT_EQ(List().Count(), 2);
}

TEST_F(PlayListTest, SongsChosenTogetherInLadenBecomeTheList)
{
    MakeSongs({300, 300});
    start = now;
    QTimer::singleShot(0, [this] {
        QFileDialog& dialog = form->OpenDialog1();
        dialog.setDirectory(QFileInfo(Path(0)).absolutePath());
        const QString names = "\"" + QFileInfo(Path(0)).fileName() + "\" \"" + QFileInfo(Path(1)).fileName() + "\"";
        for (auto* view : dialog.findChildren<QAbstractItemView*>())
            view->clearSelection();
        dialog.findChild<QLineEdit*>("fileNameEdit")->setText(names);
        static_cast<QDialog&>(dialog).accept();
    });
    form->LadenButton().click();
    ASSERT_EQ(List().Count(), 2);
    EXPECT_EQ(form->Song().FileName(), songs[0]->Path());
    EXPECT_EQ(List().Entries()[1].Path, Path(1));
}

// A song of 1.8 s: the list gives it the length the position bar gives it, in whole seconds.
TEST_F(PlayListTest, TheListWindowGivesALengthAsThePositionBarDoes)
{
    MakeSongs({1'800});
    PlaySongs({Path(0)});
    const std::unique_ptr<QMenu> menu = form->MakeContextMenu();
    MenuEntry(*menu, "Liste…")->trigger();
    ASSERT_EQ(Rows().count(), 1);
    EXPECT_TRUE(form->PositionBar().Text().endsWith("/ 0:00:01")) << form->PositionBar().Text().toStdString();
    EXPECT_TRUE(Rows().item(0)->text().endsWith(" 0:01")) << Rows().item(0)->text().toStdString();
}

TEST_F(PlayListTest, TheListWindowShowsPlaysRemovesAndMovesSongs)
{
    const TempFile named(NamedSong("Kleines Lied"));
    MakeSongs({61'000, 300});
    PlaySongs({Path(0), QString::fromStdString(named.Path()), Path(1)});
    const std::unique_ptr<QMenu> menu = form->MakeContextMenu();
    MenuEntry(*menu, "Liste…")->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form->PlayListWindow()));
    form->PlayListWindow().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form->PlayListWindow()));
    ASSERT_EQ(Rows().count(), 3);
    EXPECT_TRUE(Rows().item(0)->text().startsWith(QString::fromUtf8("\u25B6"))) << Rows().item(0)->text().toStdString();
    EXPECT_TRUE(Rows().item(0)->text().endsWith("1:01")) << Rows().item(0)->text().toStdString();
    EXPECT_TRUE(Rows().item(1)->text().contains("Kleines Lied")) << Rows().item(1)->text().toStdString();
    EXPECT_TRUE(Rows().item(2)->text().contains(QFileInfo(Path(1)).fileName()));
    EXPECT_TRUE(Rows().item(0)->font().bold());

    // A double click plays a song, and it is marked.
    const QRect third = Rows().visualItemRect(Rows().item(2));
    QTest::mouseClick(Rows().viewport(), Qt::LeftButton, {}, third.center()); // the first click of the two
    QTest::mouseDClick(Rows().viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(form->Song().FileName(), songs[1]->Path());
    EXPECT_TRUE(Rows().item(2)->font().bold());
    EXPECT_FALSE(Rows().item(0)->font().bold());

    // Delete removes the chosen one; the song playing plays on.
    Rows().setCurrentRow(0);
    Rows().setFocus();
    QTest::keyClick(&Rows(), Qt::Key_Delete);
    ASSERT_EQ(List().Count(), 2);
    EXPECT_EQ(List().Entries()[0].Path.toStdString(), named.Path());
    EXPECT_TRUE(form->Player().Playing());

    // Moved as a drop moves it: the last before the first.
    Rows().model()->moveRow({}, 1, {}, 0);
    ASSERT_TRUE(ProcessEventsUntil([&] { return List().Entries()[0].Path == Path(1); }));
    EXPECT_EQ(List().Current(), 0);
    EXPECT_EQ(Rows().count(), 2);

    // Remembered for a start without songs, with the current one; nothing plays yet.
    form = std::make_unique<TForm1>();
    form->RestorePlayList();
    ASSERT_EQ(List().Count(), 2);
    EXPECT_EQ(List().Entries()[0].Path, Path(1));
    EXPECT_EQ(List().Current(), 0);
    EXPECT_FALSE(form->Player().Playing());
    EXPECT_EQ(form->PlayListWindow().Rows().count(), 2);
    form->PlayList().Previous(); // nothing loaded yet: the current one plays
    EXPECT_EQ(form->Song().FileName(), songs[1]->Path());
}

TEST_F(PlayListTest, WiederholenOffersNothingTheSongOrTheListAndKeepsAnEarlierLoop)
{
    const std::unique_ptr<QMenu> menu = form->MakeContextMenu();
    const struct {
        const char* entry;
        TRepeat repeat;
        bool loop;
    } cases[] {{"Die ganze Liste", TRepeat::List, false}, {"Dieses Lied", TRepeat::Song, true}, {"Nichts", TRepeat::None, false}};
    for (const auto& c : cases) {
        MenuEntry(*menu, c.entry)->trigger();
        EXPECT_EQ(form->PlayList().Repeat(), c.repeat) << c.entry;
        EXPECT_EQ(form->Transport().Loop(), c.loop) << c.entry;
        EXPECT_TRUE(MenuEntry(*form->MakeContextMenu(), c.entry)->isChecked()) << c.entry;
    }
    MenuEntry(*menu, "Zufällig")->trigger();
    EXPECT_TRUE(form->PlayList().Shuffle());
    form = std::make_unique<TForm1>();
    EXPECT_TRUE(form->PlayList().Shuffle());

    // As an earlier version kept it: a loop on repeats the song.
    QSettings("MIDI-Korvanel", "MIDI-Korvanel").clear();
    QSettings("MIDI-Korvanel", "MIDI-Korvanel").setValue("playback/loop", true);
    form = std::make_unique<TForm1>();
    EXPECT_EQ(form->PlayList().Repeat(), TRepeat::Song);
    EXPECT_TRUE(form->Transport().Loop());
}

} // namespace
