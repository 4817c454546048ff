#include "song/Lyrics.h"

#include "song/MidiFile.h"
#include "song/SongText.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace song {

namespace {

constexpr std::uint8_t TextEvent = 1, LyricEvent = 5;

struct TWord {
    std::int32_t Tick;
    std::string_view Bytes;
};

bool IsTag(std::string_view text)
{
    return text.starts_with('@');
}

bool StartsLine(std::string_view text)
{
    return text.starts_with('/') || text.starts_with('\\');
}

bool EndsLine(char c)
{
    return c == '\r' || c == '\n';
}

// Whether the text has more than line marks.
bool HasSyllable(std::string_view text)
{
    return text.find_first_not_of(std::string_view("/\\\r\n\0", 5)) != std::string_view::npos;
}

std::vector<TWord> EventsOfType(const TMidiTrack& track, std::uint8_t type)
{
    std::vector<TWord> words;
    for (int n = 0; n < track.MetaEventTotal(); ++n)
        if (const PMidiEvent event = track.EventAt(track.MetaEventIndex(n)); event->Data1 == type)
            words.push_back({event->AbsTime, event->Text()});
    return words;
}

// The moment of the song's last tag among its events of the type; none without tags.
std::optional<std::int32_t> HeaderEnd(const TMidiFile& song, std::uint8_t type)
{
    std::optional<std::int32_t> end;
    for (int t = 0; t < song.TrackCount(); ++t)
        for (const TWord& word : EventsOfType(*song.TrackAt(t), type))
            if (IsTag(word.Bytes))
                end = std::max(end.value_or(word.Tick), word.Tick);
    return end;
}

// A karaoke file opens with its tags and the information written with them (an "@I" line
// may go on in plain texts): none of it is sung. Its words begin with the first text that
// starts a line or comes after the tags.
std::vector<TWord> WordsOf(const TMidiTrack& track, std::uint8_t type, std::optional<std::int32_t> headerEnd)
{
    std::vector<TWord> words;
    for (const TWord& word : EventsOfType(track, type)) {
        const bool information = words.empty() && headerEnd && word.Tick <= *headerEnd && !StartsLine(word.Bytes);
        if (!IsTag(word.Bytes) && !information)
            words.push_back(word);
    }
    return words;
}

// The words of the one track that has the most of the type: other tracks' words would
// interleave with them.
std::vector<TWord> MostWords(const TMidiFile& song, std::uint8_t type, std::optional<std::int32_t> headerEnd)
{
    std::vector<TWord> most;
    for (int t = 0; t < song.TrackCount(); ++t)
        if (std::vector<TWord> words = WordsOf(*song.TrackAt(t), type, headerEnd); words.size() > most.size())
            most = std::move(words);
    return most;
}

// Lyric events; else a karaoke file's words, where the song has tags at all.
std::vector<TWord> SungWords(const TMidiFile& song)
{
    if (std::vector<TWord> lyrics = MostWords(song, LyricEvent, HeaderEnd(song, LyricEvent)); !lyrics.empty())
        return lyrics;
    const std::optional<std::int32_t> headerEnd = HeaderEnd(song, TextEvent);
    return headerEnd ? MostWords(song, TextEvent, headerEnd) : std::vector<TWord> {};
}

// Which words belong to another verse written under the same notes as the first: the
// later syllables of a moment that has two or more, next to another such moment. A lone
// moment with two is one verse's.
std::vector<bool> OtherVerses(const std::vector<TWord>& words)
{
    std::vector<std::size_t> sung;   // the words with a syllable
    std::vector<std::size_t> starts; // where in sung each moment begins
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!HasSyllable(words[i].Bytes))
            continue;
        if (sung.empty() || words[sung.back()].Tick != words[i].Tick)
            starts.push_back(sung.size());
        sung.push_back(i);
    }
    starts.push_back(sung.size());
    const std::size_t moments = starts.size() - 1;
    auto doubled = [&](std::size_t m) { return m < moments && starts[m + 1] - starts[m] > 1; };
    std::vector<bool> other(words.size());
    for (std::size_t m = 0; m < moments; ++m)
        if (doubled(m) && ((m > 0 && doubled(m - 1)) || doubled(m + 1)))
            for (std::size_t k = starts[m] + 1; k < starts[m + 1]; ++k)
                other[sung[k]] = true;
    return other;
}

} // namespace

std::vector<TLyricLine> ReadLyrics(const TMidiFile& song)
{
    const TTextEncoding encoding = SongEncoding(song);
    std::vector<TLyricLine> lines(1);
    const std::vector<TWord> words = SungWords(song);
    const std::vector<bool> otherVerse = OtherVerses(words);
    auto breakLine = [&] {
        if (!lines.back().empty())
            lines.emplace_back();
    };
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (otherVerse[i])
            continue; // one verse is sung at a time; the other's marks go with it
        std::string_view text = words[i].Bytes;
        const bool startsLine = StartsLine(text);
        if (startsLine)
            text.remove_prefix(1);
        const bool lineEnds = !text.empty() && EndsLine(text.back());
        while (!text.empty() && (EndsLine(text.back()) || text.back() == '\0'))
            text.remove_suffix(1);
        std::string syllable = ToUtf8(text, encoding);
        std::erase_if(syllable, [](char c) { return c == '\0' || EndsLine(c); });
        if (startsLine)
            breakLine();
        if (!syllable.empty())
            lines.back().push_back({words[i].Tick, std::move(syllable)});
        if (lineEnds)
            breakLine();
    }
    if (lines.back().empty())
        lines.pop_back();
    return lines;
}

} // namespace song
