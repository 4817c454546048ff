/*
 * Compares whole German messages about unusable songs and SoundFonts with the texts expected, so a
 * changed word, quotation mark or space has to be changed here too. A song's message is made from
 * its path and the reader's English reason, so the song paths are made up. A SoundFont's depends
 * on what lies at the path, so small temporary files with chosen first bytes are set up for it.
 */
#include "application/FileMessages.h"

#include "TempFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each refusal of the reader, and one it has no words of its own for, around its text.
TEST(FileMessages, ARefusedSongSaysWhichFileWhyAndWhatToDo)
{
    // Only the missing file's sentence names the folder, taken from the path: „/a/b“. The last
    // reason has no sentence of its own and comes out in the general one.
    const struct {
        const char* reader;
        const char* said;
    } cases[] {
        {"Invalid midi format!", "„Text.mid“ ist keine MIDI-Datei (Invalid midi format!). Wählen Sie eine Standard-MIDI-Datei (.mid)."},
        {"Read beyond end of file", "„Text.mid“ ist unvollständig: die Datei endet, bevor ihre letzte Spur zu Ende ist "
                                    "(Read beyond end of file). Laden oder kopieren Sie sie noch einmal."},
        {"File not found", "„Text.mid“ gibt es im Ordner „/a/b“ nicht (File not found). Prüfen Sie den Namen und den Ordner."},
        {"File access denied", "„Text.mid“ darf nicht gelesen werden (File access denied). Erlauben Sie das Lesen der Datei oder "
                               "wählen Sie eine andere."},
        {"Not a regular file", "„Text.mid“ ist keine gewöhnliche Datei (Not a regular file). Wählen Sie eine MIDI-Datei."},
        {"File too large: songs of up to 1 GiB are read", "„Text.mid“ konnte nicht geladen werden (File too large: songs of up "
                                                          "to 1 GiB are read). Wählen Sie eine andere Datei."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RefusedSongText("/a/b/Text.mid", c.reader).toStdString(), c.said) << c.reader;
}

// A name that looks like a place marker stays as it is.
TEST(FileMessages, TheFilesNameIsTakenAsItIs)
{
    // Were the name put in first and the reason by a later arg() call, the %2 in the name would be
    // replaced by the reason as well.
    EXPECT_EQ(RefusedSongText("/a/%2 %3.mid", "Invalid midi format!").toStdString(),
        "„%2 %3.mid“ ist keine MIDI-Datei (Invalid midi format!). Wählen Sie eine Standard-MIDI-Datei (.mid).");
}

TEST(FileMessages, ASoundFontIsJudgedByItsFirstBytes)
{
    // Ends every refusal below; a usable file gets an empty text, without this advice.
    const std::string instead =
        " Der eingebaute Synthesizer spielt mit der SoundFont des Systems. Geben Sie bei --soundfont eine SoundFont-Datei (.sf2) an.";
    const TempFile text(Bytes {'k', 'e', 'i', 'n', 'e', ' ', 'S', 'o', 'u', 'n', 'd', 'F', 'o', 'n', 't'}, ".sf2");
    // RIFF opens many kinds of file; the four letters at bytes 8 to 11 tell which, and WAVE is no
    // SoundFont.
    const TempFile wave(Bytes {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, ".sf2");
    // Ten bytes: the kind breaks off after two of its four letters, which must be refused too.
    const TempFile shortened(Bytes {'R', 'I', 'F', 'F', 4, 0, 0, 0, 's', 'f'}, ".sf2");
    // These twelve bytes are enough to be accepted, though no instruments follow them.
    const TempFile soundFont(Bytes {'R', 'I', 'F', 'F', 4, 0, 0, 0, 's', 'f', 'b', 'k'}, ".sf2");
    const TempFile downloadable(Bytes {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'D', 'L', 'S', ' '}, ".dls");
    const std::string folder = std::filesystem::temp_directory_path().string();
    const struct {
        std::string path;
        std::string said;
    } cases[] {
        {folder + "/fehlt.sf2", "Die SoundFont „" + folder + "/fehlt.sf2“ gibt es nicht." + instead},
        {folder, "„" + folder + "“ ist keine gewöhnliche Datei und damit keine SoundFont." + instead},
        {text.Path(), "„" + text.Path() + "“ ist keine SoundFont: die Datei beginnt nicht wie eine SoundFont (.sf2) oder eine DLS-Datei." + instead},
        {wave.Path(), "„" + wave.Path() + "“ ist keine SoundFont: die Datei beginnt nicht wie eine SoundFont (.sf2) oder eine DLS-Datei." + instead},
        {shortened.Path(),
            "„" + shortened.Path() + "“ ist keine SoundFont: die Datei beginnt nicht wie eine SoundFont (.sf2) oder eine DLS-Datei." + instead},
        {soundFont.Path(), ""},
        {downloadable.Path(), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SoundFontProblem(QString::fromStdString(c.path)).toStdString(), c.said) << c.path;
}

} // namespace
