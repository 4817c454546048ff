/*
 * Checks ReadSongNotes by building MIDI tracks in memory, loading them as a song and comparing the
 * practice notes with expected values. Read loads the tracks, makes the tempo map from that same
 * song and hands both to the reader; Notes flattens the result into tuples that gtest can compare
 * and print whole. Event times are deltas from the event before in the same track, so the expected
 * milliseconds come from adding them up. The last test goes through a real file instead, cut at
 * every length, to reach songs that load only in part.
 */
#include "practice/SongNotes.h"

#include "SongFiles.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <tuple>

using smf::TrackWriter;

namespace {

// 500 ticks a quarter at the default 120 a minute: a tick is a millisecond.
constexpr std::uint16_t MsDivision = 500;

TSongNotes Read(const std::vector<TrackWriter>& tracks, std::uint16_t division = MsDivision)
{
    TMidiFile song;
    LoadTracks(song, division, tracks);
    return ReadSongNotes(song, TTempoMap(song));
}

using TNote = std::tuple<int, int, int, int, int>; // part, key, velocity, start, end

std::vector<TNote> Notes(const TSongNotes& notes)
{
    std::vector<TNote> all;
    for (const TPracticeNote& note : notes.Notes)
        all.emplace_back(note.Part, note.Key, note.Velocity, note.StartMs, note.EndMs);
    return all;
}

// The tempo track changes at tick 500, which is 1000 ms in. Key 60 goes down at tick 250 (250 * 2
// = 500 ms) and up at tick 750 (1000 + 250 * 0.5 = 1125 ms), so a note held over the change is
// timed with both tempos. Key 62 sounds from tick 1000 to 1002: 1250 to 1251 ms.
TEST(SongNotes, TimesFollowTheTempoMapAcrossTracks)
{
    TrackWriter tempo;
    tempo.Tempo(0, 1000000).Tempo(500, 250000); // 2 ms a tick, then 0.5
    TrackWriter notes;
    notes.Short(250, 0x90, 60, 100).Short(500, 0x80, 60, 0).Short(250, 0x90, 62, 90).Short(2, 0x80, 62, 0);
    EXPECT_EQ(Notes(Read({tempo, notes})), (std::vector<TNote> {{0, 60, 100, 500, 1125}, {0, 62, 90, 1250, 1251}}));
}

TEST(SongNotes, RunningStatusAndVelocityZeroEndNotes)
{
    TrackWriter track;
    track.Short(0, 0x91, 60, 100).Running(0, 64, 80).Running(100, 60, 0).Running(50, 64, 0);
    EXPECT_EQ(Notes(Read({track})), (std::vector<TNote> {{0, 60, 100, 0, 100}, {0, 64, 80, 0, 150}}));
}

// Two notes overlap on one key, begun at 0 and 100. The off at 200 ends the first and the off at
// 300 the second; ending the newest first would give 0 to 300 and 100 to 200 instead.
TEST(SongNotes, AnOffEndsTheOldestNoteSoundingOnItsKey)
{
    TrackWriter track;
    track.Short(0, 0x90, 60, 100).Short(100, 0x90, 60, 50).Short(100, 0x80, 60, 0).Short(100, 0x80, 60, 0)
        .Short(100, 0x80, 60, 0); // one off too many: nothing sounds
    EXPECT_EQ(Notes(Read({track})), (std::vector<TNote> {{0, 60, 100, 0, 200}, {0, 60, 50, 100, 300}}));
}

TEST(SongNotes, ANoteNeverEndedEndsWithItsTrack)
{
    TrackWriter track;
    track.Short(10, 0x90, 60, 100).End(490);
    EXPECT_EQ(Notes(Read({track})), (std::vector<TNote> {{0, 60, 100, 10, 500}}));
}

// Parts are numbered by track and then channel, not by which sounds first: channel 1 is part 0
// though channel 3 plays 10 ms earlier. The notes themselves are ordered by start. Channel 3 keeps
// program 5, set before its first note, and not the later 7; -1 means that no program was set.
// Tracks count from the conductor's 0, which gets no part as it has no notes.
TEST(SongNotes, EachChannelOfATrackWithNotesIsAPartByTrackAndChannel)
{
    TrackWriter conductor;
    conductor.Text(0, 3, "Titel").Tempo(0, 500000);
    TrackWriter hands;
    hands.Text(0, 3, "Melodie").Short(0, 0xC3, 5).Short(0, 0x93, 72, 100).Short(0, 0xC3, 7)
        .Short(10, 0x91, 48, 100).Short(0, 0xB2, 7, 100); // channel 2: a control, no note
    TrackWriter unnamed;
    unnamed.Short(5, 0x99, 36, 100);
    const TSongNotes notes = Read({conductor, hands, unnamed});
    ASSERT_EQ(notes.Parts.size(), 3u);
    const auto part = [&](std::size_t n) {
        const TPart& p = notes.Parts[n];
        return std::tuple(p.Track, int(p.Channel), p.Name, p.Program);
    };
    EXPECT_EQ(part(0), std::tuple(1, 1, std::string("Melodie"), -1));
    EXPECT_EQ(part(1), std::tuple(1, 3, std::string("Melodie"), 5));
    EXPECT_EQ(part(2), std::tuple(2, 9, std::string(""), -1));
    EXPECT_EQ(Notes(notes), (std::vector<TNote> {{1, 72, 100, 0, 10}, {2, 36, 100, 5, 5}, {0, 48, 100, 10, 10}}));
}

TEST(SongNotes, ANameInWindows1252ComesAsUtf8)
{
    TrackWriter track;
    // The literal is split because b and e are hex digits: in one piece the escape would swallow
    // them.
    track.Text(0, 3, "\xDC" "ben").Short(0, 0x90, 60, 100);
    EXPECT_EQ(Read({track}).Parts.at(0).Name, "\xC3\x9C" "ben");
}

TEST(SongNotes, SixtyFourTracksAreSixtyFourParts)
{
    std::vector<TrackWriter> tracks(64);
    // Channels repeat after 16 tracks, so only the track number keeps tracks 0, 16, 32 and 48
    // apart. Each track starts a tick after the one before, which puts the note of track 63 last.
    for (std::size_t t = 0; t < tracks.size(); ++t)
        tracks[t].Short(static_cast<std::uint32_t>(t), 0x90 | (t % 16), 60, 100);
    const TSongNotes notes = Read(tracks);
    ASSERT_EQ(notes.Parts.size(), 64u);
    EXPECT_EQ(notes.Parts[63].Track, 63);
    EXPECT_EQ(notes.Notes.at(63).Part, 63);
}

TEST(SongNotes, ASongWithoutNotesOrTimeHasNone)
{
    TrackWriter tempo;
    tempo.Tempo(0, 500000).Short(0, 0xC0, 3);
    EXPECT_TRUE(Read({tempo}).Parts.empty());
    TrackWriter track;
    track.Short(0, 0x90, 60, 100);
    // With a division of 0 a tick has no length, so the note is dropped along with its part rather
    // than divided by zero.
    const TSongNotes timeless = Read({track}, 0);
    EXPECT_TRUE(timeless.Parts.empty());
    EXPECT_TRUE(timeless.Notes.empty());
}

TEST(SongNotes, ATimeBeyondWhatAnIntHoldsStaysAtItsEnd)
{
    TrackWriter track;
    // The start alone is 268435455 * 500 ms, about 134 thousand million, where an int ends near
    // 2.1 thousand million. Both ends must stop at the maximum, not wrap to a negative time.
    track.Short(0x0FFFFFFF, 0x90, 60, 100).Short(0x0FFFFFFF, 0x80, 60, 0); // a tick is 500 ms
    const TSongNotes notes = Read({track}, 1);
    ASSERT_EQ(notes.Notes.size(), 1u);
    EXPECT_EQ(notes.Notes[0].StartMs, std::numeric_limits<int>::max());
    EXPECT_EQ(notes.Notes[0].EndMs, std::numeric_limits<int>::max());
}

// Every cut of a song, loaded as far as the reader gets: the notes read stay within the song.
TEST(SongNotes, ACutSongGivesTheNotesReadSoFar)
{
    TrackWriter track;
    track.Text(0, 3, "Bass").Short(0, 0xC0, 33).Short(0, 0x90, 40, 100).Running(100, 40, 0).Short(0, 0x95, 41, 90)
        .Sysex(10, {1, 2, 3}).Short(20, 0x85, 41, 0).Tempo(0, 400000).Short(5, 0x90, 43, 1).End();
    const smf::Bytes file = smf::Join({smf::Header(1, 2, MsDivision), track.Chunk(), track.Chunk()});
    // The loop runs from an empty file to the uncut one. A load that throws is no failure here:
    // what the song holds by then is still read.
    for (std::size_t length = 0; length <= file.size(); ++length) {
        SCOPED_TRACE("bytes " + std::to_string(length));
        TempFile cut(smf::Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)));
        TMidiFile song;
        song.SetFileName(cut.Path());
        try {
            song.LoadSong();
        } catch (const std::exception&) {
        }
        const TSongNotes notes = ReadSongNotes(song, TTempoMap(song));
        for (const TPracticeNote& note : notes.Notes) {
            ASSERT_LT(static_cast<std::size_t>(note.Part), notes.Parts.size());
            ASSERT_LE(note.StartMs, note.EndMs);
        }
        // Keys 40, 41 and 43 in each of two equal tracks make six notes at most.
        EXPECT_LE(notes.Notes.size(), 6u);
    }
}

} // namespace
