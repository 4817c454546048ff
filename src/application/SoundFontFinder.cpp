/*
 * Derives the folders to search from the environment and turns the files found there into a list
 * for display. The files are gathered in folder order, reduced to one entry for each real file,
 * given a folder where names clash, and sorted last.
 */
#include "application/SoundFontFinder.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

QStringList SoundFontFolders(const QProcessEnvironment& environment)
{
    QString home = environment.value("XDG_DATA_HOME");
    // A variable set but empty counts as not set.
    if (home.isEmpty())
        home = environment.value("HOME") + "/.local/share";
    QStringList dataFolders {home};
    QString shared = environment.value("XDG_DATA_DIRS");
    if (shared.isEmpty())
        shared = "/usr/local/share:/usr/share";
    // An empty part, as in "/a::/b", would otherwise lead to "/soundfonts" at the root.
    dataFolders += shared.split(':', Qt::SkipEmptyParts);
    QStringList folders;
    for (const QString& data : dataFolders)
        folders << data + "/soundfonts" << data + "/sounds/sf2";
    return folders;
}

std::vector<TSoundFontEntry> FindSoundFonts(const QStringList& folders)
{
    std::vector<QFileInfo> files;
    for (const QString& folder : folders) {
        // Linked folders are not followed: a link to a folder above would never end.
        QDirIterator found(folder, {"*.sf2", "*.sf3"}, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
        while (found.hasNext())
            files.emplace_back(found.nextFileInfo());
    }
    // A file itself before a link to it, so that the link is the one left out.
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) { return !a.isSymLink() && b.isSymLink(); });
    std::vector<TSoundFontEntry> fonts;
    QSet<QString> seen;
    for (const QFileInfo& file : files) {
        const QString target = file.canonicalFilePath();
        if (target.isEmpty() || seen.contains(target))
            continue; // a broken link, or a file already found
        seen.insert(target);
        fonts.push_back({file.completeBaseName(), file.absoluteFilePath()});
    }
    for (TSoundFontEntry& font : fonts) {
        // Compares the files' names, not Name, which this loop changes: once the first "Piano" has
        // become "Piano (/a)", the second would find no twin and stay without its folder.
        const bool shared = std::count_if(fonts.begin(), fonts.end(), [&](const TSoundFontEntry& other) {
            return QFileInfo(other.Path).completeBaseName() == QFileInfo(font.Path).completeBaseName();
        }) > 1;
        if (shared)
            font.Name += " (" + QFileInfo(font.Path).absolutePath() + ")";
    }
    // Sorted after the folders are added, as they are part of the name compared.
    std::sort(fonts.begin(), fonts.end(), [](const TSoundFontEntry& a, const TSoundFontEntry& b) {
        return QString::compare(a.Name, b.Name, Qt::CaseInsensitive) < 0;
    });
    return fonts;
}
