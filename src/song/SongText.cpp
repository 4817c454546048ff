/*
 * Tells UTF-8 from Windows-1252 and turns either into UTF-8. SongEncoding puts the texts of all
 * tracks through IsUtf8, and the first that fails makes the whole song Windows-1252. Its answer is
 * meant for ToUtf8, which checks nothing itself: told UTF-8, it copies the bytes as they are.
 */
#include "song/SongText.h"

#include "song/MidiFile.h"

#include <cstdint>

namespace song {

namespace {

constexpr std::uint8_t LastTextType = 7; // text, copyright, names, lyric, marker, cue point

// The characters Windows-1252 puts in 0x80 to 0x9F; the five it leaves free become U+FFFD.
constexpr char16_t Windows1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD,
    0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A,
    0x0153, 0xFFFD, 0x017E, 0x0178};

// Has no four-byte form, as its only caller passes single bytes or entries of the table above, all
// below 0x10000. The euro sign, 0x20AC, becomes E2 82 AC.
void AppendUtf8(std::string& text, char32_t code)
{
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

// Shortest forms only, no surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        int more = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            ++i;
            // 0xC0 and 0xC1 could only begin overlong forms, so two-byte codes need no range check
            // below.
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1, code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2, code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3, code = lead & 0x07;
        } else {
            return false;
        }
        // The lead byte counts too: with one byte left and more = 1, 1 <= 1 refuses the cut-off
        // character before the loop reads past the end.
        if (bytes.size() - i <= static_cast<std::size_t>(more))
            return false;
        for (int k = 1; k <= more; ++k) {
            const auto next = static_cast<std::uint8_t>(bytes[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3F);
        }
        // E0 80 80 gives 0, ED A0 80 gives 0xD800 and F4 90 80 80 gives 0x110000; all three are
        // refused here.
        if ((more == 2 && code < 0x800) || (more == 3 && (code < 0x10000 || code > 0x10FFFF))
            || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

TTextEncoding SongEncoding(const TMidiFile& song)
{
    for (int t = 0; t < song.TrackCount(); ++t) {
        const TMidiTrack& track = *song.TrackAt(t);
        for (int n = 0; n < track.MetaEventTotal(); ++n) {
            const PMidiEvent event = track.EventAt(track.MetaEventIndex(n));
            // Other meta types, such as tempo (0x51), hold binary data that must not decide the
            // encoding.
            if (event->Data1 >= 1 && event->Data1 <= LastTextType && !IsUtf8(event->Text()))
                return TTextEncoding::Windows1252;
        }
    }
    return TTextEncoding::Utf8;
}

std::string ToUtf8(std::string_view bytes, TTextEncoding encoding)
{
    if (encoding == TTextEncoding::Utf8)
        return std::string(bytes);
    std::string text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto value = static_cast<std::uint8_t>(byte);
        // From 0xA0 on, byte and code point are equal: 0xE4 becomes U+00E4, written C3 A4.
        AppendUtf8(text, value >= 0x80 && value < 0xA0 ? Windows1252High[value - 0x80] : char32_t {value});
    }
    return text;
}

} // namespace song
