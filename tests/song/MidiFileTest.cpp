/*
 * Checks how TMidiFile turns the bytes of a MIDI file into tracks and events, and what is left of
 * a song when loading fails. Songs are built in memory with the smf helpers, written to a
 * temporary file and loaded with SetFileName followed by LoadSong; the results are then read
 * through TrackAt and EventAt. Tables of named byte sequences drive the decoding, truncation,
 * refusal and acceptance tests. Later tests use large or crafted files to bound the memory a song
 * holds, to compare a big song with its tracks loaded one by one, and to place events across the
 * edges of the pieces the file is read in.
 */
#include "song/MidiFile.h"

#include "platform/BinaryFile.h"
#include "SmfWriter.h"
#include "TempFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <tuple>

using smf::Bytes;

namespace {

// The TempFile is destroyed on return, before the caller looks at the song, so the checks that
// follow work on what LoadSong kept. An exception from LoadSong passes through to the caller,
// whose song stays there to be inspected.
void Load(TMidiFile& song, const Bytes& bytes)
{
    TempFile file(bytes);
    song.SetFileName(file.Path());
    song.LoadSong();
}

// For loads expected to succeed: if LoadSong throws, the song is destroyed with the exception.
// Tests that look at a song after a failure therefore own a TMidiFile themselves.
std::unique_ptr<TMidiFile> LoadBytes(const Bytes& bytes)
{
    auto song = std::make_unique<TMidiFile>();
    Load(*song, bytes);
    return song;
}

// Wraps the bytes as the one track of a format 1 song with 96 ticks to the quarter note. No
// end-of-track event is added, so the event count is exactly that of the body given.
std::unique_ptr<TMidiFile> LoadTrackBody(const Bytes& body)
{
    return LoadBytes(smf::Join({smf::Header(1, 1, 96), smf::Track(body)}));
}

// ByteLength is what the event takes in the file: its delta, its status byte if one is written,
// and its data. The bytes 00 90 3C 40 count 4, and a following 10 3C 00 in running status counts
// 3.
struct ExpectedEvent {
    std::uint8_t Status, Data1, Data2;
    std::int32_t Delta, ByteLength;
    std::string Text;
};

void ExpectEvents(const TMidiTrack& track, const std::vector<ExpectedEvent>& expected)
{
    // The totals must agree before the loop, since it indexes the expected list by the track's own
    // count. A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(track.EventTotal(), static_cast<int>(expected.size()));
    for (int i = 0; i < track.EventTotal(); ++i) {
        SCOPED_TRACE("event " + std::to_string(i));
        const TMidiEvent event = *track.EventAt(i);
        const ExpectedEvent& want = expected[static_cast<std::size_t>(i)];
        EXPECT_EQ(event.Status, want.Status);
        EXPECT_EQ(event.Data1, want.Data1);
        EXPECT_EQ(event.Data2, want.Data2);
        EXPECT_EQ(event.Delta, want.Delta);
        EXPECT_EQ(event.ByteLength, want.ByteLength);
        EXPECT_EQ(event.Text(), want.Text);
        // The track number is fixed at 1, so this helper fits just the first track of a song.
        EXPECT_EQ(event.TrackNo, 1);
    }
}

// One body and the events it must give, shared by the complete and the truncated bodies. The name
// becomes the test's name, so it must be unique in its suite and hold no spaces.
struct DecodeCase {
    const char* name;
    Bytes body;
    std::vector<ExpectedEvent> events;
};

// GoogleTest finds this by argument lookup and shows the case's name in its messages, in place of
// a dump of the struct's bytes.
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class TrackDecoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(TrackDecoding, GivesTheEventsOfTheBody)
{
    const auto song = LoadTrackBody(GetParam().body);
    ASSERT_EQ(song->TrackCount(), 1);
    ExpectEvents(*song->TrackAt(0), GetParam().events);
}

// Two cases need tracing. In DataByteBeforeAnyStatus no status is known yet, so 00 alone is an
// event of one byte, 3C is then read as the next delta, 60, again an event of one byte, and 00 90
// 3C 40 is a normal note. In MetaStatusRuns the FF carries over like a channel status: after the
// text "A", the bytes 00 03 01 42 are delta 0, type 3, length 1 and "B", 4 bytes in all. A lone
// last byte, as in RealTimeStatusHasNoData and SingleByteBody, gives no event.
INSTANTIATE_TEST_SUITE_P(Bodies, TrackDecoding,
    testing::Values(
        DecodeCase {"RunningStatus", {0x00, 0x90, 0x3C, 0x40, 0x10, 0x3C, 0x00},
            {{0x90, 0x3C, 0x40, 0, 4, ""}, {0x90, 0x3C, 0x00, 16, 3, ""}}},
        DecodeCase {"MetaTitle", {0x00, 0xFF, 0x03, 0x02, 0x41, 0x42}, {{0xFF, 3, 0, 0, 6, "AB"}}},
        DecodeCase {"TempoKeepsItsBytes", {0x00, 0xFF, 0x51, 0x03, 0x07, 0x00, 0x20},
            {{0xFF, 0x51, 0, 0, 7, std::string("\x07\x00\x20", 3)}}},
        DecodeCase {"MetaTextWithZeroByte", {0x00, 0xFF, 0x01, 0x03, 0x41, 0x00, 0x42},
            {{0xFF, 1, 0, 0, 7, std::string("A\0B", 3)}}},
        DecodeCase {"EmptyMeta", {0x00, 0xFF, 0x2F, 0x00}, {{0xFF, 0x2F, 0, 0, 4, ""}}},
        DecodeCase {"SysexSkippedThenProgramChange", {0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7, 0x00, 0xC0, 0x05},
            {{0xF0, 0, 0, 0, 6, ""}, {0xC0, 5, 0, 0, 3, ""}}},
        DecodeCase {"MetaStatusRuns", {0x00, 0xFF, 0x01, 0x01, 0x41, 0x00, 0x03, 0x01, 0x42},
            {{0xFF, 1, 0, 0, 5, "A"}, {0xFF, 3, 0, 0, 4, "B"}}},
        DecodeCase {"DataByteBeforeAnyStatus", {0x00, 0x3C, 0x00, 0x90, 0x3C, 0x40},
            {{0, 0, 0, 0, 1, ""}, {0, 0, 0, 0x3C, 1, ""}, {0x90, 0x3C, 0x40, 0, 4, ""}}},
        DecodeCase {"RunningStatusWithOneDataByte", {0x00, 0xC0, 0x05, 0x00, 0x06, 0x00, 0x90, 0x3C, 0x40, 0x00, 0x3D, 0x41},
            {{0xC0, 5, 0, 0, 3, ""}, {0xC0, 6, 0, 0, 2, ""}, {0x90, 0x3C, 0x40, 0, 4, ""}, {0x90, 0x3D, 0x41, 0, 3, ""}}},
        DecodeCase {"TwoByteDeltas", {0x81, 0x00, 0x90, 0x3C, 0x40, 0x81, 0x00, 0x3C, 0x00, 0x80, 0x05, 0x3C, 0x41, 0x00, 0x3C, 0x00},
            {{0x90, 0x3C, 0x40, 128, 5, ""}, {0x90, 0x3C, 0x00, 128, 4, ""}, {0x90, 0x3C, 0x41, 5, 4, ""}, {0x90, 0x3C, 0x00, 0, 3, ""}}},
        DecodeCase {"RealTimeStatusHasNoData", {0x00, 0xF8, 0x05}, {{0xF8, 0, 0, 0, 2, ""}}},
        DecodeCase {"PitchBendAndChannelPressure", {0x00, 0xE1, 0x00, 0x40, 0x05, 0xD2, 0x33},
            {{0xE1, 0x00, 0x40, 0, 4, ""}, {0xD2, 0x33, 0, 5, 3, ""}}},
        DecodeCase {"EmptyBody", {}, {}},
        DecodeCase {"SingleByteBody", {0x00}, {}}),
    [](const auto& param) { return param.param.name; });

// Bodies whose last event runs past the end of the body: the event is dropped, the
// track keeps what came before, and loading goes on with the next chunk.
class TruncatedEvent : public testing::TestWithParam<DecodeCase> {};

TEST_P(TruncatedEvent, EndsTheTrackBeforeIt)
{
    // A whole track of two events, the note and its end, placed behind the damaged one. Finding
    // both shows that loading resumed at the end of the damaged chunk, not at the point where its
    // decoding stopped.
    const Bytes next = smf::TrackWriter().Short(0, 0x90, 60, 100).End().Chunk();
    const auto song = LoadBytes(smf::Join({smf::Header(1, 2, 96), smf::Track(GetParam().body), next}));
    ASSERT_EQ(song->TrackCount(), 2);
    ExpectEvents(*song->TrackAt(0), GetParam().events);
    EXPECT_EQ(song->TrackAt(1)->EventTotal(), 2);
}

// A complete event of 4 bytes that also sets the running status to 0x90. A tail without a status
// byte therefore needs two data bytes: after 81 00, a delta of 128, there are none, and that event
// is dropped.
const Bytes NoteOn {0x00, 0x90, 0x3C, 0x40};
Bytes AfterNoteOn(const Bytes& tail) { return smf::Join({NoteOn, tail}); }

// MetaLengthNegative encodes 0xFFFFFFFF in five bytes, which is -1 as a signed 32-bit length; it
// has to be refused like a length that is too big, not pass a comparison with the bytes left. In
// the two NeverEnds cases each byte of the number has its high bit set, so the body ends while the
// number still goes on.
INSTANTIATE_TEST_SUITE_P(Bodies, TruncatedEvent,
    testing::Values(
        DecodeCase {"MissingDataByte", AfterNoteOn({0x00, 0x90, 0x3C}), {{0x90, 0x3C, 0x40, 0, 4, ""}}},
        DecodeCase {"MissingRunningStatusData", AfterNoteOn({0x81, 0x00}), {{0x90, 0x3C, 0x40, 0, 4, ""}}},
        DecodeCase {"MissingProgram", {0x00, 0xC0}, {}},
        DecodeCase {"MissingMetaType", AfterNoteOn({0x00, 0xFF}), {{0x90, 0x3C, 0x40, 0, 4, ""}}},
        DecodeCase {"MetaLongerThanBody", AfterNoteOn({0x00, 0xFF, 0x01, 0x05, 0x41}), {{0x90, 0x3C, 0x40, 0, 4, ""}}},
        DecodeCase {"MetaLengthNegative", AfterNoteOn({0x00, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x41}),
            {{0x90, 0x3C, 0x40, 0, 4, ""}}},
        DecodeCase {"SysexLongerThanBody", AfterNoteOn({0x00, 0xF0, 0x05, 0x01}), {{0x90, 0x3C, 0x40, 0, 4, ""}}},
        DecodeCase {"DeltaNeverEnds", AfterNoteOn({0x80, 0x80, 0x80, 0x80, 0x80}), {{0x90, 0x3C, 0x40, 0, 4, ""}}},
        DecodeCase {"MetaLengthNeverEnds", AfterNoteOn({0x00, 0xFF, 0x01, 0x80, 0x80}), {{0x90, 0x3C, 0x40, 0, 4, ""}}}),
    [](const auto& param) { return param.param.name; });

// Each byte adds seven bits, and a set high bit means that another byte follows: 81 00 is 1 * 128
// + 0 = 128, and FF 7F is 127 * 128 + 127 = 16383. The numbers are tested as the delta of a note,
// because a delta with nothing behind it gives no event to look at.
TEST(VarNumber, DecodesAndWrapsAt32Bits)
{
    const std::vector<std::pair<Bytes, std::int32_t>> cases {
        {{0x00}, 0},
        {{0x7F}, 127},
        {{0x81, 0x00}, 128},
        {{0xFF, 0x7F}, 16383},
        {{0x81, 0x80, 0x80, 0x00}, 2097152},
        {{0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF},
        {{0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, -1}, // five bytes: the value keeps its low 32 bits
    };
    for (const auto& [bytes, value] : cases) {
        const auto song = LoadTrackBody(smf::Join({bytes, {0x90, 0x3C, 0x40}}));
        ASSERT_EQ(song->TrackAt(0)->EventTotal(), 1);
        EXPECT_EQ(song->TrackAt(0)->EventAt(0)->Delta, value);
    }
}

TEST(TrackBookkeeping, StampsAbsoluteTimes)
{
    // The deltas 0, 96, 0 and 48 add up to the times 0, 96, 96 and 144. The third event shares its
    // time with the second, so a delta of 0 must not move the clock.
    const auto song = LoadTrackBody(
        smf::TrackWriter().Short(0, 0x90, 60, 1).Short(96, 0x90, 62, 1).Short(0, 0x80, 60, 0).Short(48, 0x80, 62, 0).Body());
    const TMidiTrack& track = *song->TrackAt(0);
    std::vector<int> times;
    for (int i = 0; i < track.EventTotal(); ++i)
        times.push_back(track.EventAt(i)->AbsTime);
    EXPECT_EQ(times, (std::vector<int> {0, 96, 96, 144}));
    EXPECT_EQ(track.NextIndex, 0); // the player's cursor, untouched by the loading
    EXPECT_EQ(track.LastEventTime(), 144);
    EXPECT_TRUE(track.Audible);
    EXPECT_FALSE(track.Finished);
}

// A time is kept as its low 16 bits and, apart, the high bits where they change: every
// way of crossing a 65536-tick boundary comes back whole, both as times and as deltas,
// in the first of a track's blocks of events and in later ones, with and without changes.
TEST(TrackBookkeeping, KeepsTimesWholeAcrossEverySixteenBits)
{
    // The order matters, as each delta starts from the sum so far. In the first round 65535 + 1
    // lands exactly on 65536, where the low bits return to 0. Later 65536 is added to 0x1FFFF,
    // giving 0x2FFFF: the low bits stay the same and just the high ones change, so comparing low
    // bits alone would miss it.
    const std::vector<std::uint32_t> crossings {0, 65535, 1, 0, 65535, 65536, 65537, 3, 0x0FFFFFFF, 0, 0x0FFFFFFF, 1, 0xFFFF, 0x10000};
    std::vector<std::uint32_t> deltas;
    for (int round = 0; round < 40; ++round) {
        deltas.insert(deltas.end(), crossings.begin(), crossings.end());
        // Round 0 adds no filler and round 39 adds 273 events, which moves the crossings to
        // different places among the 6020 events.
        deltas.insert(deltas.end(), static_cast<std::size_t>(round * 7), 1u); // blocks without a change
    }
    smf::TrackWriter writer;
    for (const std::uint32_t delta : deltas)
        writer.Short(delta, 0x90, 60, 1);
    const auto song = LoadTrackBody(writer.Body());
    const TMidiTrack& track = *song->TrackAt(0);
    ASSERT_EQ(track.EventTotal(), static_cast<int>(deltas.size()));
    // Unsigned, so that the sum may wrap without undefined behaviour. The two deltas of 0x0FFFFFFF
    // add nearly 2^29 ticks in each round: the time turns negative as a signed number in the
    // fourth round and passes 2^32 in the eighth.
    std::uint32_t time = 0;
    for (int i = 0; i < track.EventTotal(); ++i) {
        time += deltas[static_cast<std::size_t>(i)];
        const TMidiEvent event = *track.EventAt(i);
        EXPECT_EQ(event.AbsTime, static_cast<std::int32_t>(time)) << i;
        // The time looked up by index alone must agree with the one in the decoded event.
        EXPECT_EQ(track.AbsTimeAt(i), static_cast<std::int32_t>(time)) << i;
        EXPECT_EQ(event.Delta, static_cast<std::int32_t>(deltas[static_cast<std::size_t>(i)])) << i;
    }
}

TEST(TrackBookkeeping, TickSumsWrapAround)
{
    // Nine is the fewest of these deltas that leave the signed range: eight add up to 2147483640,
    // which still fits in 31 bits, and the ninth makes 2415919095, read back as -1879048201.
    const auto song = LoadTrackBody(smf::TrackWriter()
                                        .Short(0x0FFFFFFF, 0x90, 60, 1)
                                        .Short(0x0FFFFFFF, 0x90, 60, 1)
                                        .Short(0x0FFFFFFF, 0x90, 60, 1)
                                        .Short(0x0FFFFFFF, 0x90, 60, 1)
                                        .Short(0x0FFFFFFF, 0x90, 60, 1)
                                        .Short(0x0FFFFFFF, 0x90, 60, 1)
                                        .Short(0x0FFFFFFF, 0x90, 60, 1)
                                        .Short(0x0FFFFFFF, 0x90, 60, 1)
                                        .Short(0x0FFFFFFF, 0x90, 60, 1)
                                        .Body());
    EXPECT_EQ(song->TrackAt(0)->LastEventTime(), static_cast<std::int32_t>(9u * 0x0FFFFFFFu));
}

TEST(TrackBookkeeping, CollectsTextsByMetaType)
{
    const auto song = LoadTrackBody(smf::TrackWriter()
                                        .Text(0, 3, "A")
                                        .Text(0, 3, "B")
                                        .Text(0, 1, "general")
                                        .Text(0, 2, "notice")
                                        .Text(0, 4, "piano")
                                        .Text(0, 5, "lyric")
                                        .Text(10, 6, "marker")
                                        .Body());
    const TMidiTrack& track = *song->TrackAt(0);
    // Texts of the same type are joined in file order with nothing between them. The lyric and the
    // marker have no joined text checked here, but still count among the seven events.
    EXPECT_EQ(track.TitleText(), "AB");
    EXPECT_EQ(track.GeneralText(), "general");
    EXPECT_EQ(track.NoticeText(), "notice");
    EXPECT_EQ(track.InstrumentText(), "piano");
    ASSERT_EQ(track.EventTotal(), 7);
    EXPECT_EQ(track.EventAt(6)->Text(), "marker");
    EXPECT_EQ(track.EventAt(6)->AbsTime, 10);
}

// Control changes (0xB0 to 0xBF) and program changes (0xC0 to 0xCF) mark the channel in their low
// four bits. Channel pressure, D3, and a note, 93, mark none.
TEST(TrackBookkeeping, FlagsChannelsOfControlAndProgramChanges)
{
    const std::vector<std::pair<Bytes, std::vector<int>>> cases {
        {{0x00, 0xC9, 0x05}, {9}},
        {{0x00, 0xB0, 0x07, 0x64}, {0}},
        {{0x00, 0xBF, 0x07, 0x64, 0x00, 0xC3, 0x01}, {3, 15}},
        {{0x00, 0xD3, 0x10}, {}},
        {{0x00, 0x93, 0x3C, 0x40}, {}},
    };
    for (const auto& [body, channels] : cases) {
        const auto song = LoadTrackBody(body);
        std::vector<int> used;
        // Channels are collected in rising order, so the expected lists must be sorted: channel 15
        // comes first in the third body, yet the list is 3, 15.
        for (int c = 0; c < 16; ++c)
            if (song->TrackAt(0)->ChannelUsed(c))
                used.push_back(c);
        EXPECT_EQ(used, channels);
    }
}

TEST(Song, NumbersTracksFromOneInEightBits)
{
    Bytes file = smf::Header(1, 256, 96);
    for (int i = 0; i < 256; ++i)
        file = smf::Join({file, smf::TrackWriter().End().Chunk()});
    const auto song = LoadBytes(file);
    ASSERT_EQ(song->TrackCount(), 256);
    EXPECT_EQ(song->TrackAt(0)->EventAt(0)->TrackNo, 1);
    EXPECT_EQ(song->TrackAt(1)->EventAt(0)->TrackNo, 2);
    // The number is the index plus one, kept in eight bits: index 255 would be 256, which wraps to
    // 0. TrackNo alone therefore does not tell the tracks of a very large song apart.
    EXPECT_EQ(song->TrackAt(255)->EventAt(0)->TrackNo, 0);
}

TEST(Song, OutOfRangeIndicesGiveNothing)
{
    const auto song = LoadTrackBody(smf::TrackWriter().End().Body());
    EXPECT_EQ(song->TrackAt(-1), nullptr);
    EXPECT_EQ(song->TrackAt(song->TrackCount()), nullptr);
    const TMidiTrack& track = *song->TrackAt(0);
    EXPECT_TRUE(track.EventAt(-1) == nullptr);
    EXPECT_TRUE(track.EventAt(track.EventTotal()) == nullptr);
}

TEST(Song, LengthIsTheLatestTrackEnd)
{
    TMidiFile empty;
    EXPECT_EQ(empty.MidiLength(), 0);
    EXPECT_EQ(empty.TrackCount(), 0);

    // The empty track in the middle has no last event and counts as ending at 0. The length is the
    // greatest of 300, 0 and 500, not their sum and not the end of the last track by position.
    const auto song = LoadBytes(smf::Join({smf::Header(1, 3, 96), smf::TrackWriter().End(300).Chunk(),
        smf::Track({}), smf::TrackWriter().End(500).Chunk()}));
    EXPECT_EQ(song->TrackAt(1)->LastEventTime(), 0);
    EXPECT_EQ(song->MidiLength(), 500);
}

TEST(Header, DecodesFormatTracksAndDivision)
{
    struct Case {
        Bytes body;
        TSongFormat format;
        int tracks, division;
    };
    // Numbers have their high byte first: 01 02 is 258 tracks. A division with its top bit set is
    // kept as an unsigned number, so E7 28 is 231 * 256 + 40 = 59176 and not negative.
    const std::vector<Case> cases {
        {{0x00, 0x00, 0x00, 0x01, 0x00, 0x60}, sfOneTrack, 1, 96},
        {{0x00, 0x01, 0x01, 0x02, 0x01, 0xE0}, sfParallel, 258, 480},
        {{0x01, 0x01, 0x00, 0x00, 0x00, 0x00}, sfParallel, 0, 0},
        {{0x00, 0x02, 0x00, 0x03, 0xE7, 0x28}, sfSequential, 3, 59176},
        {{0x00, 0x03, 0x00, 0x03, 0x00, 0x60}, sfSequential, 3, 96}, // unknown format keeps the last one
        {{0x00, 0x00, 0x00, 0x07, 0x00, 0x60, 0xAA, 0xBB, 0xCC, 0xDD}, sfOneTrack, 7, 96}, // longer header
    };
    // One song is loaded over and over, so the order of the cases matters: the unknown format 3 is
    // expected to give sfSequential because the case before it set that. A fresh song for each
    // case would not test this.
    TMidiFile song;
    for (const Case& c : cases) {
        Load(song, smf::Join({smf::Chunk("MThd", c.body), smf::TrackWriter().End().Chunk()}));
        const TSongHeader header = song.GetSongHeader();
        EXPECT_EQ(header.Format, c.format);
        EXPECT_EQ(header.TrackTotal, c.tracks);
        EXPECT_EQ(header.Division, c.division);
        EXPECT_EQ(song.TrackCount(), 1);
    }
}

TEST(Header, AloneGivesASongWithoutTracks)
{
    // The header announces a track that never comes. The file ending right after a complete chunk
    // is no error, and the header is kept.
    const auto song = LoadBytes(smf::Header(0, 1, 96));
    EXPECT_EQ(song->TrackCount(), 0);
    EXPECT_EQ(song->GetSongHeader().Division, 96);
}

TEST(Header, TrackTotalIsNeverChecked)
{
    const auto song = LoadBytes(smf::Join({smf::Header(1, 5, 96), smf::TrackWriter().End().Chunk()}));
    EXPECT_EQ(song->TrackCount(), 1);
}

// The two ways a load is refused here: the file ends before bytes it promised, or the bytes are
// there but do not form a song. They are raised as different exception types, so the test needs a
// catch for each.
enum class Refusal { ReadBeyond, InvalidFormat };

struct ErrorCase {
    const char* name;
    Bytes file;
    Refusal refusal;
    // How many tracks can still be read from the song after the exception.
    int tracksLeft;
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class LoadError : public testing::TestWithParam<ErrorCase> {};

const Bytes GoodTrack = smf::TrackWriter().Short(0, 0x90, 60, 100).End(10).Chunk();

TEST_P(LoadError, RaisesItsMessageAndKeepsTheTracksBefore)
{
    const ErrorCase& c = GetParam();
    // Declared outside the try blocks, since its tracks are counted after LoadSong has thrown.
    TMidiFile song;
    TempFile file(c.file);
    song.SetFileName(file.Path());
    switch (c.refusal) {
    case Refusal::ReadBeyond:
        try {
            song.LoadSong();
            FAIL() << "no exception";
        } catch (const platform::EReadBeyondEnd& e) {
            EXPECT_STREQ(e.what(), "Read beyond end of file");
        }
        break;
    case Refusal::InvalidFormat:
        try {
            song.LoadSong();
            FAIL() << "no exception";
        } catch (const EInvalidMidiFormat& e) {
            EXPECT_STREQ(e.what(), "Invalid midi format!");
        }
        break;
    }
    EXPECT_EQ(song.TrackCount(), c.tracksLeft);
}

// What decides between the refusals is whether the promised bytes exist. HeaderBodyShort promises
// 6 bytes and holds 3, so it reads beyond the end; HeaderBodyUnderSixBytes promises 5 and holds 5,
// so it is complete but invalid. TrackLengthPast2G claims 0x80000000 bytes, one more than a signed
// 32-bit number can hold, and must not be taken for a negative length.
INSTANTIATE_TEST_SUITE_P(Files, LoadError,
    testing::Values(
        ErrorCase {"EmptyFile", {}, Refusal::ReadBeyond, 0},
        ErrorCase {"ShortChunkHead", {'M', 'T', 'h', 'd', 0, 0}, Refusal::ReadBeyond, 0},
        ErrorCase {"HeaderBodyShort", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0}, Refusal::ReadBeyond, 0},
        ErrorCase {"HugeLengthField", {'M', 'T', 'h', 'd', 0xFF, 0xFF, 0xFF, 0xFF, 0, 1}, Refusal::ReadBeyond, 0},
        ErrorCase {"TrackLengthPast2G", smf::Join({smf::Header(1, 1, 96), {'M', 'T', 'r', 'k', 0x80, 0, 0, 0}}),
            Refusal::ReadBeyond, 0},
        ErrorCase {"FirstChunkIsTrack", smf::Join({GoodTrack, GoodTrack}), Refusal::InvalidFormat, 0},
        ErrorCase {"HeaderTagInLowerCase", smf::Join({smf::Chunk("mthd", {0, 1, 0, 1, 0, 96}), GoodTrack}),
            Refusal::InvalidFormat, 0},
        ErrorCase {"HeaderBodyUnderSixBytes", smf::Join({smf::Chunk("MThd", {0, 1, 0, 1, 0}), GoodTrack}),
            Refusal::InvalidFormat, 0},
        ErrorCase {"SecondHeader", smf::Join({smf::Header(1, 2, 96), GoodTrack, smf::Header(1, 2, 96), GoodTrack}),
            Refusal::InvalidFormat, 1}),
    [](const auto& param) { return param.param.name; });

// Chunks of other types are skipped; what cannot be a chunk at the end is ignored; a
// RIFF-wrapped song is read from its "data" chunk.
struct AcceptedCase {
    const char* name;
    Bytes file;
    int tracks;
};

void PrintTo(const AcceptedCase& c, std::ostream* out) { *out << c.name; }

class AcceptedFile : public testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedFile, LoadsEveryTrackWithoutAMessage)
{
    TMidiFile song;
    ASSERT_NO_THROW(Load(song, GetParam().file));
    ASSERT_EQ(song.TrackCount(), GetParam().tracks);
    for (int i = 0; i < song.TrackCount(); ++i) {
        // Each accepted file is built from AcceptedTrack, whose three events are a text, a note
        // and the end; the note is at index 1. A new case with other tracks would fail here.
        ASSERT_EQ(song.TrackAt(i)->EventTotal(), 3);
        EXPECT_EQ(song.TrackAt(i)->EventAt(1)->Status, 0x90);
    }
    EXPECT_EQ(song.GetSongHeader().Division, 96);
}

Bytes Riff(const std::vector<Bytes>& chunks)
{
    Bytes content {'R', 'M', 'I', 'D'};
    for (const Bytes& chunk : chunks)
        content = smf::Join({content, chunk});
    // RIFF sizes have their low byte first, unlike those of MIDI chunks. This one counts "RMID"
    // and the chunks, but not the 8 bytes of the tag and the size itself.
    const auto size = static_cast<std::uint32_t>(content.size());
    return smf::Join({{'R', 'I', 'F', 'F', std::uint8_t(size), std::uint8_t(size >> 8), std::uint8_t(size >> 16),
                          std::uint8_t(size >> 24)},
        content});
}

Bytes RiffChunk(const char* tag, const Bytes& content)
{
    const auto size = static_cast<std::uint32_t>(content.size());
    Bytes chunk {std::uint8_t(tag[0]), std::uint8_t(tag[1]), std::uint8_t(tag[2]), std::uint8_t(tag[3]),
        std::uint8_t(size), std::uint8_t(size >> 8), std::uint8_t(size >> 16), std::uint8_t(size >> 24)};
    chunk.insert(chunk.end(), content.begin(), content.end());
    // RIFF chunks start at even offsets, so odd content gets a zero byte that the size does not
    // count: content of 3 bytes has size 3 but fills 8 + 3 + 1 = 12 bytes. A reader that steps by
    // the size alone would look for the next tag one byte early.
    if (size % 2 == 1)
        chunk.push_back(0);
    return chunk;
}

const Bytes AcceptedTrack = smf::TrackWriter().Text(0, 3, "x").Short(0, 0x90, 60, 100).End(10).Chunk();
const Bytes TwoTrackSong = smf::Join({smf::Header(1, 2, 96), AcceptedTrack, AcceptedTrack});

// A chunk head takes 8 bytes, so 3 or 7 stray bytes cannot be one. Eight stray bytes do read as a
// head, with a length of 0x05060708, and JUNK claims 256 bytes but has one; both are ignored
// because their type is not MTrk. A track that runs past the end is an error instead, as the
// LoadError cases show.
INSTANTIATE_TEST_SUITE_P(Files, AcceptedFile,
    testing::Values(
        AcceptedCase {"UnknownChunkBetweenTracks",
            smf::Join({smf::Header(1, 2, 96), AcceptedTrack, smf::Chunk("XFIH", {1, 2}), AcceptedTrack}), 2},
        AcceptedCase {"UnknownChunkBeforeTheFirstTrack", smf::Join({smf::Header(1, 1, 96), smf::Chunk("XFIH", {1}), AcceptedTrack}), 1},
        AcceptedCase {"TrackTagInOtherCaseIsAnotherType", smf::Join({TwoTrackSong, smf::Chunk("MTrK", {})}), 2},
        AcceptedCase {"ThreeStrayBytes", smf::Join({TwoTrackSong, {1, 2, 3}}), 2},
        AcceptedCase {"SevenStrayBytes", smf::Join({TwoTrackSong, {1, 2, 3, 4, 5, 6, 7}}), 2},
        AcceptedCase {"StrayBytesThatLookLikeAChunkRunningPastTheEnd", smf::Join({TwoTrackSong, {1, 2, 3, 4, 5, 6, 7, 8}}), 2},
        AcceptedCase {"UnknownChunkRunningPastTheEnd",
            smf::Join({TwoTrackSong, {'J', 'U', 'N', 'K', 0, 0, 1, 0, 7}}), 2},
        AcceptedCase {"Riff", Riff({RiffChunk("data", TwoTrackSong)}), 2},
        AcceptedCase {"RiffWithOtherChunksFirst",
            Riff({RiffChunk("INFO", {1, 2, 3}), RiffChunk("LIST", {}), RiffChunk("data", TwoTrackSong)}), 2}),
    [](const auto& param) { return param.param.name; });

// A RIFF file's chunks are walked within the file, whatever their lengths claim.
TEST(LoadFailure, ARiffWithoutSongIsRefused)
{
    // The RIFF size 13 is 4 for "RMID", 8 for the chunk head and 1 for its content. Stepping over
    // the missing padding leads to offset 22 in a file of 21 bytes, so the walk must cope with a
    // position beyond the end.
    const Bytes oddChunkWithoutPadding {'R', 'I', 'F', 'F', 13, 0, 0, 0, 'R', 'M', 'I', 'D', 'L', 'I', 'S', 'T', 1, 0, 0, 0, 7};
    // The second chunk claims 0x7FFFFFFF bytes. Added to its offset, that no longer fits in a
    // signed 32-bit number, so a position kept in one would wrap.
    const Bytes chunkPastTheEnd = Riff({RiffChunk("INFO", {1, 2, 3}), {'L', 'I', 'S', 'T', 0xFF, 0xFF, 0xFF, 0x7F, 1}});
    const Bytes oddChunkThenStrayBytes = smf::Join({oddChunkWithoutPadding, {1, 2, 3, 4, 5, 6, 7}});
    for (const Bytes& file : {Riff({RiffChunk("INFO", {1, 2, 3})}), oddChunkWithoutPadding, chunkPastTheEnd, oddChunkThenStrayBytes}) {
        TMidiFile song;
        EXPECT_THROW(Load(song, file), EInvalidMidiFormat) << file.size() << " bytes";
    }
    TMidiFile song;
    // Once a "data" chunk is found, its content is judged as a song: here a header that promises 6
    // bytes and has none, hence the other exception.
    EXPECT_THROW(Load(song, Riff({RiffChunk("data", {'M', 'T', 'h', 'd', 0, 0, 0, 6})})), platform::EReadBeyondEnd);
}

// A file is judged by its first bytes before the rest is read: a file of another kind is
// refused however big it is, and a song too big for the reader is refused by its size.
TEST(LoadFailure, AFileIsJudgedBeforeItIsRead)
{
    // One byte over the limit, the smallest size that must be refused. The first case shows the
    // order of the checks: it is just as big, but its message is about the format, not the size.
    constexpr auto Huge = static_cast<std::uintmax_t>(TMidiFile::MaxFileBytes) + 1;
    struct Case {
        const char* name;
        Bytes start;
        const char* message;
    };
    for (const Case& c : {Case {"another kind", {'P', 'K', 3, 4, 0, 0, 0, 0}, "Invalid midi format!"},
             Case {"a song", smf::Header(1, 1, 96), "File too large: songs of up to 1 GiB are read"},
             Case {"a RIFF file", Riff({RiffChunk("data", TwoTrackSong)}), "File too large: songs of up to 1 GiB are read"}}) {
        SCOPED_TRACE(c.name);
        TempFile file(c.start);
        std::filesystem::resize_file(file.Path(), Huge); // sparse: no disk is used
        TMidiFile song;
        song.SetFileName(file.Path());
        try {
            song.LoadSong();
            ADD_FAILURE() << "loaded";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(song.TrackCount(), 0);
    }
}

// What the process holds for a loaded song, whatever the file holds: at most 8 bytes for
// each byte of the file (the resident set's growth with the song alive).
struct CraftedCase {
    const char* name;
    Bytes prefix;      // once, at the start of the one track
    Bytes unit;        // repeated to fill the file
    bool trackPerUnit; // each unit a track of its own, else one track holds them all
    std::size_t fileSize = 0; // 0 for the test's large size
};

#if defined(__SANITIZE_ADDRESS__)
// GCC defines a macro when the sanitizer is on, while Clang answers through __has_feature. That
// name is tested with defined first, because a compiler without it could not parse the call.
constexpr bool UnderAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool UnderAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool UnderAddressSanitizer = false;
#endif

// The first number in statm is the total size of the process, read just to get past it; the second
// is the resident part. Both are in pages, hence the multiplication.
std::size_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST(CraftedFile, NeverMakesTheSongHoldMoreThanEightTimesItsSize)
{
    constexpr std::size_t FileSize = (UnderAddressSanitizer ? 2u : 16u) << 20;
    // Small events are the hard cases, as each needs a record however few bytes it took: for
    // events of one byte the limit leaves 8 bytes apiece. The prefixes set a running status that
    // makes the units short. After 00 F0 00, for example, each 00 00 is a delta of 0 and a length
    // of 0, a complete system-exclusive event.
    const std::vector<CraftedCase> cases {
        {"one-byte events", {}, {0x00}, false},
        {"one-byte events after a status without data", {0x00, 0xF8}, {0x00}, false},
        {"system-exclusive events of two bytes", {0x00, 0xF0, 0x00}, {0x00, 0x00}, false},
        {"deltas written longer than needed", {0x00, 0xC0, 0x01}, {0x80, 0x00, 0x01}, false},
        {"empty meta events in running status", {0x00, 0xFF, 0x03, 0x00}, {0x00, 0x03, 0x00}, false},
        {"empty tracks", {}, {}, true},
        {"one-event tracks", {}, {0x00, 0xC0, 0x05}, true},
        {"tracks of one empty text", {}, {0x00, 0xFF, 0x01, 0x00}, true},
        {"tracks of one short text of each joined type", {},
            {0x00, 0xFF, 0x01, 0x01, 'a', 0x00, 0xFF, 0x02, 0x01, 'b', 0x00, 0xFF, 0x03, 0x01, 'c', 0x00, 0xFF, 0x04, 0x01, 'd'}, true},
        {"records just over a huge page", {}, {0x00}, false, 430000},
        {"records filling most of a huge page", {}, {0x00}, false, 320000},
        {"one long joined text", {}, {0x00, 0xFF, 0x01, 0x05, 'a', 'b', 'c', 'd', 'e'}, false, 2u << 20 | 4096},
    };
    for (const CraftedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t fileSize = c.fileSize ? c.fileSize : FileSize;
        // A track's own head keeps the unit from being empty even in the "empty tracks" case. An
        // empty unit would never fill the file, and the loop below would not end.
        const Bytes unit = c.trackPerUnit ? smf::Track(c.unit) : c.unit;
        Bytes units = c.prefix;
        units.reserve(fileSize);
        // The 64 bytes held back leave room for the song header and, where there is a single
        // track, its head.
        while (units.size() + unit.size() <= fileSize - 64)
            units.insert(units.end(), unit.begin(), unit.end());
        const TempFile songFile(smf::Join({smf::Header(1, 1, 96), c.trackPerUnit ? units : smf::Track(units)}));
        // Swapping with an empty vector gives the storage back, where clear() would keep the
        // capacity. It has to happen before the first reading of the resident set, or these
        // megabytes would be part of it.
        Bytes().swap(units);

        const std::size_t before = ResidentBytes();
        TMidiFile song;
        song.SetFileName(songFile.Path());
        ASSERT_NO_THROW(song.LoadSong());
        // The min makes the growth 0 when the resident set has shrunk, where a plain unsigned
        // subtraction would wrap to a huge number.
        const std::size_t grown = ResidentBytes() - std::min(before, ResidentBytes());
        const auto size = static_cast<std::size_t>(std::filesystem::file_size(songFile.Path()));
        // The song's own account of its memory is checked under the sanitizer as well, as it does
        // not depend on the resident set.
        EXPECT_LE(song.AllocatedBytes(), 8 * size);
        if (!UnderAddressSanitizer) { // its shadow memory and red zones grow the resident set too
            EXPECT_LE(grown, 8 * size) << double(grown) / double(size) << " times";
        }
        std::size_t events = 0;
        for (int t = 0; t < song.TrackCount(); ++t)
            events += static_cast<std::size_t>(song.TrackAt(t)->EventTotal());
        // Taken from the last track, since with a track per unit they are all alike; at least 1,
        // so that empty tracks still give a limit to check.
        const auto eventsPerUnit = std::max<std::size_t>(1, static_cast<std::size_t>(song.TrackAt(song.TrackCount() - 1)->EventTotal()));
        // Guards against passing the memory checks by dropping events. Tracks are added to the
        // events so that empty ones count too, and 64 units are allowed for the heads, the prefix
        // and the unfilled end. With 16 MiB of empty tracks of 8 bytes, 2097144 tracks are read
        // and 2097081 are required.
        EXPECT_GE(events + static_cast<std::size_t>(song.TrackCount()), (size / unit.size() - 64) * (c.trackPerUnit ? eventsPerUnit : 1))
            << "every unit was read";
    }
}

TEST(CraftedFile, TrackLengthsClaimingMoreThanTheFileHoldsAllocateNothing)
{
    // The last track claims 0x7FFFFFFF bytes and has one. The small limit on AllocatedBytes below
    // shows that no room was set aside for the claim, while the good track before it is kept.
    const Bytes file = smf::Join({smf::Header(1, 3, 96), GoodTrack, {'M', 'T', 'r', 'k', 0x7F, 0xFF, 0xFF, 0xFF, 0x00}});
    TMidiFile song;
    EXPECT_THROW(Load(song, file), platform::EReadBeyondEnd);
    EXPECT_EQ(song.TrackCount(), 1);
    EXPECT_LT(song.AllocatedBytes(), 1024u);
}

// A big song is decoded on every core: the tracks, their events, texts and lengths and
// the error come out exactly as one thread reads them.
TEST(BigSong, DecodesAsOneThreadWould)
{
    smf::TrackWriter writer;
    writer.Text(0, 3, "Title");
    for (int i = 0; writer.Body().size() < (200u << 10); ++i) {
        // Running leaves out the status byte and relies on the Short just before it. The texts and
        // system-exclusive events are therefore added after the pair, never between its two notes.
        writer.Short(std::uint32_t(i % 7), std::uint8_t(0x90 | (i % 16)), std::uint8_t(i % 128), 64).Running(5, std::uint8_t(i % 128), 0);
        if (i % 100 == 0)
            writer.Text(0, 1, "t" + std::to_string(i)).Sysex(1, {1, 2, 3, 0xF7});
    }
    const Bytes bigTrack = writer.End().Chunk();
    // Small tracks between the big ones: their records are kept apart and moved together.
    const Bytes smallTrack = smf::TrackWriter()
                                 .Text(0, 3, "Small")
                                 .Short(70000, 0xC3, 5)
                                 .Sysex(0, {1, 0xF7})
                                 .Text(2, 1, "a")
                                 .Short(1, 0x93, 60, 90)
                                 .Text(0, 1, "b")
                                 .End()
                                 .Chunk();
    // Eight big and four small tracks, with small ones both side by side and alone between big
    // ones. The small track's delta of 70000 needs more than 16 bits, so its high time bits must
    // survive the moving as well.
    const std::vector<Bytes> tracks {bigTrack, smallTrack, smallTrack, bigTrack, smallTrack, bigTrack, bigTrack, bigTrack,
        smallTrack, bigTrack, bigTrack, bigTrack};
    Bytes big = smf::Header(1, static_cast<std::uint16_t>(tracks.size()), 96);
    for (const Bytes& track : tracks)
        big = smf::Join({big, track});
    big = smf::Join({big, smf::Header(1, 1, 96)}); // a second header ends the song with an error
    TMidiFile song;
    EXPECT_THROW(Load(song, big), EInvalidMidiFormat);
    ASSERT_EQ(song.TrackCount(), static_cast<int>(tracks.size()));
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        // The reference is the same track loaded as a song of its own.
        const auto single = LoadBytes(smf::Join({smf::Header(1, 1, 96), tracks[t]}));
        const TMidiTrack& one = *single->TrackAt(0);
        const TMidiTrack& copy = *song.TrackAt(static_cast<int>(t));
        ASSERT_EQ(copy.EventTotal(), one.EventTotal()) << t;
        EXPECT_EQ(copy.TitleText(), one.TitleText());
        EXPECT_EQ(copy.GeneralText(), one.GeneralText());
        for (int e = 0; e < one.EventTotal(); ++e) {
            const TMidiEvent a = *one.EventAt(e);
            const TMidiEvent b = *copy.EventAt(e);
            ASSERT_EQ(std::tie(a.Status, a.Data1, a.Data2, a.Delta, a.AbsTime, a.ByteLength),
                std::tie(b.Status, b.Data1, b.Data2, b.Delta, b.AbsTime, b.ByteLength)) << t << ":" << e;
            ASSERT_EQ(a.Text(), b.Text());
            // Compared with the position in the big song and not with the reference, whose track
            // is always number 1.
            ASSERT_EQ(b.TrackNo, static_cast<int>(t + 1));
        }
    }
}

// A song is read through a window of a megabyte at a time: an event cut by its edge, in
// running status, comes out whole, and an event longer than the window too.
TEST(LongTrack, ComesOutWholeAcrossTheReadingWindow)
{
    auto varLength = [](std::size_t value) { return static_cast<std::int32_t>(smf::VarNumber(static_cast<std::uint32_t>(value)).size()); };
    smf::TrackWriter writer;
    std::vector<ExpectedEvent> expected;
    auto note = [&](std::uint32_t delta, std::uint8_t key) {
        // The status byte is written for the first note and again after the text and the
        // system-exclusive event, as the last expected event is then no note. It makes the length
        // one byte longer: with a delta of 200, which takes two bytes, 5 instead of 4.
        const bool first = expected.empty() || expected.back().Status != 0x90;
        if (first)
            writer.Short(delta, 0x90, key, 100);
        else
            writer.Running(delta, key, 100);
        expected.push_back({0x90, key, 100, std::int32_t(delta), varLength(delta) + (first ? 3 : 2), ""});
    };
    // More than a megabyte of notes, nearly all in running status, so that the window's edge falls
    // among them. Deltas of 0 to 299 mix events of 3 and 4 bytes.
    for (std::uint32_t i = 0; writer.Body().size() < (1200u << 10); ++i)
        note(i % 300, std::uint8_t(i % 128));
    const std::string text((3u << 20) / 2, 'x');
    writer.Text(7, 1, text);
    // One byte of delta, two for FF and the type, three for the length and 1572864 of text:
    // 1572870 bytes, more than a window of a megabyte holds.
    expected.push_back({0xFF, 1, 0, 7, 1 + 2 + varLength(text.size()) + std::int32_t(text.size()), text});
    const Bytes sysex(1200u << 10, 0x11);
    writer.Sysex(0, sysex);
    expected.push_back({0xF0, 0, 0, 0, 1 + 1 + varLength(sysex.size()) + std::int32_t(sysex.size()), ""});
    // Notes after the two long events show that reading found its place again behind them.
    for (std::uint8_t key = 60; key < 70; ++key)
        note(200, key);
    const auto song = LoadTrackBody(writer.Body());
    ExpectEvents(*song->TrackAt(0), expected);
    EXPECT_EQ(song->TrackAt(0)->GeneralText(), text);
}

// Where a piece of the file ends right after a delta, the status byte that may follow is
// looked for in the next piece: the delta alone is no whole event there. The first piece
// that the decoding reads here ends after the two bytes of a delta.
TEST(LongTrack, AnEdgeAfterADeltaWaitsForTheStatusByte)
{
    constexpr int Window = 64 << 10;
    Bytes body;
    for (int i = 0; i < Window / 2 - 1; ++i)
        body.insert(body.end(), {0x00, 0xF8}); // timing clocks: a status without data
    // The events before fill 65534 bytes, so the delta takes the last two of the first 64 KiB and
    // F8 is the first byte of the next piece. The running status F8 needs no data, so the delta
    // alone would pass for a whole event of 2 bytes, and F8 would then be misread as the start of
    // another delta.
    body.insert(body.end(), {0x81, 0x00, 0xF8}); // at the edge: a delta, then its status byte
    for (int i = 0; i < 500; ++i)
        body.insert(body.end(), {0x00, 0xF8});
    TMidiFile song;
    ASSERT_NO_THROW(Load(song, smf::Join({smf::Header(0, 1, 96), smf::Track(body)})));
    const TMidiTrack& track = *song.TrackAt(0);
    ASSERT_EQ(track.EventTotal(), Window / 2 - 1 + 1 + 500);
    for (int e = 0; e < track.EventTotal(); ++e) {
        const TMidiEvent event = *track.EventAt(e);
        // Index 32767, the first event after those that fill the piece. Its delta is 128 and its
        // length 3, two bytes of delta and the status.
        const bool atTheEdge = e == Window / 2 - 1;
        ASSERT_EQ(std::tie(event.Status, event.Delta, event.ByteLength),
            std::make_tuple(std::uint8_t(0xF8), atTheEdge ? 128 : 0, atTheEdge ? 3 : 2)) << e;
    }
}

TEST(LoadFailure, MissingFileLeavesNoTracksAndKeepsTheHeader)
{
    TMidiFile song;
    // Loaded first so that there is something to lose: the failed load drops the track, while the
    // division of 480 stays.
    Load(song, smf::Join({smf::Header(0, 1, 480), GoodTrack}));
    ASSERT_EQ(song.TrackCount(), 1);
    song.SetFileName("/nonexistent/folder/song.mid");
    try {
        song.LoadSong();
        FAIL() << "no exception";
    } catch (const platform::EFileNotFound& e) {
        EXPECT_STREQ(e.what(), "File not found");
    }
    EXPECT_EQ(song.TrackCount(), 0);
    EXPECT_EQ(song.GetSongHeader().Division, 480);
}

TEST(LoadFailure, FolderIsRefusedAsAFileError)
{
    TMidiFile song;
    song.SetFileName(std::filesystem::temp_directory_path().string());
    EXPECT_THROW(song.LoadSong(), platform::EInOutError);
}

// A pipe without a writer would block the caller for ever: refused at once, like a device.
TEST(LoadFailure, APipeOrADeviceIsRefusedAtOnce)
{
    // The process number keeps test runs at the same time from sharing a name; mkfifo fails if the
    // path exists.
    const std::string fifo = std::filesystem::temp_directory_path().string() + "/korvanel-fifo-"
        + std::to_string(::getpid()) + ".mid";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        TMidiFile song;
        song.SetFileName(path);
        try {
            song.LoadSong();
            // ADD_FAILURE lets the loop go on, where FAIL would return from the test and leave the
            // pipe in the temporary folder.
            ADD_FAILURE() << path << " loaded";
        } catch (const platform::EInOutError& e) {
            EXPECT_STREQ(e.what(), "Not a regular file") << path;
        }
    }
    std::remove(fifo.c_str());
}

TEST(LoadFailure, ReloadReplacesTheSong)
{
    TMidiFile song;
    Load(song, smf::Join({smf::Header(1, 2, 96), GoodTrack, GoodTrack}));
    Load(song, smf::Join({smf::Header(1, 1, 96), smf::TrackWriter().Short(0, 0xC0, 1).Chunk()}));
    ASSERT_EQ(song.TrackCount(), 1);
    EXPECT_EQ(song.TrackAt(0)->EventAt(0)->Status, 0xC0);
}

// What a failed load read is dropped with it; the player sees a new song.
TEST(LoadFailure, ClearLeavesNoSong)
{
    TMidiFile song;
    Load(song, smf::Join({smf::Header(1, 2, 96), GoodTrack, GoodTrack}));
    const std::uint64_t loads = song.LoadCount();
    // Unlike a load that fails on a missing file, Clear resets the header too, so the division is
    // 0 afterwards. It also counts as a load, which is why the counter is read before it.
    song.Clear();
    EXPECT_EQ(song.FileName(), "");
    EXPECT_EQ(song.TrackCount(), 0);
    EXPECT_EQ(song.MidiLength(), 0);
    EXPECT_EQ(song.GetSongHeader().Division, 0);
    EXPECT_EQ(song.LoadCount(), loads + 1);
}

} // namespace
