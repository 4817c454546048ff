// Writes the songs that come with the program: make_songs <folder>
//
// Short pieces written for MIDI-Korvanel: a scale, chords, a tempo change, several
// tracks, a drum track and a children's song with its words, so that a new user has
// something to play at once.

#include "SmfWriter.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

namespace {

using smf::TrackWriter;
// Ticks to a quarter note, written into each file's header. Lengths below count in the same ticks,
// so an eighth is 240 and a half note 960.
constexpr std::uint16_t Division = 480;
constexpr std::uint32_t Quarter = Division;

// Notes one after another on a channel, each for the given length.
TrackWriter Melody(std::uint8_t channel, std::uint8_t program, const std::vector<int>& notes, std::uint32_t length,
    const std::string& name)
{
    TrackWriter track;
    // Meta event type 3 is the track name. The channel fills the low four bits of the status byte,
    // so it must be 0 to 15: channel 3 makes the program change 0xC3.
    track.Text(0, 3, name).Short(0, std::uint8_t(0xC0 | channel), program);
    for (const int note : notes) {
        if (note < 0) { // a rest
            // Time passes only in the delta before an event, so a rest needs an event to carry it:
            // a note-off for note 0, which isn't sounding.
            track.Short(length, std::uint8_t(0x80 | channel), 0, 0);
            continue;
        }
        track.Short(0, std::uint8_t(0x90 | channel), std::uint8_t(note), 96)
            .Short(length, std::uint8_t(0x80 | channel), std::uint8_t(note), 0);
    }
    return track.End();
}

// Chords of three or four notes, each held for the length.
TrackWriter Chords(std::uint8_t channel, std::uint8_t program, const std::vector<std::vector<int>>& chords,
    std::uint32_t length, const std::string& name)
{
    TrackWriter track;
    track.Text(0, 3, name).Short(0, std::uint8_t(0xC0 | channel), program);
    for (const auto& chord : chords) {
        for (const int note : chord)
            track.Short(0, std::uint8_t(0x90 | channel), std::uint8_t(note), 80);
        // Only the first note-off carries the length and the others follow at delta 0, so the
        // notes end together: four notes held for 960 ticks wait 960, 0, 0, 0.
        std::uint32_t wait = length;
        for (const int note : chord) {
            track.Short(wait, std::uint8_t(0x80 | channel), std::uint8_t(note), 0);
            wait = 0;
        }
    }
    return track.End();
}

// Tempo changes come in as absolute ticks and go out as distances: 0, 3840 and 7680 become 0, 3840
// and 3840. They must be in ascending order, or the unsigned subtraction wraps. A tempo is in
// microseconds per quarter note, so 600000 is 100 beats a minute.
TrackWriter Conductor(const std::string& title, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& tempos)
{
    TrackWriter track;
    track.Text(0, 3, title).Text(0, 2, "Written for MIDI-Korvanel");
    std::uint32_t last = 0;
    for (const auto& [tick, tempo] : tempos) {
        track.Tempo(tick - last, tempo);
        last = tick;
    }
    return track.End();
}

// In format 1 the tempo map belongs in the first track, so Conductor goes first in the list;
// format 0 takes exactly one track.
smf::Bytes Song(std::uint16_t format, const std::vector<TrackWriter>& tracks)
{
    smf::Bytes file = smf::Header(format, static_cast<std::uint16_t>(tracks.size()), Division);
    for (const TrackWriter& track : tracks)
        file = smf::Join({file, track.Chunk()});
    return file;
}

std::vector<int> Repeat(const std::vector<int>& pattern, int times)
{
    std::vector<int> all;
    for (int i = 0; i < times; ++i)
        all.insert(all.end(), pattern.begin(), pattern.end());
    return all;
}

// Bass drum, snare and hi-hat on channel 10: each step an eighth note.
TrackWriter Drums(int bars)
{
    TrackWriter track;
    track.Text(0, 3, "Schlagzeug");
    // Eight steps make a bar of four beats: steps 0 and 4 put the bass drum on beats one and
    // three, steps 2 and 6 the snare on two and four.
    for (int step = 0; step < bars * 8; ++step) {
        std::vector<std::uint8_t> hits {42}; // closed hi-hat
        if (step % 4 == 0)
            hits.push_back(36); // bass drum
        if (step % 4 == 2)
            hits.push_back(38); // snare
        for (const std::uint8_t hit : hits)
            track.Short(0, 0x99, hit, 100);
        std::uint32_t wait = Quarter / 2;
        for (const std::uint8_t hit : hits) {
            track.Short(wait, 0x89, hit, 0);
            wait = 0;
        }
    }
    return track.End();
}

// A song to sing: the tune with a syllable of its words on each note, as lyric events in
// Windows-1252 as such files are often written; a syllable ending in a return ends a line.
TrackWriter SingAlong(const std::vector<std::pair<int, std::uint32_t>>& tune, const std::vector<std::string>& words)
{
    TrackWriter melody;
    melody.Text(0, 3, "Klarinette").Short(0, 0xC0, 71);
    // The note's index also picks the syllable, so words needs at least as many entries as tune.
    // The lyric goes in ahead of its note-on at delta 0, so both fall on the same tick.
    for (std::size_t i = 0; i < tune.size(); ++i) {
        const auto [note, length] = tune[i];
        melody.Text(0, 5, words[i]).Short(0, 0x90, std::uint8_t(note), 96).Short(length, 0x80, std::uint8_t(note), 0);
    }
    return melody.End();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_songs <folder>\n";
        return 2;
    }
    const std::vector<int> scale {60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79, 81, 83, 84};
    std::vector<int> upAndDown = scale;
    // Starting one past rbegin() keeps the top note, 84, from being struck twice: 15 notes up and
    // 14 down.
    upAndDown.insert(upAndDown.end(), scale.rbegin() + 1, scale.rend());

