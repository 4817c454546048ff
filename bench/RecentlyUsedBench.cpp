// Entering a song in the desktop's list of recently used files, which the window does on the
// GUI thread at every song loaded: lists of 100 and 2000 other programs' bookmarks, beside
// GLib's load, add and save of the same list, which GTK does for each file a program opens.

#include "application/RecentlyUsedFile.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <glib.h>

namespace {

// As GTK writes it: one document bookmark after the other.
QByteArray OthersList(int bookmarks)
{
    QByteArray list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\"\n"
                      "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
                      "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n>\n";
    for (int i = 0; i < bookmarks; ++i)
        list += "  <bookmark href=\"file:///home/anna/Dokumente/Brief%20" + QByteArray::number(i)
            + ".odt\" added=\"2025-01-02T03:04:05.678901Z\" modified=\"2025-01-02T03:04:05.678901Z\" visited=\"2025-01-02T03:04:05.678901Z\">\n"
              "    <info>\n      <metadata owner=\"http://freedesktop.org\">\n        <mime:mime-type type=\"application/vnd.oasis.opendocument.text\"/>\n"
              "        <bookmark:applications>\n          <bookmark:application name=\"LibreOffice\" exec=\"&apos;soffice %u&apos;\" "
              "modified=\"2025-01-02T03:04:05.678901Z\" count=\"1\"/>\n        </bookmark:applications>\n      </metadata>\n    </info>\n  </bookmark>\n";
    return list + "</xbel>\n";
}

struct TList {
    explicit TList(int bookmarks)
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(OthersList(bookmarks));
        size = file.size();
    }
    QTemporaryDir folder;
    QString path = folder.filePath("recently-used.xbel");
    qint64 size = 0;
};

void Korvanel(benchmark::State& state)
{
    const TList list(static_cast<int>(state.range(0)));
    const TRecentlyUsedFile desktop(list.path);
    for (auto _ : state)
        if (!desktop.Enter("/home/anna/Musik/Lied.mid", "audio/midi", QDateTime::currentDateTimeUtc()).isEmpty())
            state.SkipWithError("not entered");
    state.counters["list bytes"] = double(list.size);
}

void Glib(benchmark::State& state)
{
    const TList list(static_cast<int>(state.range(0)));
    const QByteArray path = list.path.toLocal8Bit();
    for (auto _ : state) {
        GBookmarkFile* file = g_bookmark_file_new();
        g_bookmark_file_load_from_file(file, path.constData(), nullptr);
        g_bookmark_file_add_application(file, "file:///home/anna/Musik/Lied.mid", "Peer", "peer %u");
        g_bookmark_file_set_mime_type(file, "file:///home/anna/Musik/Lied.mid", "audio/midi");
        if (!g_bookmark_file_to_file(file, path.constData(), nullptr))
            state.SkipWithError("not saved");
        g_bookmark_file_free(file);
    }
    state.counters["list bytes"] = double(list.size);
}

} // namespace

BENCHMARK(Korvanel)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Glib)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
