// The words of a song, from lyric events and from karaoke files in either encoding.

#include "song/Lyrics.h"
#include "song/SongText.h"

#include "SongFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using smf::TrackWriter;

namespace {

// Lines as "tick:syllable" joined by "|".
std::vector<std::string> Shown(const TMidiFile& song)
{
    std::vector<std::string> lines;
    for (const song::TLyricLine& line : song::ReadLyrics(song)) {
        std::string text;
        for (const song::TSyllable& syllable : line)
            text += (text.empty() ? "" : "|") + std::to_string(syllable.Tick) + ":" + syllable.Text;
        lines.push_back(text);
    }
    return lines;
}

// A karaoke file as such files are made: tags in the first track, the words with their
// tags in the second, the notes in a third.
std::vector<TrackWriter> Karaoke(const std::vector<std::string>& words)
{
    TrackWriter tags;
    tags.Text(0, 1, "@KMIDI KARAOKE FILE").End();
    TrackWriter sung;
    sung.Text(0, 1, "@LGERM").Text(0, 1, "@TStille Nacht");
    for (const std::string& word : words)
        sung.Text(10, 1, word);
    TrackWriter notes;
    notes.Text(0, 1, "Piano").Short(0, 0x90, 60, 90).End(100);
    return {tags, sung.End(), notes};
}

TEST(Lyrics, AKaraokeFileSingsItsWordsTrackInLinesAndVerses)
{
    TMidiFile song;
    LoadTracks(song, 96, Karaoke({"\\Stil", "le ", "Nacht, ", "/hei", "li", "ge ", "Nacht", "\\Al", "les"}));
    EXPECT_EQ(Shown(song), (std::vector<std::string> {"10:Stil|20:le |30:Nacht, ", "40:hei|50:li|60:ge |70:Nacht",
                               "80:Al|90:les"}));
}

TEST(Lyrics, LyricEventsComeFirstAndEndTheirLinesWithAReturn)
{
    TMidiFile song;
    // Text events too, but the lyric events are the words; two tracks merge by time.
    LoadTracks(song, 96,
        {TrackWriter().Text(0, 1, "@T not sung").Text(0, 5, "Oh ").Text(20, 5, "when\r").Text(20, 5, "the\n"),
            TrackWriter().Text(10, 5, "the ").Text(50, 5, "\r").Text(5, 5, "saints")});
    EXPECT_EQ(Shown(song), (std::vector<std::string> {"0:Oh |10:the |20:when", "40:the", "65:saints"}));
}

TEST(Lyrics, TheSongsTextsAreReadAsUtf8OrElseAsWindows1252)
{
    const struct {
        const char* name;
        std::string word;
        std::string shown;
    } cases[] = {
        {"UTF-8", "Gr\xC3\xBC\xC3\x9F Gott \xE2\x82\xAC", "Gr\xC3\xBC\xC3\x9F Gott \xE2\x82\xAC"},
        {"Windows-1252", "Gr\xFC\xDF Gott \x80", "Gr\xC3\xBC\xC3\x9F Gott \xE2\x82\xAC"},
        {"a stray lead byte", "\xC3", "\xC3\x83"},
        {"an overlong form", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMidiFile song;
        LoadTracks(song, 96, Karaoke({c.word}));
        EXPECT_EQ(Shown(song), std::vector<std::string> {"10:" + c.shown});
    }
    // One undecodable text decides for the whole song: its other texts are Windows-1252 too.
    TMidiFile song;
    LoadTracks(song, 96, Karaoke({"\xC3\xBC", "\xFC"}));
    EXPECT_EQ(Shown(song), std::vector<std::string> {"10:\xC3\x83\xC2\xBC|20:\xC3\xBC"});
}

TEST(Lyrics, ASongWithoutWordsHasNoLines)
{
    TMidiFile song;
    // Text events alone, without karaoke tags, are not words to sing.
    LoadTracks(song, 96, {TrackWriter().Text(0, 1, "Composed by someone").Text(0, 3, "Title").Short(0, 0x90, 60, 90).End(10)});
    EXPECT_TRUE(song::ReadLyrics(song).empty());
}

} // namespace
