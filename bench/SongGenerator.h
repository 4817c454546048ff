#pragma once

// A realistic song of a given size: 16 tracks of notes with running status, controllers,
// pitch bends, texts, tempo changes and system-exclusive messages.

#include "SmfWriter.h"

#include <cstddef>
#include <cstdint>

inline smf::Bytes GenerateSong(std::size_t targetBytes)
{
    constexpr int Tracks = 16;
    const std::size_t perTrack = targetBytes / Tracks;
    smf::Bytes file = smf::Header(1, Tracks, 480);
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    for (int t = 0; t < Tracks; ++t) {
        const auto channel = static_cast<std::uint8_t>(t);
        smf::TrackWriter track;
        track.Text(0, 3, "Track " + std::to_string(t)).Short(0, 0xC0 | channel, std::uint8_t(next(128)));
        for (int n = 0; track.Body().size() < perTrack; ++n) {
            const auto note = static_cast<std::uint8_t>(36 + next(60));
            track.Short(next(120), 0x90 | channel, note, std::uint8_t(40 + next(80)));
            for (int chord = 0; chord < 3; ++chord)
                track.Running(0, std::uint8_t(note + 4 * (chord + 1)), 90);
            track.Running(240, note, 0);
            for (int chord = 0; chord < 3; ++chord)
                track.Running(0, std::uint8_t(note + 4 * (chord + 1)), 0);
            if (n % 8 == 0)
                track.Short(10, 0xB0 | channel, 7, std::uint8_t(next(128)));
            if (n % 16 == 0)
                track.Short(5, 0xE0 | channel, 0, std::uint8_t(next(128)));
            if (n % 64 == 0)
                track.Text(0, 1, "verse");
            if (t == 0 && n % 128 == 0)
                track.Tempo(0, 400000 + next(200000));
            if (n % 256 == 0)
                track.Sysex(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7});
        }
        file = smf::Join({file, track.End().Chunk()});
    }
    return file;
}

// Songs that the channels' summary finds hardest, each about the given size: settings and
// nothing else, which all go to the summary. Every controller number comes in turn (data
// entries, parameter selections and mode messages among them), over the given number of
// tracks, each a channel's in turn.
inline smf::Bytes GenerateControllerSong(std::size_t targetBytes, int tracks)
{
    const std::size_t perTrack = targetBytes / static_cast<std::size_t>(tracks);
    smf::Bytes file = smf::Header(1, static_cast<std::uint16_t>(tracks), 480);
    for (int t = 0; t < tracks; ++t) {
        smf::TrackWriter track;
        track.Short(0, std::uint8_t(0xB0 | (t & 15)), 7, 100);
        for (int n = 0; track.Body().size() < perTrack; ++n)
            track.Running(1, std::uint8_t(n % 128), std::uint8_t(n / 128 % 128));
        file = smf::Join({file, track.End().Chunk()});
    }
    return file;
}

// Channel pressure in running status: the most settings a file of its size can hold.
inline smf::Bytes GeneratePressureSong(std::size_t targetBytes)
{
    smf::TrackWriter track;
    track.Short(0, 0xD0, 0);
    for (int n = 0; track.Body().size() < targetBytes; ++n)
        track.Running(1, std::uint8_t(n % 128));
    return smf::Join({smf::Header(0, 1, 480), track.End().Chunk()});
}

// One track of that many NRPNs, each a number of its own, on the channels in turn: 10 bytes each.
inline smf::Bytes GenerateNrpnSong(int nrpns)
{
    smf::TrackWriter track;
    for (int n = 0; n < nrpns; ++n) {
        const int number = n / 16;
        track.Short(1, std::uint8_t(0xB0 | (n & 15)), 99, std::uint8_t(number >> 7))
            .Running(0, 98, std::uint8_t(number & 127))
            .Running(0, 6, std::uint8_t(n % 128));
    }
    return smf::Join({smf::Header(0, 1, 480), track.End().Chunk()});
}

// Notes and nothing else: the summary only looks at each event.
inline smf::Bytes GenerateNoteSong(std::size_t targetBytes)
{
    smf::TrackWriter track;
    track.Short(0, 0x90, 60, 90);
    for (int n = 0; track.Body().size() < targetBytes; ++n)
        track.Running(1, std::uint8_t(36 + n % 60), std::uint8_t(n % 2 * 90));
    return smf::Join({smf::Header(0, 1, 480), track.End().Chunk()});
}
