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

TEST(Lyrics, TheLyricEventsOfTheTrackWithTheMostAreTheWordsAndEndTheirLinesWithAReturn)
{
    TMidiFile song;
    // Text events too, but the lyric events are the words; the other track's, between
    // them in time, are not: the second track has more.
    LoadTracks(song, 96,
        {TrackWriter().Text(10, 5, "the ").Text(20, 5, "ci").Text(20, 5, "ty"),
            TrackWriter().Text(0, 1, "@T not sung").Text(0, 5, "Oh ").Text(20, 5, "when\r").Text(20, 5, "the ")
                .Text(20, 5, "\r").Text(5, 5, "saints")});
    EXPECT_EQ(Shown(song), (std::vector<std::string> {"0:Oh |20:when", "40:the ", "65:saints"}));
}

TEST(Lyrics, OfTwoVersesUnderTheSameNotesTheFirstIsSung)
{
    TMidiFile song;
    // "take some cash" and "lock your door" on the same notes; a lone mark still ends its line.
    LoadTracks(song, 96,
        {TrackWriter().Text(0, 5, "1. ").Text(0, 5, "If ").Text(10, 5, "you're ").Text(10, 5, "ci").Text(0, 5, "ci")
                .Text(10, 5, "ty ").Text(0, 5, "ty ").Text(10, 5, "take ").Text(0, 5, "lock\r").Text(10, 5, "some ")
                .Text(0, 5, "your ").Text(10, 5, "cash").Text(0, 5, "\r").Text(0, 5, "door").Text(10, 5, "more")});
    EXPECT_EQ(Shown(song),
        (std::vector<std::string> {"0:1. |0:If |10:you're |20:ci|30:ty |40:take |50:some |60:cash", "70:more"}));

    // Two syllables of one verse on a moment of their own are both sung.
    LoadTracks(song, 96, {TrackWriter().Text(0, 5, "Gott ").Text(10, 5, "mit ").Text(10, 5, "uns ").Text(10, 5, "al").Text(0, 5, "len")});
    EXPECT_EQ(Shown(song), (std::vector<std::string> {"0:Gott |10:mit |20:uns |30:al|30:len"}));
}

// Twinkle's words in a karaoke file's words track, after the header texts given; the tag
// track as such files have it, with information of its own.
std::vector<TrackWriter> KaraokeWithHeader(const std::vector<std::string>& header, std::uint8_t type, std::uint32_t first)
{
    TrackWriter tags;
    tags.Text(0, 3, "Soft Karaoke").Text(0, 1, "@KMIDI KARAOKE FILE").Text(0, 1, "@V0100").Text(0, 1, "@I")
        .Text(0, 1, "DURATION: 46").End();
    TrackWriter words;
    words.Text(0, 3, "Words");
    for (const std::string& text : header)
        words.Text(0, type, text);
    words.Text(first, type, "\\Twin").Text(10, type, "kle ").Text(10, type, "/lit").Text(10, type, "tle");
    return {tags, words.End(), TrackWriter().Short(0, 0x90, 60, 90).End(100)};
}

TEST(Lyrics, AKaraokeFilesTagsAndTheInformationWrittenWithThemAreNotSung)
{
    const struct {
        const char* name;
        std::vector<std::string> header;
        std::uint8_t type;
        std::uint32_t first; // tick of the first word
    } cases[] = {
        {"tags", {"@LENGL", "@TTwinkle, Twinkle, Little Star", "@TTraditional"}, 1, 96},
        {"lines after an @I", {"@LENGL", "@TTwinkle", "@IDURATION: 46", "KARAOKE BY NOBODY", "DURATION: 46"}, 1, 96},
        {"a line before the first word", {"@TTwinkle", "Sequenced by nobody"}, 1, 96},
        {"the first word with the tags", {"@TTwinkle", "Sequenced by nobody"}, 1, 0},
        {"tags in lyric events", {"@LENGL", "@TTwinkle", "DURATION: 46"}, 5, 96},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMidiFile song;
        LoadTracks(song, 96, KaraokeWithHeader(c.header, c.type, c.first));
        const std::string at = std::to_string(c.first);
        EXPECT_EQ(Shown(song), (std::vector<std::string> {at + ":Twin|" + std::to_string(c.first + 10) + ":kle ",
                                   std::to_string(c.first + 20) + ":lit|" + std::to_string(c.first + 30) + ":tle"}));
    }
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
