// The songs last opened: the program's own list, and the desktop's list of recently used
// files (desktop bookmarks) that it enters them in, without a window.

#include "application/RecentSongs.h"
#include "application/RecentlyUsedFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>

#include <glib.h>

#include <future>
#include <map>
#include <memory>
#include <optional>

namespace {

struct TApplication {
    QString Exec;
    QString Modified;
    int Count = 0;
    bool operator==(const TApplication&) const = default;
};

struct TBookmark {
    QString Href, Added, Modified, Visited, MimeType, Title;
    std::map<QString, TApplication> Applications;
};

// The bookmarks of a list by their files, as a namespace-aware reader sees them.
std::map<QString, TBookmark> Bookmarks(const QByteArray& list)
{
    std::map<QString, TBookmark> bookmarks;
    QXmlStreamReader xml(list);
    TBookmark* bookmark = nullptr;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.name() == u"bookmark" && xml.namespaceUri().isEmpty()) {
            const QString href = a.value("href").toString();
            const QString file = QUrl(href).toLocalFile();
            EXPECT_EQ(bookmarks.count(file), 0u) << "a second bookmark of " << file.toStdString();
            bookmark = &bookmarks[file];
            *bookmark = {href, a.value("added").toString(), a.value("modified").toString(), a.value("visited").toString(), {}, {}, {}};
        } else if (xml.name() == u"title" && bookmark) {
            bookmark->Title = xml.readElementText();
        } else if (xml.name() == u"mime-type" && xml.namespaceUri() == u"http://www.freedesktop.org/standards/shared-mime-info") {
            bookmark->MimeType = a.value("type").toString();
        } else if (xml.name() == u"application" && xml.namespaceUri() == u"http://www.freedesktop.org/standards/desktop-bookmarks") {
            bookmark->Applications[a.value("name").toString()]
                = {a.value("exec").toString(), a.value("modified").toString(), a.value("count").toInt()};
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " in\n" << list.toStdString();
    return bookmarks;
}

QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// What GLib, which GTK's recent files read through, reads of the list: whether it loads,
// how many bookmarks, and this program's entry of the bookmark.
struct TGlibView {
    bool Loaded = false;
    int Size = 0;
    std::string Exec, MimeType;
    unsigned Count = 0;
};

bool GlibLoads(const QString& list)
{
    std::unique_ptr<GBookmarkFile, decltype(&g_bookmark_file_free)> file(g_bookmark_file_new(), g_bookmark_file_free);
    return g_bookmark_file_load_from_file(file.get(), list.toLocal8Bit().constData(), nullptr);
}

TGlibView GlibView(const QString& list, const QString& href)
{
    TGlibView view;
    std::unique_ptr<GBookmarkFile, decltype(&g_bookmark_file_free)> file(g_bookmark_file_new(), g_bookmark_file_free);
    view.Loaded = g_bookmark_file_load_from_file(file.get(), list.toLocal8Bit().constData(), nullptr);
    view.Size = g_bookmark_file_get_size(file.get());
    const QByteArray uri = href.toUtf8();
    gchar* exec = nullptr;
    if (g_bookmark_file_get_application_info(file.get(), uri.constData(), "MIDI-Korvanel", &exec, &view.Count, nullptr, nullptr))
        view.Exec = exec;
    g_free(exec);
    if (gchar* type = g_bookmark_file_get_mime_type(file.get(), uri.constData(), nullptr)) {
        view.MimeType = type;
        g_free(type);
    }
    return view;
}

const QDateTime First(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
const QDateTime Second(QDate(2026, 3, 2), QTime(11, 30, 15, 250), Qt::UTC);
const QString FirstStamp = "2026-03-01T10:00:00.000Z";
const QString SecondStamp = "2026-03-02T11:30:15.250Z";

// As GTK writes it: another program's document, and a song (its address as %SONG%)
// bookmarked by a video player. More than ASCII in a title and a comment, a group, and odd
// spacing and quotes.
const QString OtherPrograms = R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0"
      xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks"
      xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info"
>
  <!-- Überschrift: kept 😀 -->
  <bookmark href="file:///home/anna/Noten/Sonate.pdf" added="2025-01-02T03:04:05.678901Z" modified="2025-01-02T03:04:05.678901Z" visited="2025-01-02T03:04:05.678901Z">
    <title >Sonate für Klavier</title>
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="application/pdf"/>
        <bookmark:groups>
          <bookmark:group>Evince</bookmark:group>
        </bookmark:groups>
        <bookmark:applications>
          <bookmark:application name = 'Dokumentbetrachter' exec="&apos;evince %u&apos;" modified="2025-01-02T03:04:05.678901Z" count="3"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
  <bookmark href="%SONG%" added="2025-05-05T05:05:05Z" modified="2025-05-05T05:05:05Z" visited="2025-05-05T05:05:05Z">
    <title>Das Lied</title>
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="audio/midi"/>
        <bookmark:applications>
          <bookmark:application name="Videos" exec="&apos;totem %u&apos;" modified="2025-05-05T05:05:05Z" count="2"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
</xbel>
)";

class RecentlyUsedFileTest : public testing::Test {
protected:
    QTemporaryDir folder;
    const QString song = folder.filePath("Mein Lied, für Ärger & 100%.mid");
    // Spaces, "%" and what is not ASCII percent-encoded as UTF-8; "," and "&" as they are, as GLib spells it.
    const QString songUri = "file://" + folder.path() + "/Mein%20Lied,%20f%C3%BCr%20%C3%84rger%20&%20100%25.mid";
    const QString list = folder.filePath("data/recently-used.xbel");
    const TRecentlyUsedFile desktop {list};
};

} // namespace

