/*
 * Tests how a TMidiPlayer turns play time into a position in ticks and reports the events it
 * passes. Songs are built in memory, and the tests hand DispatchDue a play time in milliseconds
 * instead of waiting for a clock, so results depend on the numbers given. The fixture's handlers
 * write their reports as strings into one log, whose order the tests compare. A test typically
 * loads a song, rewinds with SetCurrentTime(0), then runs passes or seeks. Looped cases share
 * song, player and log, so they load again and clear the log.
 */
#include "player/MidiPlayer.h"

#include "SongFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

using smf::Bytes;
using smf::TrackWriter;

namespace {

// A song, a player on it and a log of everything the player reports.
class PlayerTest : public testing::Test {
protected:
    // The player is given the address of the fixture's song, so song is declared before player and
    // outlives it.
    void LoadSong(std::uint16_t division, const std::vector<TrackWriter>& tracks)
    {
        LoadTracks(song, division, tracks);
        player.SetMidiFile(&song);
        player.SetTickSource([this] { return now; });
        // An entry reads "event track:tick:status", the status in decimal: 144 is 0x90, 255 a meta
        // event. Track numbers here start at 1, while the ready handler gets an index from 0, so
        // the third track shows up as "event 3" and "ready 2".
        player.SetOnMidiEvent([this](PMidiEvent e) {
            log.push_back("event " + std::to_string(e->TrackNo) + ":" + std::to_string(e->AbsTime) + ":"
                + std::to_string(e->Status));
        });
        player.SetOnSpeedChange([this](int speed) { log.push_back("speed " + std::to_string(speed)); });
        player.SetOnReadyEvent([this](int track) { log.push_back("ready " + std::to_string(track)); });
    }

    // Takes the number between the last two colons: "event 1:18:144" is cut to "18:144", and stoi
    // stops at the colon, giving 18. An entry without colons, such as "speed 120", makes stoi
    // throw, so the log may hold nothing but events here.
    std::vector<int> Ticks() const
    {
        std::vector<int> ticks;
        for (const std::string& entry : log)
            ticks.push_back(std::stoi(entry.substr(entry.rfind(':', entry.rfind(':') - 1) + 1)));
        return ticks;
    }

