// Writes the fuzzer's seed corpus: small valid and broken files, and, into a second
// folder, songs big enough for what only big songs reach: decoding threads, rooms whose
// pages are faulted in ahead, events longer than the reading window.

#include "SmfWriter.h"

#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

std::uint8_t Byte(std::size_t value, int shift) { return static_cast<std::uint8_t>(value >> shift); }

// A RIFF chunk: its tag, its little-endian length, its content and, where odd, a padding byte.
smf::Bytes RiffChunk(const char (&tag)[5], const smf::Bytes& content, bool padded = true)
{
    smf::Bytes chunk {std::uint8_t(tag[0]), std::uint8_t(tag[1]), std::uint8_t(tag[2]), std::uint8_t(tag[3]),
        Byte(content.size(), 0), Byte(content.size(), 8), Byte(content.size(), 16), Byte(content.size(), 24)};
    chunk.insert(chunk.end(), content.begin(), content.end());
    if (padded && content.size() % 2 == 1)
        chunk.push_back(0);
    return chunk;
}

smf::Bytes Rmid(std::initializer_list<smf::Bytes> chunks)
{
    return RiffChunk("RIFF", smf::Join({smf::Bytes {'R', 'M', 'I', 'D'}, smf::Join(chunks)}), false);
}

smf::Bytes Song(const std::vector<smf::Bytes>& tracks)
{
    smf::Bytes song = smf::Header(1, static_cast<std::uint16_t>(tracks.size()), 96);
    for (const smf::Bytes& track : tracks)
        song.insert(song.end(), track.begin(), track.end());
    return song;
}

// Notes in running status on one channel for about the given bytes, with now and then a
// lyric, a system-exclusive event and a delta that carries the time past 16 bits.
smf::Bytes NoteTrack(std::size_t bytes, std::uint8_t channel)
{
    smf::TrackWriter writer;
    writer.Text(0, 3, "Track " + std::to_string(channel)).Short(0, std::uint8_t(0xC0 | channel), channel);
    for (std::uint32_t i = 0; writer.Body().size() < bytes; ++i) {
        const auto key = static_cast<std::uint8_t>(36 + i % 48);
        writer.Short(i % 5, std::uint8_t(0x90 | channel), key, 100).Running(3, key, 0);
        if (i % 400 == 0)
            writer.Text(0, 5, i % 800 == 0 ? "/la " : "la\r").Sysex(0, {0x43, 0x10, std::uint8_t(i % 128), 0xF7}).Short(70000, std::uint8_t(0xB0 | channel), 7, 100);
    }
    return writer.End().Chunk();
}

