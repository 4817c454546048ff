// Writes the fuzzer's seed corpus: small valid and broken files.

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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_seed_corpus <folder>\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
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
    for (const auto& [name, bytes] : seeds) {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return 0;
}