TEST_F(RecentlyUsedFileTest, EntersTheSongAsTheDesktopReadsIt)
{
    const QString otherSong = QString(OtherPrograms).replace("%SONG%", "file:///elsewhere/Anders.mid");
    // The same song in another spelling (hex digits in lower case, "," encoded) is the same bookmark.
    const QString otherSpelling = QString(songUri).replace("%C3%BC", "%c3%bc").replace(",", "%2C");
    const QString songBookmarked = QString(OtherPrograms).replace("%SONG%", otherSpelling.toHtmlEscaped());
    const QString songsHead = OtherPrograms.left(OtherPrograms.indexOf("  <bookmark href=\"%SONG%"));
    // What this program does not know, in the others' bookmarks and in the song's.
    const QString unknown = QString(songBookmarked).replace("</info>", "<metadata owner=\"http://example.org/x\"><thing a = 'b'>&amp;</thing></metadata></info>");
    const TApplication once {"midi-korvanel %u", FirstStamp, 1};
    const TApplication twice {"midi-korvanel %u", SecondStamp, 2};
    const struct {
        const char* name;
        std::optional<QString> before; // none: there is no list yet
        int entries;                   // how often the song is entered: First, then Second
        QString kept;                  // what stays of before as it was, at the start of the list
        QString href, added, title;    // the song's bookmark's
        std::map<QString, TApplication> applications;
    } cases[] {
        {"no list yet", std::nullopt, 1, "", songUri, FirstStamp, "", {{"MIDI-Korvanel", once}}},
        {"the same song again", std::nullopt, 2, "", songUri, FirstStamp, "", {{"MIDI-Korvanel", twice}}},
        {"other programs' list", otherSong, 2, otherSong.chopped(8), songUri, FirstStamp, "", {{"MIDI-Korvanel", twice}}},
        {"the song bookmarked by another program", songBookmarked, 2, songsHead, otherSpelling, "2025-05-05T05:05:05Z", "Das Lied",
            {{"Videos", {"'totem %u'", "2025-05-05T05:05:05Z", 2}}, {"MIDI-Korvanel", twice}}},
        {"what this program does not know", unknown, 1, unknown.left(unknown.indexOf("  <bookmark href=\"" + otherSpelling.toHtmlEscaped())), otherSpelling,
            "2025-05-05T05:05:05Z", "Das Lied", {{"Videos", {"'totem %u'", "2025-05-05T05:05:05Z", 2}}, {"MIDI-Korvanel", once}}},
        {"an empty list with no namespaces", QString("<xbel version=\"1.0\"/>"), 1, "<xbel version=\"1.0\"", songUri, FirstStamp, "",
            {{"MIDI-Korvanel", once}}},
        {"a bare bookmark of the song", "<xbel version=\"1.0\"><bookmark href=\"" + songUri.toHtmlEscaped() + "\" added=\"2020-01-01T00:00:00Z\"/></xbel>", 1,
            "<xbel version=\"1.0\">", songUri, "2020-01-01T00:00:00Z", "", {{"MIDI-Korvanel", once}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(list);
        bool glibReadsBefore = true;
        if (c.before) {
            Write(list, c.before->toUtf8());
            glibReadsBefore = GlibLoads(list);
        }
        for (int i = 0; i < c.entries; ++i)
            EXPECT_EQ(desktop.Enter(song, "audio/midi", i == 0 ? First : Second).toStdString(), "");
        const QByteArray after = Read(list);
        SCOPED_TRACE(after.toStdString());

        const std::map<QString, TBookmark> bookmarks = Bookmarks(after);
        ASSERT_EQ(bookmarks.count(song), 1u);
        const TBookmark& entry = bookmarks.at(song);
        EXPECT_EQ(entry.Href, c.href);
        EXPECT_EQ(entry.Added, c.added);
        const QString last = c.entries == 1 ? FirstStamp : SecondStamp;
        EXPECT_EQ(entry.Modified, last);
        EXPECT_EQ(entry.Visited, last);
        EXPECT_EQ(entry.MimeType, "audio/midi");
        EXPECT_EQ(entry.Title, c.title);
        EXPECT_EQ(entry.Applications, c.applications);
        if (c.before) { // only the song's bookmark is new
            EXPECT_TRUE(after.startsWith(c.kept.toUtf8()));
            EXPECT_EQ(after.count("<thing a=\"b\">&amp;</thing>") + after.count("<thing a = 'b'>&amp;</thing>"), c.before->count("<thing"));
            EXPECT_EQ(bookmarks.size(), Bookmarks(c.before->toUtf8()).size() + 1 - Bookmarks(c.before->toUtf8()).count(song));
        } else {
            EXPECT_EQ(bookmarks.size(), 1u);
            EXPECT_EQ(QFile(list).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadOwner | QFileDevice::WriteOwner),
                QFileDevice::Permissions {})
                << "private, as the desktop makes it";
        }
        if (!glibReadsBefore)
            continue; // GLib refuses elements it does not know
        const TGlibView glib = GlibView(list, entry.Href);
        EXPECT_TRUE(glib.Loaded);
        EXPECT_EQ(glib.Size, static_cast<int>(bookmarks.size()));
        EXPECT_EQ(glib.Exec, "midi-korvanel " + entry.Href.toStdString()); // GLib puts the address in
        EXPECT_EQ(glib.Count, static_cast<unsigned>(c.entries));
        EXPECT_EQ(glib.MimeType, "audio/midi");
        gchar* glibUri = g_filename_to_uri(song.toUtf8().constData(), nullptr, nullptr);
        EXPECT_EQ(songUri.toStdString(), glibUri) << "spelled as GLib spells it";
        g_free(glibUri);
    }
}

// A list this program cannot read as desktop bookmarks is someone's: it stays as it is,
// and what was wrong is said, naming it.
TEST_F(RecentlyUsedFileTest, AListThatIsNoneStaysAsItIs)
{
    const QByteArray cases[] {
        "",
        "<xbel version=\"1.0\"><bookmark href=\"file:///a.mid\"></xbel>",
        "<?xml version=\"1.0\"?><xbel><bookmark href=\"file:///a.mid\"/></xbel><xbel/>",
        "<html><body>not bookmarks</body></html>",
        "<xbel version=\"1.0\"><bookmark href=\"file:///\xC3\x28.mid\"/></xbel>", // not UTF-8
        QByteArray(OtherPrograms.toUtf8()).replace("</info>", "</inf>"),
    };
    for (const QByteArray& before : cases) {
        SCOPED_TRACE(before.toStdString());
        Write(list, before);
        const QString said = desktop.Enter(song, "audio/midi", First);
        EXPECT_TRUE(said.contains(list)) << said.toStdString();
        EXPECT_EQ(Read(list), before);
    }
}

// Where the list is no ordinary file, that is said at once: a named pipe would hold the
// window, waiting for a writer, every time a song is opened.
TEST_F(RecentlyUsedFileTest, AListThatIsNoOrdinaryFileIsSaidAtOnce)
{
    QDir().mkpath(QFileInfo(list).absolutePath());
    ASSERT_EQ(::mkfifo(QFile::encodeName(list).constData(), 0600), 0);
    auto entering = std::async(std::launch::async, [&] { return desktop.Enter(song, "audio/midi", First); });
    if (entering.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "still waiting on the pipe";
        ::close(::open(QFile::encodeName(list).constData(), O_WRONLY | O_NONBLOCK)); // a writer that leaves at once ends the wait
    }
    const QString said = entering.get();
    EXPECT_TRUE(said.contains(list)) << said.toStdString();
    EXPECT_FALSE(QFileInfo(list).isFile()) << "the pipe stays";
}

TEST(RecentSongsTest, KeepsTheLastTenNewestFirstAndEntersThemInTheDesktopsList)
{
    QSettings("MIDI-Korvanel", "MIDI-Korvanel").clear();
    const QTemporaryDir folder;
    const QString list = folder.filePath("recently-used.xbel");
    TRecentSongs recent(list);
    EXPECT_TRUE(recent.Songs().isEmpty());
    QStringList songs;
    for (int i = 1; i <= 11; ++i)
        songs << folder.filePath(QString("Lied %1.mid").arg(i));
    for (const QString& song : songs)
        recent.Add(song);
    QStringList newestFirst(songs.rbegin(), songs.rend());
    EXPECT_EQ(recent.Songs(), newestFirst.mid(0, 10));
    EXPECT_EQ(TPreferences().RecentSongs(), recent.Songs());

    // The same song again goes first, once.
    recent.Add(songs[4]);
    newestFirst.move(newestFirst.indexOf(songs[4]), 0);
    EXPECT_EQ(recent.Songs(), newestFirst.mid(0, 10));
    // Remembered.
    EXPECT_EQ(TRecentSongs(list).Songs(), recent.Songs());

    // The desktop's list holds every one, once; it keeps what other programs put there, the
    // program's own list only the last ten.
    const std::map<QString, TBookmark> bookmarks = Bookmarks(Read(list));
    EXPECT_EQ(bookmarks.size(), 11u);
    EXPECT_EQ(bookmarks.at(songs[4]).Applications.at("MIDI-Korvanel").Count, 2);
    // A RIFF-wrapped song has a type of its own.
    recent.Add(folder.filePath("Lied.RMI"));
    EXPECT_EQ(Bookmarks(Read(list)).at(folder.filePath("Lied.RMI")).MimeType, "audio/x-rmid");
}

TEST(RecentSongsTest, ASongGoneSinceIsSaidAndDropped)
{
    QSettings("MIDI-Korvanel", "MIDI-Korvanel").clear();
    const QTemporaryDir folder;
    TRecentSongs recent(folder.filePath("recently-used.xbel"));
    const QString there = folder.filePath("Da.mid");
    const QString gone = folder.filePath("Weg.mid");
    QFile(there).open(QIODevice::WriteOnly);
    recent.Add(there);
    recent.Add(gone);
    EXPECT_NO_THROW(recent.CheckThere(there));
    try {
        recent.CheckThere(gone);
        ADD_FAILURE() << "no message";
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()),
            "„Weg.mid“ gibt es im Ordner „" + folder.path().toStdString() + "“ nicht (File not found). Prüfen Sie den Namen und den Ordner.");
    }
    EXPECT_EQ(recent.Songs(), QStringList {there});
}

// A desktop list that is none keeps the songs out of it, says so once, and the program's own
// list goes on.
TEST(RecentSongsTest, ADesktopListThatIsNoneIsSaidOnce)
{
    QSettings("MIDI-Korvanel", "MIDI-Korvanel").clear();
    const QTemporaryDir folder;
    const QString list = folder.filePath("recently-used.xbel");
    Write(list, "<xbel>");
    TRecentSongs recent(list);
    testing::internal::CaptureStderr();
    recent.Add(folder.filePath("A.mid"));
    recent.Add(folder.filePath("B.mid"));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("midi-korvanel: „" + list.toStdString() + "“ ist keine Liste zuletzt benutzter Dateien"), 0u) << said;
    EXPECT_EQ(said.find("midi-korvanel", 1), std::string::npos) << said;
    EXPECT_EQ(Read(list), "<xbel>");
    EXPECT_EQ(recent.Songs(), (QStringList {folder.filePath("B.mid"), folder.filePath("A.mid")}));
}