    const std::vector<std::vector<int>> cadence {{48, 60, 64, 67}, {53, 60, 65, 69}, {55, 59, 62, 67},
        {48, 60, 64, 67}, {57, 60, 64, 69}, {53, 57, 60, 65}, {55, 59, 62, 65}, {48, 55, 60, 64}};
    const std::vector<int> tune {72, 71, 69, 67, 65, 64, 62, 60, 64, 67, 72, -1, 71, 72, 74, 72};
    const std::vector<int> bass {36, 36, 43, 43, 41, 41, 43, 43};

    // Parts that play together are matched in length by their note counts. In the quartet, 16
    // quarters of tune, two rounds of 8 bass notes and four chords of 4 quarters each come to 7680
    // ticks.
    std::vector<std::pair<std::string, smf::Bytes>> songs {
        {"Tonleiter.mid", Song(0, {Melody(0, 0, upAndDown, Quarter / 2, "Tonleiter in C-Dur")})},
        {"Akkorde.mid", Song(1, {Conductor("Akkorde", {{0, 750000}}), Chords(0, 48, cadence, 2 * Quarter, "Streicher")})},
        {"Tempowechsel.mid",
            Song(1, {Conductor("Tempowechsel", {{0, 1000000}, {8 * Quarter, 600000}, {16 * Quarter, 375000}}),
                        Melody(0, 73, Repeat(tune, 2), Quarter / 2, "Floete")})},
        {"Quartett.mid",
            Song(1, {Conductor("Quartett", {{0, 545455}}), Melody(0, 0, tune, Quarter, "Klavier"),
                        Melody(1, 32, Repeat(bass, 2), Quarter, "Bass"),
                        Chords(2, 48, {{60, 64, 67}, {60, 65, 69}, {59, 62, 67}, {60, 64, 67}}, 4 * Quarter, "Streicher"),
                        Melody(3, 40, {79, 77, 76, 74, 72, 74, 76, 77, 79, -1, 84, -1, 79, -1, 72, -1}, Quarter,
                            "Geige")})},
        {"Schlagzeug.mid",
            Song(1, {Conductor("Schlagzeug", {{0, 500000}}), Drums(8), Melody(1, 33, Repeat(bass, 4), Quarter, "Bass")})},
    };
    const std::uint32_t eighth = Quarter / 2, half = 2 * Quarter;
    std::vector<std::pair<int, std::uint32_t>> entchen;
    // Each pair is one line of the song: a run of eighths, then its longer closing notes, 4
    // quarters together. The lines have 6, 5, 5, 6 and 5 notes, 27 in all, to match the 27
    // syllables in words.
    for (const auto& [notes, last] : std::vector<std::pair<std::vector<int>, std::vector<std::pair<int, std::uint32_t>>>> {
             {{60, 62, 64, 65}, {{67, Quarter}, {67, Quarter}}}, {{69, 69, 69, 69}, {{67, half}}},
             {{69, 69, 69, 69}, {{67, half}}}, {{65, 65, 65, 65}, {{64, Quarter}, {64, Quarter}}},
             {{62, 62, 62, 62}, {{60, half}}}}) {
        for (const int note : notes)
            entchen.emplace_back(note, eighth);
        entchen.insert(entchen.end(), last.begin(), last.end());
    }
    // A hex escape takes in every hex digit that follows, so a letter from a to f straight after
    // one would need the literal split. A trailing space ends a word.
    const std::vector<std::string> words {"Al", "le ", "mei", "ne ", "Ent", "chen\r", "schwim", "men ", "auf ", "dem ",
        "See,\r", "schwim", "men ", "auf ", "dem ", "See,\r", "K\xF6pf", "chen ", "in ", "das ", "Was", "ser,\r", "Schw\xE4nz",
        "chen ", "in ", "die ", "H\xF6h'.\r"};
    songs.emplace_back("Entchen.mid", Song(1, {Conductor("Alle meine Entchen", {{0, 600000}}), SingAlong(entchen, words)}));
    // This comes before the streams are opened, as they create no folders; one that already exists
    // is accepted.
    std::filesystem::create_directories(argv[1]);
    for (const auto& [name, bytes] : songs) {
        std::ofstream out(std::filesystem::path(argv[1]) / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return 0;
}
