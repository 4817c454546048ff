#include "player/MidiPlayer.h"

#include "SongFiles.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using smf::Bytes;
using smf::TrackWriter;

namespace {

// A song, a player on it and a log of everything the player reports.
class PlayerTest : public testing::Test {
protected:
    void LoadSong(std::uint16_t division, const std::vector<TrackWriter>& tracks)
    {
        LoadTracks(song, division, tracks);
        player.SetMidiFile(&song);
        player.SetTickSource([this] { return now; });
        player.SetOnMidiEvent([this](PMidiEvent e) {
            log.push_back("event " + std::to_string(e->TrackNo) + ":" + std::to_string(e->AbsTime) + ":"
                + std::to_string(e->Status));
        });
        player.SetOnSpeedChange([this](int speed) { log.push_back("speed " + std::to_string(speed)); });
        player.SetOnReadyEvent([this](int track) { log.push_back("ready " + std::to_string(track)); });
    }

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
        player.SetSpeed(100);
        player.SetCurrentTime(0);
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
    const std::vector<Case> cases {{100, 480, 10, 8.0, 7}, {120, 96, 100, 19.2, 18}};
    for (const Case& c : cases) {
        log.clear();
        LoadSong(static_cast<std::uint16_t>(c.division), {NotesAt({0, 1, 2, 3, 4, 5, 6, 7, 8, 17, 18, 19})});
        player.SetSpeed(c.speed);
        player.SetCurrentTime(0);
        player.DispatchDue(c.time);
        EXPECT_NEAR(player.CurrentPos(), c.position, 1e-9);
        EXPECT_EQ(player.CurrentTime(), c.time);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(Ticks().back(), c.lastDue);
    }
}

TEST_F(PlayerTest, TempoEventsSetSpeed)
{
    const std::vector<std::pair<std::uint32_t, int>> cases {
        {0x07A120, 120}, {0x0A2C2B, 89}, {500000, 120}, {461538, 130}, {666667, 89}, {0xFFFFFF, 3}};
    for (const auto& [tempo, speed] : cases) {
        log.clear();
        LoadSong(96, {TrackWriter().Tempo(0, tempo)});
        player.SetSpeed(100);
        player.SetCurrentTime(0);
        player.DispatchDue(10);
        EXPECT_EQ(player.Speed(), speed);
        EXPECT_EQ(log.front(), "speed " + std::to_string(speed));
    }
}

TEST_F(PlayerTest, TempoWithoutAValueChangesNothing)
{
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

TEST_F(PlayerTest, ReportsTrackByTrackNotByTime)
{
    LoadSong(96, {NotesAt({0, 5}), NotesAt({0})});
    player.SetCurrentTime(0);
    player.DispatchDue(1000);
    EXPECT_EQ(log, (std::vector<std::string> {"event 1:0:144", "event 1:5:144", "event 2:0:144"}));
}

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
    log.clear();
    player.SetCurrentTime(0);
    EXPECT_EQ(player.CurrentTime(), 0);
    EXPECT_EQ(player.CurrentPos(), 0.0);
    EXPECT_EQ(song.TrackAt(0)->NextIndex, 0);
    EXPECT_EQ(song.TrackAt(1)->NextIndex, 0);
    EXPECT_EQ(player.Speed(), 90);
    EXPECT_TRUE(log.empty());
}

TEST_F(PlayerTest, SeekAppliesTempoSilentlyAndSetsStartTick)
{
    // Speed 100 at division 480: 1.25 ms a tick.
    LoadSong(480, {NotesAt({0, 4}).Tempo(0, 500000).Short(4, 0x80, 60, 0).End(20)});
    player.SetCurrentTime(0);
    now = 5000;
    player.SetCurrentTime(10); // position 8: the events at ticks 0 and 4 are passed over
    EXPECT_EQ(log, (std::vector<std::string> {"speed 120"}));
    EXPECT_EQ(song.TrackAt(0)->NextIndex, 3);
    EXPECT_DOUBLE_EQ(player.CurrentPos(), 8.0);
    EXPECT_EQ(player.CurrentTime(), 10);
    // The next pass plays on from the seek: 5 ms after it, at 120 qpm (~1.04 ms a tick).
    log.clear();
    player.DispatchDue(15);
    EXPECT_EQ(log, (std::vector<std::string> {"event 1:8:128"}));
}

TEST_F(PlayerTest, SeekByPositionConvertsAtTheCurrentSpeed)
{
    LoadSong(480, {NotesAt({0, 4, 8, 12})});
    player.SetCurrentTime(0);
    player.SetCurrentPos(8.0);
    EXPECT_EQ(player.CurrentTime(), 10);
    EXPECT_DOUBLE_EQ(player.CurrentPos(), 8.0);
    EXPECT_EQ(song.TrackAt(0)->NextIndex, 2);
    player.SetCurrentPos(0.0);
    EXPECT_EQ(player.CurrentTime(), 0);
    EXPECT_EQ(player.CurrentPos(), 0.0);
    EXPECT_TRUE(log.empty());
}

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

TEST_F(PlayerTest, NoTempoToConvertWithHoldsThePosition)
{
    for (const auto& [division, speed] : {std::pair {0, 100}, std::pair {96, 0}}) {
        log.clear();
        LoadSong(static_cast<std::uint16_t>(division), {NotesAt({0, 1})});
        player.SetSpeed(speed);
        player.SetCurrentTime(0);
        player.DispatchDue(1000);
        EXPECT_EQ(player.CurrentPos(), 0.0);
        EXPECT_EQ(player.CurrentTime(), 1000);
        EXPECT_TRUE(log.empty());
    }
}

TEST_F(PlayerTest, TimeDifferenceWrapsAt32Bits)
{
    LoadSong(600, {NotesAt({0})}); // 1 ms a tick at speed 100
    player.SetCurrentTime(0);
    player.SetCurrentTime(2147483640);
    const double before = player.CurrentPos();
    player.DispatchDue(-2147483646); // 10 ms later, past the wrap
    EXPECT_NEAR(player.CurrentPos() - before, 10.0, 1e-6);
}

TEST_F(PlayerTest, FailingHandlerGetsTheSameEventAgain)
{
    LoadSong(600, {NotesAt({0, 1, 2})}); // 1 ms a tick
    player.SetCurrentTime(0);
    int calls = 0;
    player.SetOnMidiEvent([&](PMidiEvent e) {
        ++calls;
        if (calls == 2)
            throw std::runtime_error("handler failed");
        log.push_back(std::to_string(e->AbsTime));
    });
    EXPECT_THROW(player.DispatchDue(10), std::runtime_error);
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
        player.SetSpeed(50);
    });
    player.DispatchDue(10);
    EXPECT_EQ(log, (std::vector<std::string> {"1", "1", "2"}));
    EXPECT_EQ(player.Speed(), 50);
}

} // namespace
