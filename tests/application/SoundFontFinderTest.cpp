/*
 * Checks the SoundFont search in two steps: which folders a given environment leads to, and which
 * files a search of given folders lists. The first works on made-up environments alone, so the
 * machine's own variables play no part. The second builds a small tree in a temporary folder and
 * compares names and paths in order.
 */
#include "application/SoundFontFinder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Opening a file for writing does not create its folders, so they are made first. Four bytes are
// enough here: the files expected in the list hold no more than these.
void Touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
}

std::vector<std::pair<QString, QString>> NamesAndPaths(const std::vector<TSoundFontEntry>& fonts)
{
    std::vector<std::pair<QString, QString>> found;
    for (const TSoundFontEntry& font : fonts)
        found.emplace_back(font.Name, font.Path);
    return found;
}

TEST(SoundFontFinder, FoldersComeFromTheDesktopsDataFoldersWithTheirDefaults)
{
    // In the second case the empty part between the colons of "/a::/b" adds no folder.
    const struct {
        QStringList variables; // NAME=value
        QStringList folders;
    } cases[] {
        {{"HOME=/h"}, {"/h/.local/share/soundfonts", "/h/.local/share/sounds/sf2", "/usr/local/share/soundfonts",
                          "/usr/local/share/sounds/sf2", "/usr/share/soundfonts", "/usr/share/sounds/sf2"}},
        {{"HOME=/h", "XDG_DATA_HOME=/d", "XDG_DATA_DIRS=/a::/b"},
            {"/d/soundfonts", "/d/sounds/sf2", "/a/soundfonts", "/a/sounds/sf2", "/b/soundfonts", "/b/sounds/sf2"}},
    };
    for (const auto& c : cases) {
        QProcessEnvironment environment;
        // Only the first "=" splits name from value; section(1) keeps all that follows.
        for (const QString& variable : c.variables)
            environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
        EXPECT_EQ(SoundFontFolders(environment), c.folders) << c.variables.join(' ').toStdString();
    }
}

// Found in every folder and below; each file once, a link left out for its target; a name
// that two folders hold carries its folder.
TEST(SoundFontFinder, FindsEverySoundFontOnceByName)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString home = root.path() + "/home/soundfonts";
    const QString shared = root.path() + "/share/sounds/sf2";
    Touch(home + "/Piano.sf3");
    Touch(home + "/more/Orgel.sf2");
    Touch(home + "/notes.txt");
    // Ends in ".part", so the ".sf2" inside the name must not count.
    Touch(home + "/Piano.sf2.part");
    Touch(shared + "/FluidR3_GM.sf2");
    Touch(shared + "/Piano.sf2");
    ASSERT_TRUE(QFile::link(shared + "/FluidR3_GM.sf2", shared + "/default-GM.sf2"));
    // The link is made although its target does not exist; the list must leave it out.
    ASSERT_TRUE(QFile::link(root.path() + "/gone.sf2", shared + "/broken.sf2"));
    ASSERT_TRUE(QFile::link(root.path() + "/home", home + "/loop")); // a folder above: not followed

    const std::vector<TSoundFontEntry> fonts = FindSoundFonts({home, root.path() + "/missing", shared});
    // FluidR3_GM comes first although its folder is given last: the order is by name, not by
    // folder.
    const std::vector<std::pair<QString, QString>> expected {
        {"FluidR3_GM", shared + "/FluidR3_GM.sf2"},
        {"Orgel", home + "/more/Orgel.sf2"},
        {"Piano (" + home + ")", home + "/Piano.sf3"},
        {"Piano (" + shared + ")", shared + "/Piano.sf2"},
    };
    EXPECT_EQ(NamesAndPaths(fonts), expected);
}

} // namespace
