#include "song/Lyrics.h"

#include "song/MidiFile.h"
#include "song/SongText.h"

#include <algorithm>
#include <string_view>

namespace song {

namespace {

constexpr std::uint8_t TextEvent = 1, LyricEvent = 5;
constexpr std::size_t LongestLine = 60; // a song without line marks still fits the window

struct TWord {
    std::int32_t Tick;
    std::string_view Bytes;
};

bool IsTag(std::string_view text)
{
    return text.starts_with('@');
}

std::vector<TWord> EventsOfType(const TMidiTrack& track, std::uint8_t type)
{
    std::vector<TWord> words;
    for (int n = 0; n < track.MetaEventTotal(); ++n)
        if (const PMidiEvent event = track.EventAt(track.MetaEventIndex(n)); event->Data1 == type)
            words.push_back({event->AbsTime, event->Text()});
    return words;
}

// Lyric events wherever they are; else a karaoke file's words: the text events of the
// track that has the most of them besides its tags, where the song has tags at all.
std::vector<TWord> SungWords(const TMidiFile& song)
{
    std::vector<TWord> lyrics;
    for (int t = 0; t < song.TrackCount(); ++t) {
        const std::vector<TWord> found = EventsOfType(*song.TrackAt(t), LyricEvent);
        lyrics.insert(lyrics.end(), found.begin(), found.end());
    }
    if (!lyrics.empty()) {
        std::stable_sort(lyrics.begin(), lyrics.end(), [](const TWord& a, const TWord& b) { return a.Tick < b.Tick; });
        return lyrics;
    }
    bool tagged = false;
    std::vector<TWord> words;
    for (int t = 0; t < song.TrackCount(); ++t) {
        std::vector<TWord> texts = EventsOfType(*song.TrackAt(t), TextEvent);
        tagged = tagged || std::any_of(texts.begin(), texts.end(), [](const TWord& w) { return IsTag(w.Bytes); });
        std::erase_if(texts, [](const TWord& w) { return IsTag(w.Bytes); });
        if (texts.size() > words.size())
            words = std::move(texts);
    }
    return tagged ? words : std::vector<TWord> {};
}

bool EndsLine(char c)
{
    return c == '\r' || c == '\n';
}

} // namespace

std::vector<TLyricLine> ReadLyrics(const TMidiFile& song)
{
    const TTextEncoding encoding = SongEncoding(song);
    std::vector<TLyricLine> lines(1);
    std::size_t lineLength = 0;
    auto breakLine = [&] {
        if (!lines.back().empty())
            lines.emplace_back();
        lineLength = 0;
    };
    for (const TWord& word : SungWords(song)) {
        std::string_view text = word.Bytes;
        if (text.starts_with('/') || text.starts_with('\\')) {
            breakLine();
            text.remove_prefix(1);
        }
        const bool lineEnds = !text.empty() && EndsLine(text.back());
        while (!text.empty() && (EndsLine(text.back()) || text.back() == '\0'))
            text.remove_suffix(1);
        std::string syllable = ToUtf8(text, encoding);
        std::erase_if(syllable, [](char c) { return c == '\0' || EndsLine(c); });
        if (!syllable.empty()) {
            if (lineLength + syllable.size() > LongestLine && syllable.starts_with(' '))
                breakLine();
            lineLength += syllable.size();
            lines.back().push_back({word.Tick, std::move(syllable)});
        }
        if (lineEnds)
            breakLine();
    }
    if (lines.back().empty())
        lines.pop_back();
    return lines;
}

} // namespace song
