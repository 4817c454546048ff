// "Zuletzt geöffnet" in the window's menu: the songs loaded, newest first; choosing one
// plays it as "Laden" would.

#include "MainWindowFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QMenu>

#include <optional>

namespace {

// Each test drives the real window through its context menu: it loads songs, picks an entry by
// index and then checks the sounding keys, the messages shown and a freshly built menu.
class RecentSongsWindowTest : public MainWindowTest {
protected:
    // The menu's "Zuletzt geöffnet", its entries' names and where they stand.
    struct TRecentMenu {
        // Owns the submenu that Songs points into, so Songs is valid only while this struct lives.
        std::unique_ptr<QMenu> Menu;
        QMenu* Songs = nullptr;
        QStringList Names() const
        {
            QStringList names;
            // File name, a space, then the tooltip's path, the same string Entry() builds, so the
            // two compare directly.
            for (const QAction* song : Songs->actions())
                names << song->text() + " " + song->toolTip();
            return names;
        }
    };
    TRecentMenu RecentMenu()
    {
        TRecentMenu recent {form->MakeContextMenu()};
        for (QMenu* submenu : recent.Menu->findChildren<QMenu*>())
            if (submenu->title() == "Zuletzt geöffnet")
                recent.Songs = submenu;
        EXPECT_NE(recent.Songs, nullptr);
        return recent;
    }
    static QString Entry(const TempFile& song)
    {
        const QString path = QString::fromStdString(song.Path());
        return QFileInfo(path).fileName() + " " + path;
    }
};

} // namespace

TEST_F(RecentSongsWindowTest, TheSongsLoadedAreListedAndTheOneChosenPlays)
{
    EXPECT_FALSE(RecentMenu().Songs->isEnabled()); // nothing loaded yet
    // The two songs differ in their key, 60 against 64, so KeyDown tells which one is playing.
    const TempFile first(TestSong(100000, 60));
    const TempFile second(TestSong(100000, 64));
    Load(first.Path());
    Load(second.Path());
    PlayTo(20);
    ASSERT_TRUE(KeyDown(64));

    TRecentMenu recent = RecentMenu();
    EXPECT_TRUE(recent.Songs->isEnabled());
    ASSERT_EQ(recent.Names(), (QStringList {Entry(second), Entry(first)}));
    // Time counts anew from the choice, so the next PlayTo(20) lands at the start of the chosen
    // song.
    start = now;
    // Index 1 is the older entry, the first song, as the list is newest first.
    recent.Songs->actions()[1]->trigger();
    PlayTo(20);
    EXPECT_TRUE(KeyDown(60));
    EXPECT_FALSE(KeyDown(64));
    EXPECT_EQ(form->Song().FileName(), first.Path());
    EXPECT_TRUE(shown.empty());
    // Choosing moves the entry to the front without adding a second one.
    EXPECT_EQ(RecentMenu().Names(), (QStringList {Entry(first), Entry(second)}));

    // The desktop's recently used files hold both, as this program's.
    QFile desktop(dataHome.filePath("recently-used.xbel"));
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
    const QByteArray list = desktop.readAll();
    for (const TempFile* song : {&first, &second})
        EXPECT_TRUE(list.contains("href=\"file://" + QByteArray::fromStdString(song->Path()) + "\"")) << list.toStdString();
    // The first song was opened twice, yet each song has one entry: two in all.
    EXPECT_EQ(list.count("name=\"MIDI-Korvanel\""), 2);
}

// A song gone since says so as "Laden" would and leaves the list; the song playing plays on.
TEST_F(RecentSongsWindowTest, ASongGoneSinceIsSaidAndDroppedAndTheSongPlayingGoesOn)
{
    // Optional, so that reset() can end the file in the middle of the test.
    std::optional<TempFile> gone(std::in_place, TestSong(100000, 60));
    const std::string gonePath = gone->Path();
    const TempFile playing(TestSong(100000, 64));
    Load(gonePath);
    Load(playing.Path());
    gone.reset();
    PlayTo(20);
    const QFileInfo file(QString::fromStdString(gonePath));

    TRecentMenu recent = RecentMenu();
    // The missing file is still listed here; only choosing it drops it. Entry() needs a TempFile,
    // so the string is built from the saved path.
    ASSERT_EQ(recent.Names(), (QStringList {Entry(playing), file.fileName() + " " + file.filePath()}));
    recent.Songs->actions()[1]->trigger();
    EXPECT_EQ(shown, (std::vector<std::string> {"„" + file.fileName().toStdString() + "“ gibt es im Ordner „" + file.absolutePath().toStdString()
                         + "“ nicht (File not found). Prüfen Sie den Namen und den Ordner."}));
    EXPECT_EQ(RecentMenu().Names(), (QStringList {Entry(playing)}));
    PlayTo(40);
    EXPECT_TRUE(form->Player().Playing());
    EXPECT_EQ(form->Song().FileName(), playing.Path());
}