void WriteSeeds(const std::filesystem::path& folder, const std::vector<std::pair<std::string, smf::Bytes>>& seeds)
{
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : seeds) {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

// Each under the fuzzer's largest input, a megabyte.
std::vector<std::pair<std::string, smf::Bytes>> LargeSeeds()
{
    const smf::Bytes small = NoteTrack(300, 9);
    const smf::Bytes big = Song({NoteTrack(300u << 10, 0), small, NoteTrack(300u << 10, 1), small});
    std::vector<smf::Bytes> tracks;
    for (std::uint8_t t = 0; t < 40; ++t)
        tracks.push_back(NoteTrack(15u << 10, t % 16));
    // The text's bytes, kept twice (as an event's and joined), are blocks of pages of their own.
    const smf::Bytes longText(300u << 10, 'x');
    const smf::Bytes longSysex(100u << 10, 0x11);
    const smf::Bytes longEvents = Song({smf::TrackWriter()
                                            .Short(0, 0x90, 60, 100)
                                            .Meta(0, 1, longText)
                                            .Sysex(1, smf::Join({longSysex, {0xF7}}))
                                            .Running(1, 60, 0)
                                            .End()
                                            .Chunk(),
        NoteTrack(100u << 10, 2)});
    return {
        {"two-big-tracks.mid", big},
        {"forty-tracks.mid", Song(tracks)},
        {"long-events.mid", longEvents},
        {"big-rmid.rmi", Rmid({RiffChunk("LIST", smf::Bytes(100u << 10, 'i')), RiffChunk("data", Song({NoteTrack(200u << 10, 3)}))})},
    };
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: make_seed_corpus <folder> [<folder for large seeds>]\n";
        return 2;
    }
    using smf::TrackWriter;
    const smf::Bytes notes = TrackWriter()
                                 .Text(0, 3, "Piano")
                                 .Short(0, 0xC0, 1)
                                 .Short(0, 0xB0, 7, 100)
                                 .Short(0, 0x90, 60, 100)
                                 .Running(96, 64, 100)
                                 .Running(96, 60, 0)
                                 .Short(0, 0xE0, 0, 64)
                                 .Sysex(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7})
                                 .Tempo(0, 500000)
                                 .End(96)
                                 .Chunk();
    std::vector<std::pair<std::string, smf::Bytes>> seeds {
        {"one-track.mid", smf::Join({smf::Header(0, 1, 96), notes})},
        {"two-tracks.mid", smf::Join({smf::Header(1, 2, 480), notes, notes})},
        {"header-only.mid", smf::Header(1, 0, 96)},
        {"long-header.mid", smf::Join({smf::Chunk("MThd", {0, 1, 0, 1, 0, 96, 1, 2, 3, 4}), notes})},
        {"running-meta.mid", smf::Join({smf::Header(1, 1, 96), smf::Track({0, 0xFF, 1, 1, 'A', 0, 3, 1, 'B'})})},
        {"cut-event.mid", smf::Join({smf::Header(1, 1, 96), smf::Track({0, 0x90, 0x3C, 0x40, 0, 0xFF, 1, 9}), notes})},
        {"stray-bytes.mid", smf::Join({smf::Header(1, 1, 96), notes, {1, 2, 3}})},
        {"unknown-chunk.mid", smf::Join({smf::Header(1, 1, 96), smf::Chunk("XFIH", {1, 2})})},
        {"lyrics.mid", smf::Join({smf::Header(0, 1, 96),
                           TrackWriter().Text(0, 5, "Oh \r").Text(10, 5, "/when").Text(0, 5, "\xC3\xBC\xFC").End().Chunk()})},
        {"karaoke.kar", smf::Join({smf::Header(1, 2, 96), TrackWriter().Text(0, 1, "@KMIDI KARAOKE FILE").End().Chunk(),
                            TrackWriter().Text(0, 1, "@T").Text(5, 1, "\\Gr\xFC\xDF").Text(5, 1, "/").End().Chunk()})},
    };
    const smf::Bytes song = smf::Join({smf::Header(0, 1, 96), notes});
    const std::vector<std::pair<std::string, smf::Bytes>> riffSeeds {
        {"rmid-data-first.rmi", Rmid({RiffChunk("data", song), RiffChunk("LIST", {1, 2})})},
        {"rmid-data-last.rmi", Rmid({RiffChunk("INFO", {1, 2, 3}), RiffChunk("LIST", {}), RiffChunk("data", song)})},
        {"rmid-odd-chunk-at-end.rmi", Rmid({RiffChunk("LIST", {7}, false)})},
        {"rmid-nested-past-end.rmi", Rmid({RiffChunk("LIST", {'I', 'N', 'F', 'O', 0xFF, 0xFF, 0, 0, 1, 2, 3})})},
        {"rmid-data-past-end.rmi", smf::Join({Rmid({RiffChunk("INFO", {1})}), {'d', 'a', 't', 'a', 0xFF, 0xFF, 0, 0}, song})},
    };
    seeds.insert(seeds.end(), riffSeeds.begin(), riffSeeds.end());
    TrackWriter longLine; // words without line marks, longer than a line of the window
    for (int i = 0; i < 30; ++i)
        longLine.Text(10, 5, " la\xE2\x82\xAC");
    seeds.emplace_back("long-line.mid", Song({longLine.End().Chunk()}));
    // An overlong form and a surrogate: no UTF-8, so the song's texts are Windows-1252.
    seeds.emplace_back("not-utf8.mid", Song({TrackWriter().Text(0, 3, "\xE0\x80\xAF").Text(0, 1, "\xED\xA0\x80").End().Chunk()}));
    // More tracks than a track number holds, more chunk headers than the header window.
    std::vector<smf::Bytes> tiny;
    for (std::uint8_t t = 0; t < 150; ++t)
        tiny.insert(tiny.end(), {smf::Track({0, std::uint8_t(0xC0 | t % 16), 1}), smf::Track({})});
    seeds.emplace_back("many-tracks.mid", Song(tiny));
    WriteSeeds(argv[1], seeds);
    if (argc == 3)
        WriteSeeds(argv[2], LargeSeeds());
    return 0;
}
