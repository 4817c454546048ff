#pragma once

// The desktop's list of recently used files (recently-used.xbel, desktop bookmarks that GTK
// and KDE read), into which the program enters the songs it plays. Everything of other
// programs stays as it was, byte for byte; a file that cannot be read as such a list is left
// alone.

#include <QDateTime>
#include <QString>

#include <utility>

class TRecentlyUsedFile {
public:
    explicit TRecentlyUsedFile(QString path_) : path(std::move(path_)) {}

    // $XDG_DATA_HOME/recently-used.xbel, by default in ~/.local/share.
    static QString DesktopPath();
    const QString& Path() const { return path; }

    // Enters the song (an absolute path) as used by this program at that time: its entry
    // where there is one, else a new one. Returns "" or why the list was left as it was.
    QString Enter(const QString& song, const QString& mimeType, const QDateTime& when) const;

private:
    QString path;
};