    TMidiFile song;
    TMidiPlayer player;
    std::uint32_t now = 1000;
    std::vector<std::string> log;
};

TEST_F(PlayerTest, StartsAtSpeed100WithNothingPlayed)
{
    TMidiPlayer fresh;
    EXPECT_EQ(fresh.Speed(), 100);
    EXPECT_FALSE(fresh.Playing());
    EXPECT_EQ(fresh.CurrentPos(), 0.0);
    EXPECT_EQ(fresh.CurrentTime(), 0);
    EXPECT_EQ(fresh.MidiFile(), nullptr);
}

// An event is due when its tick is below the rounded position. With notes at ticks 0, 1 and 2 the
// number of reports therefore equals the rounded position: 0.5 gives 0 and 2.5 gives 2, where
// rounding halves up would give 1 and 3.
TEST_F(PlayerTest, DueTestRoundsThePositionHalfToEven)
{
    struct Case {
        int division, time;
        double position;
        int due;
    };
    // Speed 100: division 300 gives 2 ms a tick, 360 gives 1 2/3 ms.
    const std::vector<Case> cases {
        {300, 0, 0.0, 0}, {300, 1, 0.5, 0}, {360, 1, 0.6, 1}, {300, 3, 1.5, 2}, {300, 5, 2.5, 2}, {300, 6, 3.0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        log.clear();
        LoadSong(static_cast<std::uint16_t>(c.division), {NotesAt({0, 1, 2})});
        player.SetCurrentTime(0);
        // A written speed holds from where the song stands, so it comes after the rewind, to count
        // from tick 0.
        player.SetSpeed(100);
        player.DispatchDue(c.time);
        EXPECT_NEAR(player.CurrentPos(), c.position, 1e-9);
        EXPECT_EQ(static_cast<int>(log.size()), c.due);
    }
}

TEST_F(PlayerTest, PassReportsEventsBelowThePosition)
{
    struct Case {
        int speed, division, time;
        double position;
        int lastDue;
    };
    // At speed 100 a quarter lasts 600 ms, so division 480 makes 1.25 ms a tick and 10 ms reach
    // tick 8, whose own event is not yet due. At 120 and division 96, 100 ms reach 19.2, which
    // rounds to 19: the event at tick 19 stays back although it lies below 19.2.
    const std::vector<Case> cases {{100, 480, 10, 8.0, 7}, {120, 96, 100, 19.2, 18}};
    for (const Case& c : cases) {
        log.clear();
        LoadSong(static_cast<std::uint16_t>(c.division), {NotesAt({0, 1, 2, 3, 4, 5, 6, 7, 8, 17, 18, 19})});
        player.SetCurrentTime(0);
        player.SetSpeed(c.speed);
        player.DispatchDue(c.time);
        EXPECT_NEAR(player.CurrentPos(), c.position, 1e-9);
        EXPECT_EQ(player.CurrentTime(), c.time);
        // Stops the test here, since back() on an empty vector is undefined.
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(Ticks().back(), c.lastDue);
    }
}

TEST_F(PlayerTest, TempoEventsSetSpeed)
{
    // The speed is 60,000,000 divided by the tempo's microseconds a quarter, with the fraction cut
    // off: 666667 gives 89.99996 and so 89, 0xFFFFFF gives 3.58 and so 3.
    const std::vector<std::pair<std::uint32_t, int>> cases {
        {0x07A120, 120}, {0x0A2C2B, 89}, {500000, 120}, {461538, 130}, {666667, 89}, {0xFFFFFF, 3}};
    for (const auto& [tempo, speed] : cases) {
        log.clear();
        LoadSong(96, {TrackWriter().Tempo(0, tempo)});
        player.SetSpeed(100);
        player.SetCurrentTime(0);
        player.DispatchDue(200); // the slowest tempo puts tick 1 at 175 ms
        EXPECT_EQ(player.Speed(), speed);
        // The new speed is reported ahead of anything else in the pass.
        EXPECT_EQ(log.front(), "speed " + std::to_string(speed));
    }
}

TEST_F(PlayerTest, TempoWithoutAValueChangesNothing)
{
    // Too few bytes, none at all, and a tempo of zero, which no speed could be divided from. The
    // event still reaches the handler as an ordinary meta event.
    for (const Bytes& data : {Bytes {0x07, 0xA1}, Bytes {}, Bytes {0, 0, 0}}) {
        log.clear();
        LoadSong(96, {TrackWriter().Meta(0, 0x51, data)});
        player.SetSpeed(100);
        player.SetCurrentTime(0);
        player.DispatchDue(10);
        EXPECT_EQ(player.Speed(), 100);
        EXPECT_EQ(log, (std::vector<std::string> {"event 1:0:255"}));
    }
}

TEST_F(PlayerTest, WritingSpeedDoesNotReportIt)
{
    LoadSong(96, {NotesAt({0})});
    player.SetSpeed(77);
    EXPECT_EQ(player.Speed(), 77);
    EXPECT_TRUE(log.empty());
}

TEST_F(PlayerTest, EndOfTrackFinishesTheTrackBeforeItIsReported)
{
    LoadSong(96, {NotesAt({0}), NotesAt({0}), NotesAt({0}).End(0)});
    player.SetCurrentTime(0);
    player.DispatchDue(100);
    EXPECT_TRUE(song.TrackAt(2)->Finished);
    EXPECT_FALSE(song.TrackAt(0)->Finished);
    EXPECT_EQ(log, (std::vector<std::string> {"event 1:0:144", "event 2:0:144", "event 3:0:144", "ready 2",
                       "event 3:0:255"}));
}

// Track 1's event at tick 5 comes before track 2's at tick 0: a handler can't take the order of
// calls for the order in time.
TEST_F(PlayerTest, ReportsTrackByTrackNotByTime)
{
    LoadSong(96, {NotesAt({0, 5}), NotesAt({0})});
    player.SetCurrentTime(0);
    player.DispatchDue(1000);
    EXPECT_EQ(log, (std::vector<std::string> {"event 1:0:144", "event 1:5:144", "event 2:0:144"}));
}

// Audible holds back a track's events from the event handler, but not the effects on the player:
// the speed still changes and the track still finishes.
TEST_F(PlayerTest, SilentTrackStillAppliesTempoAndEnd)
{
    LoadSong(96, {NotesAt({0}).Tempo(0, 500000).End(0)});
    song.TrackAt(0)->Audible = false;
    player.SetCurrentTime(0);
    player.DispatchDue(100);
    EXPECT_EQ(log, (std::vector<std::string> {"speed 120", "ready 0"}));
    EXPECT_TRUE(song.TrackAt(0)->Finished);
}

TEST_F(PlayerTest, SeekToZeroRewindsWithoutReporting)
{
    LoadSong(96, {NotesAt({0, 1, 2}), NotesAt({0})});
    player.SetCurrentTime(0);
    player.DispatchDue(500);
    player.SetSpeed(90);
    // Drops the reports of the pass, so that an empty log at the end speaks for the seek alone.
    log.clear();
    player.SetCurrentTime(0);
    EXPECT_EQ(player.CurrentTime(), 0);
    EXPECT_EQ(player.CurrentPos(), 0.0);
    EXPECT_EQ(song.TrackAt(0)->NextIndex, 0);
    EXPECT_EQ(song.TrackAt(1)->NextIndex, 0);
    EXPECT_EQ(player.Speed(), 90);
    EXPECT_TRUE(log.empty());
}

TEST_F(PlayerTest, SeekLandsOnTheTempoMapAndAppliesTempoSilently)
{
    // Division 480: 1.0417 ms a tick at 120 qpm up to tick 4 (4.17 ms), then 0.5208 ms at 240.
    LoadSong(480, {NotesAt({0, 4}).Tempo(0, 250000).Short(4, 0x80, 60, 0).End(20)});
    player.SetCurrentTime(0);
    // Moving the tick source must not leak into the play time: the seek below still lands on 5 ms.
    now = 5000;
    player.SetCurrentTime(5); // position 5.6: the events at ticks 0 and 4 are passed over
    EXPECT_EQ(log, (std::vector<std::string> {"speed 240"}));
    // Passed are the notes at ticks 0 and 4 and the tempo at 4; index 3 is the note-off at tick 8,
    // which the next pass reports.
    EXPECT_EQ(song.TrackAt(0)->NextIndex, 3);
    EXPECT_NEAR(player.CurrentPos(), 5.6, 1e-9);
    EXPECT_EQ(player.CurrentTime(), 5);
    // The next pass plays on from the seek, at 240 qpm.
    log.clear();
    player.DispatchDue(7); // position 9.44
    EXPECT_EQ(log, (std::vector<std::string> {"event 1:8:128"}));
}

TEST_F(PlayerTest, SeekByPositionConvertsAlongTheMap)
{
    LoadSong(480, {NotesAt({0, 4, 8, 12})}); // 120 qpm: 1.0417 ms a tick
    player.SetCurrentTime(0);
    // 9.6 ticks of 1.0417 ms make 10 ms. The notes at 0, 4 and 8 are passed, leaving index 3 for
    // the one at 12.
    player.SetCurrentPos(9.6);
    EXPECT_EQ(player.CurrentTime(), 10);
    EXPECT_NEAR(player.CurrentPos(), 9.6, 1e-9);
    EXPECT_EQ(song.TrackAt(0)->NextIndex, 3);
    player.SetCurrentPos(0.0);
    EXPECT_EQ(player.CurrentTime(), 0);
    EXPECT_EQ(player.CurrentPos(), 0.0);
    EXPECT_TRUE(log.empty());
}

// Where the song stands after a pass at a play time: its own tempo map, whatever came before.
struct MapCase {
    // Also becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    // Ticks a quarter, or with the top bit set a time code: the high byte is the negative frame
    // rate, the low byte the ticks a frame. 0xE728 is 25 frames of 40 ticks.
    std::uint16_t division;
    std::vector<TrackWriter> tracks;
    int time;        // ms
    double position; // ticks
};

// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const MapCase& c, std::ostream* out) { *out << c.name; }

// Tempo takes the ticks since the previous event, so the beats lie 96 apart and fit division 96.
// Speeds alternate between 120 and 240: eight beats last 4 * 500 + 4 * 250 = 3000 ms.
TrackWriter TempoEveryBeat(int beats)
{
    TrackWriter track;
    for (int beat = 0; beat < beats; ++beat)
        track.Tempo(beat == 0 ? 0 : 96, beat % 2 == 0 ? 500000 : 250000);
    return track;
}

class TempoMapPass : public PlayerTest, public testing::WithParamInterface<MapCase> {};

TEST_P(TempoMapPass, PositionIsTheMapsTick)
{
    const MapCase& c = GetParam();
    TMidiFile before; // a song played first leaves nothing behind
    LoadTracks(before, 96, {TrackWriter().Tempo(0, 375000)});
    player.SetMidiFile(&before);
    player.SetCurrentTime(0);
    player.DispatchDue(1000);
    player.SetSpeed(33);

    LoadSong(c.division, c.tracks);
    player.SetCurrentTime(0);
    // Case times are multiples of 10, so the last pass falls exactly on c.time; another value
    // would stop short of it. Many small passes must also add up without drift.
    for (int t = 10; t <= c.time; t += 10) // the clock's passes
        player.DispatchDue(t);
    EXPECT_NEAR(player.CurrentPos(), c.position, 1e-6);
    // A seek there lands on the same tick, and back and forth returns to it.
    player.SetCurrentTime(c.time / 2);
    player.SetCurrentTime(c.time);
    EXPECT_NEAR(player.CurrentPos(), c.position, 1e-6);
}

// Expected positions follow from the map. For the change at its own tick, eight quarters of 1000
// ms leave 2000 ms at 600 ms a quarter. With time code the tempo has no say: 25 frames of 40 ticks
// make 1000 ticks a second despite the tempo event, and the 29.97 rate is 30000/1001 frames a
// second.
INSTANTIATE_TEST_SUITE_P(Songs, TempoMapPass,
    testing::Values(
        MapCase {"NoTempoIs120", 96, {NotesAt({0})}, 1000, 192.0},
        MapCase {"TempoThatDoesNotDivideEvenly", 96, {TrackWriter().Tempo(0, 666667)}, 2000, 2000.0 / 666.667 * 96},
        MapCase {"TempoChangeAtItsOwnTick", 96, {TrackWriter().Tempo(0, 1000000).Tempo(8 * 96, 600000)}, 10000,
            (8 + 2000.0 / 600) * 96},
        MapCase {"TempoEveryBeat", 96, {TempoEveryBeat(8)}, 3000, 8 * 96.0},
        MapCase {"LastOfOneTickInTrackOrderWins", 96, {TrackWriter().Tempo(0, 1000000), TrackWriter().Tempo(0, 250000)},
            1000, 4 * 96.0},
        MapCase {"TempoInALaterTrack", 96, {NotesAt({0}), TrackWriter().Tempo(96, 1000000)}, 1500, 96 + 96.0},
        MapCase {"TimeCode25FramesOf40Ticks", 0xE728, {TrackWriter().Tempo(0, 250000)}, 1000, 1000.0},
        MapCase {"TimeCode2997FramesOf10Ticks", 0xE30A, {NotesAt({0})}, 1000, 300.0 * 1000 / 1001},
        MapCase {"TimeCode30FramesOf4Ticks", 0xE204, {NotesAt({0})}, 500, 60.0},
        MapCase {"DivisionZeroNeverMoves", 0, {NotesAt({0, 1})}, 1000, 0.0}),
    [](const auto& param) { return param.param.name; });

// Each reported event carries its moment on the steady clock: the pass's anchor plus the
// event's own time on the map, however late the pass.
TEST_F(PlayerTest, EventMomentsAreTheMapsTimes)
{
    // The second track's tempos lie at ticks 0, 96 and 192, so the notes fall at 0, 1000, 1250 and
    // 1916.667 ms.
    LoadSong(96, {NotesAt({0, 96, 192, 288}), TrackWriter().Tempo(0, 1000000).Tempo(96, 250000).Tempo(96, 666667)});
    std::vector<std::chrono::steady_clock::time_point> moments;
    player.SetOnMidiEvent([&](PMidiEvent e) {
        // Tempo events come through this handler too; without the filter they would be counted
        // among the notes.
        if (e->Status == 0x90)
            moments.push_back(player.EventMoment());
    });
    player.SetCurrentTime(0);
    player.DispatchDue(5000); // one late pass for all of them
    ASSERT_EQ(moments.size(), 4u);
    const double expected[] {1000, 1250, 1250 + 666.667};
    using Ms = std::chrono::duration<double, std::milli>;
    // Differences from the first note are compared, because the pass's anchor on the steady clock
    // is not known here.
    for (std::size_t i = 1; i < moments.size(); ++i)
        EXPECT_NEAR(Ms(moments[i] - moments[0]).count(), expected[i - 1], 1e-3) << i;
}

// Writing Speed sets the tempo from where the song stands, up to its next tempo event.
TEST_F(PlayerTest, WritingSpeedSetsTheTempoFromThePosition)
{
    LoadSong(96, {NotesAt({0}), TrackWriter().Tempo(3 * 96, 500000)});
    player.SetCurrentTime(0);
    player.DispatchDue(500); // quarter 1 at 120
    player.SetSpeed(60);
    player.DispatchDue(2500); // quarters 2 and 3 at 60
    EXPECT_NEAR(player.CurrentPos(), 3 * 96.0, 1e-6);
    player.DispatchDue(3000); // the song's tempo event at quarter 3 holds again: 120
    EXPECT_NEAR(player.CurrentPos(), 4 * 96.0, 1e-6);
    // The written tempo stays in the map across a seek: 500 ms at 120 make one quarter and 500 ms
    // at 60 half of one. The song's own tempo would give two quarters.
    player.SetCurrentTime(1000);
    EXPECT_NEAR(player.CurrentPos(), 1.5 * 96, 1e-6);
}

// A seek passes over the events without reading them, but the tracks it passes the end of
// are finished, as a pass would finish them.
TEST_F(PlayerTest, SeekFinishesTheTracksItPassesTheEndOf)
{
    // The ends lie at ticks 20 and 500, on either side of the seek's 38.4.
    LoadSong(96, {NotesAt({0, 10}).End(10), NotesAt({0, 500}).End(0)});
    player.SetCurrentTime(0);
    player.SetCurrentTime(200); // tick 38.4
    EXPECT_EQ(log, (std::vector<std::string> {"ready 0"}));
    EXPECT_TRUE(song.TrackAt(0)->Finished);
    EXPECT_FALSE(song.TrackAt(1)->Finished);
    EXPECT_EQ(song.TrackAt(0)->NextIndex, 3);
    EXPECT_EQ(song.TrackAt(1)->NextIndex, 1);
}

// Without a song even the play time stays at 0, unlike a song whose division gives no ticks, where
// time runs on and the position holds.
TEST_F(PlayerTest, WithoutASongNothingMoves)
{
    TMidiPlayer empty;
    empty.SetCurrentTime(500);
    EXPECT_EQ(empty.CurrentTime(), 0);
    empty.SetCurrentPos(10.0);
    empty.DispatchDue(500);
    EXPECT_EQ(empty.CurrentTime(), 0);
    EXPECT_EQ(empty.CurrentPos(), 0.0);
}

TEST_F(PlayerTest, NoTimeToConvertWithHoldsThePosition)
{
    for (const std::uint16_t division : {std::uint16_t {0}, std::uint16_t {0xE700}}) { // no ticks; time code of no ticks a frame
        log.clear();
        LoadSong(division, {NotesAt({0, 1})});
        player.SetCurrentTime(0);
        player.SetSpeed(100);
        player.DispatchDue(1000);
        EXPECT_EQ(player.CurrentPos(), 0.0);
        EXPECT_EQ(player.CurrentTime(), 1000);
        EXPECT_TRUE(log.empty());
    }
}

TEST_F(PlayerTest, TimeDifferenceWrapsAt32Bits)
{
    LoadSong(500, {NotesAt({0})}); // 1 ms a tick at 120 qpm
    player.SetCurrentTime(0);
    player.SetCurrentTime(2147483640);
    const double before = player.CurrentPos();
    // From 2147483640 it is 8 ms to the wrap at -2147483648 and 2 more to here. The difference
    // must be taken modulo 32 bits, or time would seem to run backwards.
    player.DispatchDue(-2147483646); // 10 ms later, past the wrap
    EXPECT_NEAR(player.CurrentPos() - before, 10.0, 1e-6);
}

TEST_F(PlayerTest, FailingHandlerGetsTheSameEventAgain)
{
    LoadSong(500, {NotesAt({0, 1, 2})}); // 1 ms a tick at 120 qpm
    player.SetCurrentTime(0);
    int calls = 0;
    // Throws on the second call, before logging, so tick 1 appears in the log once, from the
    // repeated call.
    player.SetOnMidiEvent([&](PMidiEvent e) {
        ++calls;
        if (calls == 2)
            throw std::runtime_error("handler failed");
        log.push_back(std::to_string(e->AbsTime));
    });
    EXPECT_THROW(player.DispatchDue(10), std::runtime_error);
    // The index moves past an event after its handler has returned, and the play time is kept only
    // for a completed pass. That is why the next pass starts with tick 1 and measures its 12 ms
    // from 0.
    EXPECT_EQ(song.TrackAt(0)->NextIndex, 1);
    EXPECT_EQ(player.CurrentTime(), 0);
    player.DispatchDue(12);
    EXPECT_EQ(log, (std::vector<std::string> {"0", "1", "2"}));
    EXPECT_DOUBLE_EQ(player.CurrentPos(), 12.0); // the failed pass is not counted twice
    EXPECT_EQ(player.CurrentTime(), 12);
}

TEST_F(PlayerTest, HandlersMayCallBackIntoThePlayer)
{
    LoadSong(600, {NotesAt({0, 1}), NotesAt({0})});
    player.SetCurrentTime(0);
    player.SetOnMidiEvent([&](PMidiEvent e) {
        log.push_back(std::to_string(e->TrackNo));
        // Changes the tempo in the middle of a pass. Ten ms cover 12 ticks at 120 and 5 at 50, so
        // the events are due either way and none may be lost or repeated.
        player.SetSpeed(50);
    });
    player.DispatchDue(10);
    EXPECT_EQ(log, (std::vector<std::string> {"1", "1", "2"}));
    EXPECT_EQ(player.Speed(), 50);
}

} // namespace
