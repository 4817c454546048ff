#pragma once

// The songs last opened, newest first, remembered between starts and entered in the desktop's
// list of recently used files as well.

#include "application/Preferences.h"
#include "application/RecentlyUsedFile.h"

#include <QStringList>

class TRecentSongs {
public:
    static constexpr qsizetype Kept = 10;

    explicit TRecentSongs(QString desktopList = TRecentlyUsedFile::DesktopPath());

    QStringList Songs() const;
    // The song (a path the reader has read) goes first, once; the oldest beyond Kept goes.
    // A desktop list that cannot take it is left as it was, and why is said on stderr, once
    // while it stays so.
    void Add(const QString& path);
    // Raises what the window says of a song gone since it was opened, having dropped it
    // from the list.
    void CheckThere(const QString& path);

private:
    QStringList Without(const QString& path) const;

    TPreferences preferences;
    TRecentlyUsedFile desktop;
    QString said; // what was last said of the desktop's list
};
