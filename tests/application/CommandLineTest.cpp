/*
 * Checks ParseCommandLine through the structure it returns: an empty Error means the arguments
 * were accepted, any other text that they were refused. Parse supplies the program name, so each
 * case lists only what a user would type after it.
 */
#include "application/CommandLine.h"

#include <gtest/gtest.h>

namespace {

TCommandLine Parse(QStringList arguments)
{
    arguments.prepend("midi-korvanel");
    return ParseCommandLine(arguments);
}

TEST(CommandLine, ReadsEveryOptionAndTheSong)
{
    const TCommandLine line = Parse({"--device", "2", "--soundfont", "/x/y.sf2", "song.mid"});
    EXPECT_EQ(line.Error, "");
    EXPECT_EQ(line.Device, 2);
    EXPECT_EQ(line.SoundFont, "/x/y.sf2");
    EXPECT_EQ(line.SongFiles, std::vector<std::string> {"song.mid"});
    EXPECT_TRUE(Parse({"--help"}).Help);
    EXPECT_TRUE(Parse({"-h"}).Help);
    EXPECT_TRUE(Parse({"--version"}).Version);
    EXPECT_TRUE(Parse({"--list-devices"}).ListDevices);
    const TCommandLine rendering = Parse({"--render", "out.flac", "--format", "pcm24", "song.mid"});
    EXPECT_EQ(rendering.Error, "");
    EXPECT_EQ(rendering.RenderFile, "out.flac");
    EXPECT_EQ(rendering.Format, render::TSampleFormat::Pcm24);
    EXPECT_EQ(rendering.SongFiles, std::vector<std::string> {"song.mid"});
    const TCommandLine none = Parse({});
    EXPECT_FALSE(none.Device);
    EXPECT_TRUE(none.SongFiles.empty());
    // Songs keep the order they were given in, and a name without an extension is taken too.
    const TCommandLine several = Parse({"a.mid", "Lieder", "b.kar"});
    EXPECT_EQ(several.Error, "");
    // The extra parentheses keep the macro from splitting its argument at the commas in the
    // braces.
    EXPECT_EQ(several.SongFiles, (std::vector<std::string> {"a.mid", "Lieder", "b.kar"}));
}

TEST(CommandLine, SaysWhatIsWrong)
{
    // In order: an unknown option, a missing, a non-numeric and a negative device number, two
    // songs for one rendering, none for it, an unknown format, and a format without --render. Only
    // the presence of a message is checked, not its wording.
    for (const QStringList& arguments : {QStringList {"--bogus"}, QStringList {"--device"}, QStringList {"--device", "x"},
             QStringList {"--device", "-1"}, QStringList {"--render", "a.wav", "a.mid", "b.mid"}, QStringList {"--render", "a.wav"},
             QStringList {"--render", "a.wav", "--format", "mp3", "a.mid"}, QStringList {"--format", "float", "a.mid"}})
        EXPECT_NE(Parse(arguments).Error, "") << arguments.join(' ').toStdString();
}

TEST(CommandLine, HelpNamesEveryOption)
{
    // The search is literal, so the value names (N, FILE, OUT, F) must follow their options after
    // exactly one space.
    for (const char* option : {"--help", "--version", "--list-devices", "--device N", "--soundfont FILE", "--render OUT", "--format F"})
        EXPECT_NE(HelpText().find(option), std::string::npos) << option;
}

} // namespace
