/*
 * Drives the periodic timer, the clock built on it and a player run by that clock, with real
 * threads and real waiting. Timer callbacks run on a thread of their own, so their tests share
 * atomics, while clock and player ticks are queued to the test's thread and handled only while
 * ProcessEventsUntil or ProcessEventsFor runs. A plain sleep therefore lets ticks pile up
 * unhandled, which several tests use on purpose. The count of resolution requests belongs to the
 * whole process, so it is compared with a value read beforehand, not with zero.
 */
#include "player/MidiPlayer.h"

#include "platform/ExceptionHandler.h"
#include "platform/MultimediaTimer.h"

#include "EventLoop.h"
#include "SongFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

using smf::TrackWriter;

namespace {

TEST(ClockPeriod, IsTenMillisecondsClampedToTheSystemsRange)
{
    // The wished 10 ms is raised to a minimum of 15 in the second case and lowered to a maximum of
    // 5 in the third.
    EXPECT_EQ(TPlayerClock::PeriodFor({1, 1000000}), 10u);
    EXPECT_EQ(TPlayerClock::PeriodFor({15, 1000000}), 15u);
    EXPECT_EQ(TPlayerClock::PeriodFor({1, 5}), 5u);
}

TEST(MultimediaTimer, RefusesWhatItCannotDo)
{
    auto callback = [](std::uint32_t, std::uintptr_t) {};
    // An id of 0 means refusal. The four calls fail in turn on a zero delay, a delay above
    // 1000000, a null callback and a missing periodic flag.
    EXPECT_EQ(platform::timeSetEvent(0, 0, callback, 0, platform::TIME_PERIODIC), 0u);
    EXPECT_EQ(platform::timeSetEvent(1000001, 10, callback, 0, platform::TIME_PERIODIC), 0u);
    EXPECT_EQ(platform::timeSetEvent(10, 10, nullptr, 0, platform::TIME_PERIODIC), 0u);
    EXPECT_EQ(platform::timeSetEvent(10, 10, callback, 0, 0), 0u);
    EXPECT_EQ(platform::timeKillEvent(123456), platform::TIMERR_NOCANDO);

    const int requests = platform::ResolutionRequests();
    // Ending a period that was never begun must fail and leave the count alone, or later balance
    // checks would be off by one.
    EXPECT_EQ(platform::timeEndPeriod(10), platform::TIMERR_NOCANDO);
    EXPECT_EQ(platform::ResolutionRequests(), requests);
}

TEST(MultimediaTimer, CallsBackPeriodicallyUntilKilled)
{
    // Static, so that a callback without captures can reach them, and atomic because the timer
    // thread writes while this one reads.
    static std::atomic<int> calls {0};
    static std::atomic<std::uintptr_t> seenUser {0};
    auto callback = [](std::uint32_t, std::uintptr_t user) {
        seenUser = user;
        ++calls;
    };
    const std::uint32_t id = platform::timeSetEvent(2, 2, callback, 77, platform::TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(ProcessEventsUntil([] { return calls >= 3; }));
    EXPECT_EQ(platform::timeKillEvent(id), platform::TIMERR_NOERROR);
    // Read only after the kill has returned: the equality below holds only if no callback is still
    // under way by then. The 20 ms wait would fit ten more periods.
    const int afterKill = calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(calls, afterKill);
    EXPECT_EQ(seenUser, 77u);
}

TEST(MultimediaTimer, KilledFromItsOwnCallbackItEndsWithoutWaitingForItself)
{
    static std::atomic<std::uint32_t> id {0};
    static std::atomic<int> calls {0};
    // 99 marks that the callback has not yet stored a result, which is what the wait below looks
    // for.
    static std::atomic<std::uint32_t> killResult {99};
    // The callback kills the id it is handed, not the static one, since its first call may come
    // before timeSetEvent has returned and that variable is set.
    auto callback = [](std::uint32_t timer, std::uintptr_t) {
        if (++calls == 1)
            killResult = platform::timeKillEvent(timer);
    };
    id = platform::timeSetEvent(1, 1, callback, 0, platform::TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(ProcessEventsUntil([] { return killResult != 99u; }));
    EXPECT_EQ(killResult, platform::TIMERR_NOERROR);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(calls, 1);
    // The kill from inside the callback already used up the id, so a second one finds no timer.
    EXPECT_EQ(platform::timeKillEvent(id), platform::TIMERR_NOCANDO);
}

// An exception that leaves a thread's function ends the process through std::terminate, so the
// timer has to catch it around each call. Waiting for three calls shows that the timer outlives
// the throw as well.
TEST(MultimediaTimer, AnExceptionFromACallbackDoesNotEndTheProgram)
{
    static std::atomic<int> calls {0};
    auto callback = [](std::uint32_t, std::uintptr_t) {
        ++calls;
        throw std::runtime_error("thrown on the timer thread");
    };
    const std::uint32_t id = platform::timeSetEvent(1, 1, callback, 0, platform::TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(ProcessEventsUntil([] { return calls >= 3; })); // it went on calling
    EXPECT_EQ(platform::timeKillEvent(id), platform::TIMERR_NOERROR);
}

TEST(PlayerClock, StartingARunningClockRestartsItWithOneTimerAndOneRequest)
{
    const int requestsBefore = platform::ResolutionRequests();
    int ticks = 0;
    {
        TPlayerClock clock([&] { ++ticks; });
        ASSERT_TRUE(clock.Start());
        // The second start has to give back what the first took: the count rises by one in all,
        // and a single Stop brings it back.
        ASSERT_TRUE(clock.Start());
        EXPECT_EQ(platform::ResolutionRequests(), requestsBefore + 1);
        EXPECT_EQ(clock.Period(), 10u);
        EXPECT_TRUE(ProcessEventsUntil([&] { return ticks >= 2; }));
        clock.Stop();
        EXPECT_FALSE(clock.Running());
        EXPECT_EQ(platform::ResolutionRequests(), requestsBefore);
        // Started once more so that the destructor meets a running clock with ticks still waiting
        // in the queue.
        ASSERT_TRUE(clock.Start());
        std::this_thread::sleep_for(std::chrono::milliseconds(30)); // ticks queued for its window
    }
    EXPECT_EQ(platform::ResolutionRequests(), requestsBefore);
    const int afterDestruction = ticks;
    ProcessEventsFor(50); // nothing may tick, nor post to the window that is gone
    EXPECT_EQ(ticks, afterDestruction);
}

// A player on a song at 1 ms a tick whose millisecond counter the test sets, driven by
// its real clock thread.
class ClockTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Taken before the player exists, so that whatever the player requests shows up as a
        // difference.
        requestsBefore = platform::ResolutionRequests();
        player = std::make_unique<TMidiPlayer>();
        player->SetTickSource([this] { return now; });
        player->SetMidiFile(&song);
        player->SetOnMidiEvent([this](PMidiEvent e) { played.push_back(e->AbsTime); });
        player->SetOnUpdateEvent([this](TMidiPlayer&) { ++updates; });
    }

    // A test's display function may hold references to its locals, so it must not outlast the
    // test. TearDown also runs after a failed assertion.
    void TearDown() override { platform::SetExceptionDisplay(nullptr); }

    // At 500 ticks a quarter and the default 120 quarters a minute, a quarter lasts 500 ms, hence
    // 1 ms a tick.
    void Load(const std::vector<TrackWriter>& tracks) { LoadTracks(song, 500, tracks); }

    // Moves the counter and waits for the tick that sees it.
    void AdvanceTo(std::uint32_t ms)
    {
        now = ms;
        // No events run between setting the counter and reading this, so the next update comes
        // from a pass that saw the new time. A failed assertion here leaves only this helper, not
        // the calling test.
        const int target = updates + 1;
        ASSERT_TRUE(ProcessEventsUntil([&] { return updates >= target; }));
    }

    // Declared before the player, which is given its address, so that it is destroyed after it.
    TMidiFile song;
    std::unique_ptr<TMidiPlayer> player;
    // Starts away from zero so that song time has to be counted from the start of playback: 1005
    // means 5 ms into the song.
    std::uint32_t now = 1000;
    std::vector<int> played;
    int updates = 0;
    int requestsBefore = 0;
};

TEST_F(ClockTest, StartPlaysFromZeroAndEventsArriveAtTheirTicks)
{
    Load({NotesAt({0, 20, 40})});
    // A position past all the notes, which StartPlayback must discard.
    player->SetCurrentTime(500);
    player->StartPlayback();
    EXPECT_TRUE(player->Playing());
    EXPECT_TRUE(player->ClockRunning());
    EXPECT_EQ(player->CurrentTime(), 0);

    AdvanceTo(1005);
    EXPECT_EQ(played, (std::vector<int> {0}));
    AdvanceTo(1025);
    EXPECT_EQ(played, (std::vector<int> {0, 20}));
    EXPECT_EQ(player->CurrentTime(), 25);
    player->StopPlayback();
    EXPECT_FALSE(player->Playing());
    EXPECT_EQ(platform::ResolutionRequests(), requestsBefore);
}

TEST_F(ClockTest, StopInsideReadyEventFinishesThePassAndLaterTicksDoNothing)
{
    // Both tracks have an event at tick 5, so stopping in the ready handler must not cost the
    // other track its event in the same pass.
    Load({TrackWriter().End(5), NotesAt({5})});
    player->SetOnReadyEvent([this](int) { player->StopPlayback(); });
    player->StartPlayback();
    now = 1010;
    std::this_thread::sleep_for(std::chrono::milliseconds(60)); // let several ticks queue up
    ProcessEventsFor(50);
    EXPECT_EQ(played, (std::vector<int> {5, 5})); // the end of track 0, then track 1's note
    EXPECT_EQ(updates, 1);
    EXPECT_FALSE(player->Playing());
    EXPECT_FALSE(player->ClockRunning());
    EXPECT_EQ(platform::ResolutionRequests(), requestsBefore);
}

TEST_F(ClockTest, ResumeGoesOnFromTheStoppedTimeWithoutSoundingAgain)
{
    Load({NotesAt({0, 30, 50})});
    player->StartPlayback();
    AdvanceTo(1020);
    player->StopPlayback();
    EXPECT_EQ(played, (std::vector<int> {0}));

    // The 88980 ms spent stopped must not count: playback resumes at 20, and 15 ms later stands at
    // 35, past the note at 30 but short of the one at 50.
    now = 90000; // much later
    player->ResumePlayback();
    EXPECT_EQ(player->CurrentTime(), 20);
    AdvanceTo(90015);
    EXPECT_EQ(played, (std::vector<int> {0, 30}));
    EXPECT_EQ(player->CurrentTime(), 35);
}

TEST_F(ClockTest, StartClearsTheFinishedFlagsOfTheLastRun)
{
    Load({TrackWriter().End(5), TrackWriter().End(50)});
    player->StartPlayback();
    AdvanceTo(1010);
    EXPECT_TRUE(song.TrackAt(0)->Finished);
    player->StopPlayback();
    player->StartPlayback();
    // No events have run since the restart, so StartPlayback itself must have cleared the flags.
    EXPECT_FALSE(song.TrackAt(0)->Finished);
    EXPECT_FALSE(song.TrackAt(1)->Finished);
}

TEST_F(ClockTest, StoppingTwiceOrBeforeStartKeepsResolutionRequestsBalanced)
{
    Load({NotesAt({0})});
    // A stop without a start must not end a request that was never made.
    player->StopPlayback();
    EXPECT_EQ(platform::ResolutionRequests(), requestsBefore);
    player->StartPlayback();
    EXPECT_EQ(platform::ResolutionRequests(), requestsBefore + 1);
    player->StopPlayback();
    player->StopPlayback();
    EXPECT_EQ(platform::ResolutionRequests(), requestsBefore);
    EXPECT_FALSE(player->ClockRunning());
}

// An event's moment follows from the song's tempo, not from when its pass came: passes
// at other times give the same moments, and a faster tempo factor brings them closer.
TEST_F(ClockTest, EachEventCarriesItsMomentOnTheSteadyClock)
{
    Load({NotesAt({10, 25, 40})});
    std::vector<std::chrono::steady_clock::time_point> moments;
    player->SetOnMidiEvent([&](PMidiEvent) { moments.push_back(player->EventMoment()); });
    // Returns the distances between successive moments and empties the list, so each run is
    // measured alone.
    auto gaps = [&] {
        std::vector<double> ms;
        for (std::size_t i = 1; i < moments.size(); ++i)
            ms.push_back(std::chrono::duration<double, std::milli>(moments[i] - moments[i - 1]).count());
        moments.clear();
        return ms;
    };
    player->SetCurrentTime(0);
    player->DispatchDue(50); // all three in one pass
    EXPECT_EQ(gaps(), (std::vector<double> {15, 15}));
    player->SetCurrentTime(0);
    // The passes at 12, 27 and 47 deliver the events at 10, 25 and 40, and the one at 33 finds
    // none due. The passes lie 15 and 20 ms apart, yet the moments stay 15 apart.
    for (const int time : {12, 27, 33, 47}) // a pass late for each
        player->DispatchDue(time);
    EXPECT_EQ(gaps(), (std::vector<double> {15, 15}));
    player->SetTempoFactor(2);
    player->SetCurrentTime(0);
    player->DispatchDue(50);
    EXPECT_EQ(gaps(), (std::vector<double> {7.5, 7.5}));
}

TEST_F(ClockTest, StartingTwiceThenStoppingAndDestroyingLeavesNoClockBehind)
{
    Load({NotesAt({0})});
    player->StartPlayback();
    player->StartPlayback();
    player->ResumePlayback();
    EXPECT_EQ(platform::ResolutionRequests(), requestsBefore + 1);
    player->StopPlayback();
    EXPECT_EQ(platform::ResolutionRequests(), requestsBefore);
    player.reset();
    ProcessEventsFor(50);
}

TEST_F(ClockTest, DestroyingAPlayingPlayerStopsItsClock)
{
    Load({NotesAt({0})});
    player->StartPlayback();
    std::this_thread::sleep_for(std::chrono::milliseconds(30)); // ticks queued for the player
    player.reset();
    EXPECT_EQ(platform::ResolutionRequests(), requestsBefore);
    ProcessEventsFor(50); // queued ticks must find nothing to run
    EXPECT_TRUE(played.empty());
}

TEST_F(ClockTest, ExceptionInAHandlerReachesTheCentralHandlerAndTheNextTickGoesOn)
{
    std::vector<std::string> shown;
    platform::SetExceptionDisplay([&](const std::string& message) { shown.push_back(message); });
    Load({NotesAt({0, 10})});
    bool failed = false;
    // The first call throws before recording anything, yet 0 is expected in the list: an event
    // whose handler failed stays due and is offered again on a later tick.
    player->SetOnMidiEvent([&](PMidiEvent e) {
        if (!failed) {
            failed = true;
            throw std::runtime_error("handler failed");
        }
        played.push_back(e->AbsTime);
    });
    player->StartPlayback();
    now = 1005;
    ASSERT_TRUE(ProcessEventsUntil([&] { return !shown.empty(); }));
    EXPECT_EQ(shown, (std::vector<std::string> {"handler failed"}));
    EXPECT_TRUE(player->Playing());
    AdvanceTo(1020);
    EXPECT_EQ(played, (std::vector<int> {0, 10}));
}

// The real counter and the real clock for about a second.
TEST(RealClock, PlaysInOrderWithSmallLateness)
{
    TMidiFile song;
    std::vector<std::uint32_t> ticks;
    for (std::uint32_t t = 0; t < 1000; t += 20)
        ticks.push_back(t);
    LoadTracks(song, 500, {NotesAt(ticks).End(20)}); // 1 ms a tick at 120 qpm
    TMidiPlayer player;
    player.SetMidiFile(&song);
    std::vector<int> order;
    std::vector<int> lateness;
    std::uint32_t start = 0;
    player.SetOnMidiEvent([&](PMidiEvent e) {
        order.push_back(e->AbsTime);
        // One tick is 1 ms, so AbsTime is also the due time in milliseconds. Subtracting unsigned
        // values first stays right if the counter wraps.
        lateness.push_back(static_cast<int>(platform::GetTickCount() - start) - e->AbsTime);
    });
    bool finished = false;
    player.SetOnReadyEvent([&](int) { finished = true; });
    start = platform::GetTickCount();
    player.StartPlayback();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Blocks until an event arrives; the running clock keeps sending them, so the deadline is
    // looked at again.
    while (!finished && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    player.StopPlayback();

    ASSERT_TRUE(finished);
    // The extra event is the end of the track, which the handler receives too.
    ASSERT_EQ(order.size(), ticks.size() + 1);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    // The median keeps a few stalls on a busy machine from failing the test. Its upper limit of 30
    // ms is three periods of 10 ms.
    std::nth_element(lateness.begin(), lateness.begin() + lateness.size() / 2, lateness.end());
    const int median = lateness[lateness.size() / 2];
    EXPECT_GE(median, 0);
    EXPECT_LE(median, 30);
}

} // namespace
