#pragma once

// The SoundFonts on this machine, where desktops keep them: sounds/sf2 and soundfonts
// under each of the XDG data folders, the user's own first.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <vector>

struct TSoundFontEntry {
    QString Name; // the file's name without its suffix; with its folder where two share it
    QString Path;
};

// In the order searched: the user's data folder (XDG_DATA_HOME, else ~/.local/share), then
// each of XDG_DATA_DIRS (else /usr/local/share and /usr/share).
QStringList SoundFontFolders(const QProcessEnvironment& environment);

// Every .sf2 and .sf3 file in the folders and below them, each file once (a link and its
// target are one: the target's own name is kept), ordered by name, case aside.
std::vector<TSoundFontEntry> FindSoundFonts(const QStringList& folders);
