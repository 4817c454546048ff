/*
 * Keeps the last opened songs in the preferences and enters each added one in the desktop's list
 * too. Add and CheckThere both build on Without, which asks the preferences for the list at each
 * call. Paths are compared as text, so CheckThere drops an entry only when given the path as it
 * was stored.
 */
#include "application/RecentSongs.h"

#include "application/FileMessages.h"

#include <QDateTime>
#include <QFileInfo>

#include <iostream>
#include <stdexcept>
#include <utility>

namespace {

// The desktop's type for the song: a RIFF-wrapped one (.rmi) has a type of its own.
QString MimeType(const QString& path)
{
    return QFileInfo(path).suffix().compare("rmi", Qt::CaseInsensitive) == 0 ? "audio/x-rmid" : "audio/midi";
}

} // namespace

TRecentSongs::TRecentSongs(QString desktopList) : desktop(std::move(desktopList)) {}

QStringList TRecentSongs::Songs() const
{
    return preferences.RecentSongs().mid(0, Kept); // a longer list is one edited by hand
}

void TRecentSongs::Add(const QString& path)
{
    const QString song = QFileInfo(path).absoluteFilePath();
    QStringList songs = Without(song);
    songs.prepend(song);
    preferences.SetRecentSongs(songs.mid(0, Kept));
    const QString problem = desktop.Enter(song, MimeType(song), QDateTime::currentDateTimeUtc());
    if (!problem.isEmpty() && problem != said)
        std::cerr << "midi-korvanel: " << problem.toStdString() << '\n';
    // Set on success too, so a problem that went away and comes back is told again.
    said = problem;
}

QStringList TRecentSongs::Without(const QString& path) const
{
    QStringList songs = Songs();
    songs.removeAll(path);
    return songs;
}

void TRecentSongs::CheckThere(const QString& path)
{
    if (QFileInfo::exists(path))
        return;
    preferences.SetRecentSongs(Without(path));
    throw std::runtime_error(RefusedSongText(path, "File not found").toStdString());
}
