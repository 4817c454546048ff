// The transport's rules with a real player on its real clock, a millisecond counter the
// test sets and an output that records what reaches it.

#include "player/Transport.h"

#include "EventLoop.h"
#include "SongFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using smf::TrackWriter;

namespace {

std::string Hex(const TShortMessage& m)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X %02X", m[0], m[1], m[2]);
    return text;
}

// What reaches the output, in order: "drop", "silence", or a message with "@" where it
// carries a moment.
class RecordingOutput : public TTransportOutput {
public:
    void Send(const TShortMessage& message, std::optional<std::chrono::steady_clock::time_point> moment) override
    {
        log.push_back(Hex(message) + (moment ? " @" : ""));
        if (moment && (message[0] & 0xF0) == 0x90)
            noteMoments.push_back(*moment);
    }
    void DropQueued() override { log.push_back("drop"); }
    void Silence() override { log.push_back("silence"); }
    std::chrono::nanoseconds HeardDelay() const override { return delay; }
    void CatchUp(const std::function<void()>& send) override
    {
        log.push_back("catch up");
        send();
        log.push_back("caught up");
    }

    // Whether an entry starting with the text is in the log.
    bool Has(const std::string& start) const
    {
        return std::any_of(log.begin(), log.end(), [&](const std::string& entry) { return entry.starts_with(start); });
    }
    void ResetChannels() override { log.push_back("reset"); }

    // What came after the last silence, without the moments' marks.
    std::vector<std::string> SinceSilence() const
    {
        const auto last = std::find(log.rbegin(), log.rend(), "silence");
        std::vector<std::string> after(last.base(), log.end());
        for (std::string& entry : after)
            if (entry.size() > 2 && entry.ends_with(" @"))
                entry.resize(entry.size() - 2);
        return after;
    }

    std::vector<std::string> log;
    std::vector<std::chrono::steady_clock::time_point> noteMoments; // of the note-ons sent at a moment
    std::chrono::nanoseconds delay {};
};

// Channel 0 of a song at 1 ms a tick (division 500): a program and a volume at the start,
// a bend and a fade set later, a note every 100 ms, the end at 1000 ms.
std::vector<TrackWriter> FadingSong()
{
    TrackWriter track;
    track.Short(0, 0xC0, 5).Short(0, 0xB0, 7, 100).Short(0, 0x90, 60, 90);
    track.Short(300, 0xE0, 0, 0x50).Short(0, 0x90, 62, 90);
    track.Short(300, 0xB0, 7, 20).Short(0, 0x90, 64, 90);
    track.Short(300, 0xB0, 7, 0).End(100);
    return {track};
}

class TransportTest : public testing::Test {
protected:
    void SetUp() override
    {
        player.SetMidiFile(&song);
        player.SetTickSource([this] { return now; });
        transport.SetOnSongEnd([this] { ++ends; });
    }
    void Load(const std::vector<TrackWriter>& tracks, std::uint16_t division = 500)
    {
        LoadTracks(song, division, tracks);
        transport.SongLoaded();
    }
    void Start()
    {
        start = now;
        transport.Start();
    }
    // Moves the counter to the play time and waits for the clock's pass that sees it.
    void PlayTo(int ms)
    {
        now = start + static_cast<std::uint32_t>(ms);
        ASSERT_TRUE(ProcessEventsUntil([&] { return player.CurrentTime() == ms || !player.Playing(); })) << player.CurrentTime() << " " << ms;
    }

    // The fading song from the start, looping from 150 to 650 ms, its rounds and seeks counted.
    void StartLooping()
    {
        Load(FadingSong());
        transport.SetOnLoopRound([this] { ++loopRounds; });
        transport.SetOnSeeked([this] { ++seekCount; });
        Start();
        transport.SetLoopRange(TLoopRange {150, 650});
    }

    TMidiFile song;
    TMidiPlayer player;
    RecordingOutput output;
    TTransport transport {player, output};
    std::uint32_t now = 1000;
    std::uint32_t start = 0;
    int ends = 0;
    int loopRounds = 0;
    int seekCount = 0;
};

TEST_F(TransportTest, StartSilencesThenSetsEveryChannelAsTheSongBeginsAndPlaysOnTime)
{
    Load(FadingSong());
    Start();
    // What the song sets later is at its reset value: program 0, volume 100, bend centred.
    EXPECT_EQ(output.SinceSilence(), (std::vector<std::string> {"C0 00 00", "B0 07 64", "E0 00 40"}));
    output.log.clear();
    PlayTo(10);
    EXPECT_EQ(output.log, (std::vector<std::string> {"C0 05 00 @", "B0 07 64 @", "90 3C 5A @"}));
}

TEST_F(TransportTest, PauseDropsWhatWaitsAndResumeSetsTheChannelsAgain)
{
    Load(FadingSong());
    Start();
    PlayTo(310);
    output.log.clear();
    transport.TogglePause();
    EXPECT_TRUE(transport.Paused());
    EXPECT_EQ(output.log, (std::vector<std::string> {"drop", "silence"}));
    now += 5000;
    transport.TogglePause();
    EXPECT_FALSE(transport.Paused());
    EXPECT_TRUE(player.Playing());
    // The bend passed at 300 ms, whatever of it was dropped, is in force again.
    EXPECT_EQ(output.SinceSilence(), (std::vector<std::string> {"C0 05 00", "B0 07 64", "E0 00 50"}));
}

TEST_F(TransportTest, ABackwardSeekUndoesWhatTheSongSetsLater)
{
    Load(FadingSong());
    Start();
    PlayTo(650);
    output.log.clear();
    transport.Seek(-500); // to 150 ms: before the bend and the fade
    EXPECT_EQ(player.CurrentTime(), 150);
    EXPECT_EQ(output.log.front(), "drop");
    EXPECT_EQ(output.SinceSilence(), (std::vector<std::string> {"C0 05 00", "B0 07 64", "E0 00 40"}));
}

// A clarinet and 2047 modulation values, one a millisecond: 2048 settings in all, then
// a note at 3 s. A jump past the last setting keeps the clarinet.
TEST_F(TransportTest, AJumpPastTheSongsLastSettingKeepsItsProgram)
{
    TrackWriter track;
    track.Short(0, 0xC0, 71);
    for (int tick = 1; tick < 2048; ++tick)
        track.Short(1, 0xB0, 1, std::uint8_t(tick % 128));
    Load({track.Short(3000 - 2047, 0x90, 60, 90).End(1000)});
    Start();
    PlayTo(2500);
    output.log.clear();
    transport.Seek(100);
    EXPECT_EQ(output.SinceSilence(), (std::vector<std::string> {"C0 47 00", "B0 01 7F"}));
}

TEST_F(TransportTest, AnotherDeviceGetsTheChannelsOfWhereTheSongStands)
{
    Load(FadingSong());
    Start();
    PlayTo(650);
    output.log.clear();
    transport.DeviceChanged();
    EXPECT_EQ(output.log, (std::vector<std::string> {"C0 05 00", "B0 07 14", "E0 00 50"}));
    transport.Stop();
    output.log.clear();
    transport.DeviceChanged(); // nothing plays: nothing to set
    EXPECT_TRUE(output.log.empty());
}

TEST_F(TransportTest, TheEndSilencesAfterTheLastNotesAndALoopStartsAfreshOnce)
{
    Load(FadingSong());
    transport.SetLoop(true);
    Start();
    PlayTo(999);
    output.log.clear();
    now = start + 1100;
    ASSERT_TRUE(ProcessEventsUntil([&] { return ends == 1; }));
    // Nothing is dropped: the end's own messages still sound, then the silence.
    EXPECT_EQ(std::count(output.log.begin(), output.log.end(), "drop"), 0);
    EXPECT_EQ(output.log.back(), "silence");
    // The second round begins as the first: the fade to 0 is undone.
    ASSERT_TRUE(ProcessEventsUntil([&] { return player.Playing(); }));
    EXPECT_EQ(output.SinceSilence(), (std::vector<std::string> {"C0 00 00", "B0 07 64", "E0 00 40"}));
    ProcessEventsFor(30);
    EXPECT_EQ(ends, 1);
}

// A seek says whether it moved the song: a stopped one stays where it is and hears nothing.
// The next song of a list: what the ended one still has to sound stays, the channels go
// back to their power-on state behind it, and the new song begins as Start begins it.
TEST_F(TransportTest, AFollowingSongPlaysBehindTheEndedOneWithoutDroppingIt)
{
    Load(FadingSong());
    Start();
    PlayTo(1100);
    ASSERT_TRUE(transport.Ended());
    output.log.clear();
    LoadTracks(song, 500, FadingSong());
    start = now;
    transport.StartFollowing();
    EXPECT_EQ(output.log, (std::vector<std::string> {"reset", "C0 00 00", "B0 07 64", "E0 00 40"}));
    EXPECT_TRUE(transport.Playing());
    output.log.clear();
    PlayTo(10);
    EXPECT_EQ(output.log, (std::vector<std::string> {"C0 05 00 @", "B0 07 64 @", "90 3C 5A @"}));

    // Not after an end: as a new song loaded and started.
    LoadTracks(song, 500, FadingSong());
    output.log.clear();
    transport.StartFollowing();
    EXPECT_EQ(output.log.front(), "drop");
    EXPECT_EQ(output.SinceSilence(), (std::vector<std::string> {"C0 00 00", "B0 07 64", "E0 00 40"}));
}

TEST_F(TransportTest, ASeekSaysWhetherItMovedTheSong)
{
    Load(FadingSong());
    output.log.clear();
    EXPECT_FALSE(transport.Seek(300));
    EXPECT_FALSE(transport.SeekTo(300));
    EXPECT_TRUE(output.log.empty());
    EXPECT_EQ(transport.CurrentTime(), 0);

    Start();
    PlayTo(100);
    EXPECT_TRUE(transport.Seek(300));
    EXPECT_EQ(transport.CurrentTime(), 400);
    EXPECT_TRUE(transport.SeekTo(200));
    EXPECT_EQ(transport.CurrentTime(), 200);
}

TEST_F(TransportTest, ResumingOrSeekingPastTheEndEndsTheSong)
{
    Load(FadingSong());
    for (const bool loop : {false, true}) {
        SCOPED_TRACE(loop);
        transport.SetLoop(loop);
        ends = 0;
        Start();
        PlayTo(100);
        transport.TogglePause();
        transport.Seek(5000); // past the end while paused
        EXPECT_EQ(ends, 1);
        EXPECT_FALSE(transport.Paused());
        if (loop) {
            ASSERT_TRUE(ProcessEventsUntil([&] { return player.Playing(); })); // once, from the start
            EXPECT_EQ(player.CurrentTime(), 0);
        } else {
            ProcessEventsFor(30);
            EXPECT_FALSE(player.Playing());
        }
        transport.Stop();
    }
    // Playing: a seek past the end ends it at once.
    transport.SetLoop(false);
    ends = 0;
    Start();
    PlayTo(100);
    transport.Seek(5000);
    EXPECT_FALSE(player.Playing());
    EXPECT_EQ(ends, 1);
}

// The end is one place, the song's length, whether the song ran there or jumped past it;
// a jump or a pause key there plays on from where it lands, and a jump past the end ends again.
TEST_F(TransportTest, AnEndedSongStandsAtItsLengthAndPlaysOnFromThere)
{
    struct Case {
        const char* name;
        std::function<void(TTransport&)> act;
        bool playing;
        int from;
    };
    const Case cases[] {
        {"back by 300 ms", [](TTransport& t) { t.Seek(-300); }, true, 700},
        {"to 250 ms", [](TTransport& t) { t.SeekTo(250); }, true, 250},
        {"the pause key", [](TTransport& t) { t.TogglePause(); }, true, 0},
        {"past the end", [](TTransport& t) { t.Seek(5000); }, false, 1000},
    };
    Load(FadingSong());
    for (const bool byItself : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (byItself ? ", after playing to the end" : ", after a jump past it"));
            ends = 0;
            Start();
            PlayTo(100);
            if (byItself) {
                now = start + 1300;
                ASSERT_TRUE(ProcessEventsUntil([&] { return !player.Playing(); }));
            } else {
                transport.Seek(5000);
            }
            EXPECT_TRUE(transport.Ended());
            EXPECT_EQ(transport.CurrentTime(), 1000);
            EXPECT_EQ(ends, 1);

            c.act(transport);
            EXPECT_EQ(player.Playing(), c.playing);
            EXPECT_EQ(transport.Ended(), !c.playing);
            EXPECT_EQ(transport.CurrentTime(), c.from);
            EXPECT_EQ(ends, c.playing ? 1 : 2);
            if (c.playing) { // every channel as the song has it there
                EXPECT_EQ(output.SinceSilence().back(), c.from > 300 ? "E0 00 50" : "E0 00 40");
            }
            transport.Stop();
            EXPECT_FALSE(transport.Ended());
        }
    }
}

// Bytes written before a track's first status byte have no status: no device is sent them.
TEST_F(TransportTest, OnlyChannelMessagesLeaveForTheDevice)
{
    TrackWriter track;
    track.Running(0, 0x3C, 0x40).Sysex(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7}).Short(10, 0x90, 0x3E, 0x50).End(300);
    Load({track});
    Start();
    output.log.clear();
    PlayTo(200);
    EXPECT_EQ(output.log, (std::vector<std::string> {"90 3E 50 @"}));
}

TEST_F(TransportTest, ASongWithNothingToPlayOrNoTimeEndsAtOnce)
{
    for (const auto& [division, tracks] : {std::pair {std::uint16_t {500}, std::vector<TrackWriter> {}},
             std::pair {std::uint16_t {0}, FadingSong()}}) {
        SCOPED_TRACE(division);
        ends = 0;
        Load(tracks, division);
        Start();
        EXPECT_EQ(ends, 1);
        EXPECT_FALSE(player.Playing());
    }
}

TEST_F(TransportTest, ANewSongPlaysAtItsOwnTempoAndTheFactorStartsAt100)
{
    Load({TrackWriter().Tempo(0, 1000000).End(1000)});
    transport.ChangeTempo(3);
    EXPECT_EQ(transport.TempoPercent(), 130);
    Start();
    now = start + 500;
    ASSERT_TRUE(ProcessEventsUntil([&] { return player.CurrentTime() == 650; })); // 500 ms at 130 %
    player.SetSpeed(200);
    Load({NotesAt({0, 480}).End(20)}); // no tempo event: 120 a minute, whatever played before
    EXPECT_EQ(transport.TempoPercent(), 100);
    Start();
    PlayTo(500);
    EXPECT_NEAR(player.CurrentPos(), 500.0, 1e-6);
    EXPECT_EQ(player.Speed(), 120);
}

// The channels as the song has them, each kind of setting in its place.
TEST(ChannelStates, LatestSettingWinsAcrossTracksAndWhatComesLaterIsReset)
{
    TMidiFile song;
    LoadTracks(song, 96,
        {TrackWriter().Short(0, 0xC1, 3).Short(10, 0xB1, 7, 50).Short(10, 0xB1, 123, 0).Short(10, 0xC1, 9),
            TrackWriter().Short(5, 0xC1, 4).Short(15, 0xB1, 7, 60).Short(0, 0xE2, 1, 2).Short(0, 0xD2, 33)});
    const TChannelStates states(song);
    auto messages = [&](std::int64_t limit) {
        std::vector<std::string> hex;
        for (const TShortMessage& m : states.MessagesBefore(limit))
            hex.push_back(Hex(m));
        return hex;
    };
    // At tick 20 both tracks set the volume: the later track wins; mode messages stay out.
    EXPECT_EQ(messages(21), (std::vector<std::string> {"C1 04 00", "B1 07 3C", "E2 01 02", "D2 21 00"}));
    EXPECT_EQ(messages(31), (std::vector<std::string> {"C1 09 00", "B1 07 3C", "E2 01 02", "D2 21 00"}));
    EXPECT_EQ(messages(0), (std::vector<std::string> {"C1 00 00", "B1 07 64", "E2 00 40", "D2 00 00"}));
}

// A clarinet and a volume on channel 1 at tick 0, then modulation values, one a tick from
// tick 2 on, up to the song's number of settings: a summary kept in steps of some
// thousand settings must be exact on both sides of each step and after the last setting.
TEST(ChannelStates, EveryPlaceKeepsTheProgramAndControllersWhateverTheNumberOfSettings)
{
    constexpr std::uint8_t Clarinet = 71;
    for (const std::uint32_t settings : {2047u, 2048u, 2049u, 4096u}) {
        TrackWriter track;
        track.Short(0, 0xC0, Clarinet).Short(0, 0xB0, 7, 90);
        for (std::uint32_t tick = 2; tick < settings; ++tick)
            track.Short(tick == 2 ? 2 : 1, 0xB0, 1, std::uint8_t(tick % 128));
        TMidiFile song;
        LoadTracks(song, 96, {track.End()});
        const TChannelStates states(song);
        for (const std::int64_t limit : {1, 2, 3, 2047, 2048, 2049, 2050, 4095, 4096, 4097, 1 << 30}) {
            SCOPED_TRACE(std::to_string(settings) + " settings, limit " + std::to_string(limit));
            const std::int64_t lastModulation = std::min<std::int64_t>(limit, settings) - 1;
            const std::string modulation = lastModulation < 2 ? "B0 01 00" : Hex({0xB0, 1, std::uint8_t(lastModulation % 128)});
            std::vector<std::string> hex;
            for (const TShortMessage& m : states.MessagesBefore(limit))
                hex.push_back(Hex(m));
            EXPECT_EQ(hex, (std::vector<std::string> {"C0 47 00", modulation, "B0 07 5A"}));
        }
    }
}

// Two tracks set the programs of one channel, ticks far apart and equal ones among them.
TEST(ChannelStates, AChannelSetFromSeveralTracksTakesItsSettingsInTickOrderAndTrackOrder)
{
    TMidiFile song;
    LoadTracks(song, 96,
        {TrackWriter().Short(0, 0xC0, 1).Short(5'000'000, 0xC0, 2).Short(0x0FFFFFFF, 0xC0, 6).Short(0x0FFFFFFF, 0xC0, 4),
            TrackWriter().Short(4'999'999, 0xC0, 3).Short(1, 0xC0, 5)});
    const TChannelStates states(song);
    for (const auto& [limit, program] : std::vector<std::pair<std::int64_t, int>> {
             {1, 1}, {4'999'999, 1}, {5'000'000, 3}, {5'000'001, 5}, {5'000'000 + 0x0FFFFFFF, 5}, {1 << 30, 4}}) {
        SCOPED_TRACE(limit);
        const std::vector<TShortMessage> messages = states.MessagesBefore(limit);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(Hex(messages[0]), Hex({0xC0, std::uint8_t(program), 0}));
    }
}

TEST(ChannelStates, ParametersLandBehindTheirOwnSelectionAndIncrementsAreNotRepeated)
{
    TMidiFile song;
    TrackWriter track;
    track.Short(0, 0xB0, 0, 1).Short(0, 0xB0, 32, 2).Short(0, 0xC0, 7);         // bank 1/2, program 7
    track.Short(0, 0xB0, 101, 0).Short(0, 0xB0, 100, 0).Short(0, 0xB0, 6, 12); // bend range 12
    track.Short(0, 0xB0, 99, 1).Short(0, 0xB0, 98, 2).Short(0, 0xB0, 6, 70).Short(0, 0xB0, 38, 5); // NRPN 1/2
    track.Short(0, 0xB0, 96, 0);                                                 // an increment
    track.Short(10, 0xB0, 101, 0).Short(0, 0xB0, 100, 1).Short(0, 0xB0, 6, 66);  // fine tuning, later
    LoadTracks(song, 96, {track});
    const TChannelStates states(song);
    std::vector<std::string> hex;
    for (const TShortMessage& m : states.MessagesBefore(5))
        hex.push_back(Hex(m));
    EXPECT_EQ(hex, (std::vector<std::string> {
                       "B0 00 01", "B0 20 02", "C0 07 00",                       // program with its bank
                       "B0 65 00", "B0 64 00", "B0 06 0C",                       // bend range
                       "B0 63 01", "B0 62 02", "B0 06 46", "B0 26 05",           // the NRPN
                       "B0 65 00", "B0 64 01", "B0 06 40", "B0 26 00",           // fine tuning: not yet, reset
                       "B0 63 01", "B0 62 02"}));                                // the selection in force
}

// A parameter's fine part given before its coarse part: before the coarse part comes, the
// coarse part is reset and the fine part stays as given.
TEST(ChannelStates, AFinePartGivenBeforeItsCoarsePartIsKept)
{
    TMidiFile song;
    TrackWriter track;
    track.Short(0, 0xB0, 101, 0).Short(0, 0xB0, 100, 2).Short(0, 0xB0, 38, 9).Short(10, 0xB0, 6, 60); // coarse tuning
    LoadTracks(song, 96, {track});
    std::vector<std::string> hex;
    for (const TShortMessage& m : TChannelStates(song).MessagesBefore(5))
        hex.push_back(Hex(m));
    EXPECT_EQ(hex, (std::vector<std::string> {"B0 65 00", "B0 64 02", "B0 06 40", "B0 26 09", "B0 65 00", "B0 64 02"}));
}

// The listener's choices on the channels, each change heard at once.
class ChannelRulesTest : public testing::Test {
protected:
    std::vector<std::string> Pass(std::initializer_list<TShortMessage> messages)
    {
        std::vector<std::string> out;
        for (const TShortMessage& m : messages)
            rules.Pass(m, [&](const TShortMessage& passed) { out.push_back(Hex(passed)); });
        return out;
    }
    template <typename Change>
    std::vector<std::string> Changes(Change change)
    {
        std::vector<std::string> out;
        change([&](const TShortMessage& sent) { out.push_back(Hex(sent)); });
        return out;
    }

    TChannelRules rules;
};

TEST_F(ChannelRulesTest, TranspositionShiftsAllButTheDrumsAndEndsEachNoteWhereItStarted)
{
    rules.SetTransposition(3, [](const TShortMessage&) {});
    EXPECT_EQ(Pass({{0x90, 60, 90}, {0x99, 36, 90}, {0xA0, 60, 10}, {0xB0, 7, 100}}),
        (std::vector<std::string> {"90 3F 5A", "99 24 5A", "A0 3F 0A", "B0 07 64"}));
    // Sounding notes end and sound again at the new pitch; the drums stay.
    EXPECT_EQ(Changes([&](auto send) { rules.SetTransposition(-2, send); }),
        (std::vector<std::string> {"80 3F 00", "90 3A 5A"}));
    // The song's own end of the note finds the pitch it sounds at, not a shifted key; an
    // end the rules know nothing of goes where the key sounds now.
    EXPECT_EQ(Pass({{0x80, 60, 0}, {0x99, 36, 0}, {0x80, 61, 0}}), (std::vector<std::string> {"80 3A 00", "99 24 00", "80 3B 00"}));
    // Past the range of MIDI keys a note stays silent; the shift stops at an octave.
    EXPECT_EQ(Pass({{0x90, 1, 90}, {0x80, 1, 0}}), std::vector<std::string> {});
    rules.SetTransposition(40, [](const TShortMessage&) {});
    EXPECT_EQ(rules.Transposition(), 12);
}

TEST_F(ChannelRulesTest, MuteAndSoloEndTheSilencedNotesAndLetSettingsThrough)
{
    Pass({{0x90, 60, 90}, {0x91, 64, 90}, {0x92, 67, 90}});
    EXPECT_EQ(Changes([&](auto send) { rules.SetMuted(1, true, send); }), (std::vector<std::string> {"81 40 00"}));
    // A muted channel's notes stay back, its program and controllers go.
    EXPECT_EQ(Pass({{0x91, 65, 90}, {0x81, 65, 0}, {0xC1, 5, 0}, {0xB1, 7, 80}}),
        (std::vector<std::string> {"C1 05 00", "B1 07 50"}));
    // A solo silences every channel but its own.
    EXPECT_EQ(Changes([&](auto send) { rules.SetSolo(2, true, send); }), (std::vector<std::string> {"80 3C 00"}));
    EXPECT_FALSE(rules.Audible(0));
    EXPECT_TRUE(rules.Audible(2));
    rules.SetSolo(1, true, [](const TShortMessage&) {}); // soloed, but muted still
    EXPECT_FALSE(rules.Audible(1));
    EXPECT_EQ(Changes([&](auto send) {
        rules.SetSolo(2, false, send);
        rules.SetMuted(1, false, send);
    }), (std::vector<std::string> {"82 43 00"}));
    EXPECT_EQ(Pass({{0x91, 65, 90}, {0x90, 60, 90}}), (std::vector<std::string> {"91 41 5A"}));
    // After a silence nothing sounds that a change would have to end.
    rules.Silenced();
    EXPECT_EQ(Changes([&](auto send) { rules.SetMuted(1, true, send); }), std::vector<std::string> {});
    rules.Clear();
    EXPECT_TRUE(rules.Audible(1));
    EXPECT_TRUE(rules.Audible(0));
}

TEST_F(TransportTest, AMuteHoldsAcrossASeekAndALoopAndANewSongClearsIt)
{
    // Channel 0 plays a note every 100 ms, channel 1 every 100 ms from 50 ms.
    TrackWriter second;
    for (int i = 0; i < 10; ++i)
        second.Short(i == 0 ? 50 : 0, 0x91, 70, 90).Short(100, 0x81, 70, 0);
    Load({NotesAt({0, 100, 200, 300, 400, 500, 600, 700, 800, 900}).End(100), second.End(50)});
    transport.SetLoop(true);
    transport.SetTransposition(2);
    Start();
    PlayTo(120);
    output.log.clear();
    transport.SetMuted(1, true);
    EXPECT_EQ(output.log, (std::vector<std::string> {"81 48 00"})); // channel 1's note, shifted, ends at once
    auto channelOneNotes = [&] {
        return std::count_if(output.log.begin(), output.log.end(), [](const std::string& m) { return m.starts_with("91"); });
    };
    transport.Seek(-100);
    start = now - static_cast<std::uint32_t>(player.CurrentTime());
    PlayTo(400);
    transport.SeekTo(1090); // through the end and round again
    now += 20;
    ASSERT_TRUE(ProcessEventsUntil([&] { return ends == 1 && player.Playing(); }));
    start = now;
    PlayTo(300);
    EXPECT_EQ(channelOneNotes(), 0);
    EXPECT_NE(std::find(output.log.begin(), output.log.end(), "90 3E 64 @"), output.log.end()); // still 2 up
    Load({second});
    Start();
    PlayTo(60);
    EXPECT_EQ(output.log.back(), "91 46 5A @");
}

TEST_F(TransportTest, SeekingToATimeLandsWhereTheTempoMapPutsIt)
{
    // 480 ticks a quarter: two quarters at 120 a minute (1 s), then 60 a minute.
    Load({TrackWriter().Tempo(0, 500000).Tempo(960, 1000000).Short(0, 0x90, 60, 90).End(960)}, 480);
    Start();
    PlayTo(100);
    transport.SeekTo(2500); // 1 s of quarters at 120, then 1.5 s at 60: 1.5 quarters past tick 960
    EXPECT_EQ(player.CurrentTime(), 2500);
    EXPECT_NEAR(player.CurrentPos(), 960 + 1.5 * 480, 1e-6);
}

} // namespace

// The song waits at a place: nothing from there on is sent, its time stands while the clock
// runs, the notes sounding are not ended; GoOn sends what is at the place at once.
TEST_F(TransportTest, TheSongWaitsAtAPlaceUntilItGoesOn)
{
    Load(FadingSong());
    Start();
    transport.SetWaitAt(300);
    PlayTo(250);
    output.log.clear();
    now = start + 400;
    ASSERT_TRUE(ProcessEventsUntil([&] { return transport.Waiting(); }));
    now += 5000;
    ProcessEventsFor(30);
    EXPECT_TRUE(transport.Waiting());
    EXPECT_EQ(transport.CurrentTime(), 300);
    EXPECT_TRUE(player.Playing());
    EXPECT_TRUE(output.log.empty()); // no note of 300 ms, no silence
    transport.GoOn();
    EXPECT_FALSE(transport.Waiting());
    EXPECT_EQ(output.log, (std::vector<std::string> {"E0 00 50 @", "90 3E 5A @"}));
}

// Without a delay to catch up on, the song goes on from where it stood, not from where the
// clock is; with one, the device drops its unheard sound and the song is sent that far ahead.
TEST_F(TransportTest, GoingOnPlaysOnFromTheWaitPlaceAndCatchesUpWithTheHeardDelay)
{
    for (const int delayMs : {0, 150}) {
        SCOPED_TRACE(delayMs);
        output.delay = std::chrono::milliseconds(delayMs);
        Load(FadingSong());
        Start();
        transport.SetWaitAt(300);
        now = start + 400;
        ASSERT_TRUE(ProcessEventsUntil([&] { return transport.Waiting(); }));
        now += 2000;
        ProcessEventsFor(20);
        output.log.clear();
        transport.GoOn();
        EXPECT_EQ(transport.CurrentTime(), 300 + std::max(delayMs, 1)); // at least past the place's events
        EXPECT_EQ(output.Has("catch up"), delayMs > 0);
        EXPECT_EQ(transport.HeardTime(), 300 + (delayMs == 0));
        now += 100;
        ASSERT_TRUE(ProcessEventsUntil([&] { return transport.CurrentTime() == 400 + std::max(delayMs, 1); }));
        EXPECT_EQ(transport.HeardTime(), 400 + (delayMs == 0));
    }
}

TEST_F(TransportTest, TheHeardTimeStandsAtTheWaitPlace)
{
    output.delay = std::chrono::milliseconds(100);
    Load(FadingSong());
    Start();
    transport.SetWaitAt(300);
    PlayTo(250);
    EXPECT_EQ(transport.HeardTime(), 150);
    now = start + 350;
    ASSERT_TRUE(ProcessEventsUntil([&] { return transport.Waiting(); }));
    EXPECT_EQ(transport.HeardTime(), 250);
    now = start + 1000;
    EXPECT_EQ(transport.HeardTime(), 300);
}

// A place set while the song waits is the next one; a place passed is none; a stop, a seek
// and a start clear the wait.
TEST_F(TransportTest, TheNextWaitPlaceHoldsAfterGoingOnAndJumpsClearIt)
{
    Load(FadingSong());
    Start();
    transport.SetWaitAt(300);
    now = start + 400;
    ASSERT_TRUE(ProcessEventsUntil([&] { return transport.Waiting(); }));
    transport.SetWaitAt(600);
    EXPECT_TRUE(transport.Waiting());
    transport.GoOn();
    now = start + 900;
    ASSERT_TRUE(ProcessEventsUntil([&] { return transport.Waiting(); }));
    EXPECT_EQ(transport.CurrentTime(), 600);
    EXPECT_FALSE(output.Has("90 40"));

    transport.SetWaitAt(100); // passed
    EXPECT_EQ(transport.WaitAt(), 100); // the next one, while it waits
    transport.SetWaitAt(std::nullopt);
    EXPECT_FALSE(transport.Waiting());
    EXPECT_TRUE(output.Has("90 40"));

    transport.SetWaitAt(800);
    transport.SeekTo(100);
    EXPECT_EQ(transport.WaitAt(), std::nullopt);
    transport.SetWaitAt(50);
    EXPECT_EQ(transport.WaitAt(), std::nullopt);
}

// Two tracks play on channel 0: muting one part ends its sounding note and keeps its
// notes back, not its settings; the other track's notes sound.
TEST_F(TransportTest, AMutedPartIsSilentAndAnotherTrackOnItsChannelSounds)
{
    TrackWriter melody, chords;
    melody.Short(0, 0x90, 72, 90).Short(200, 0x80, 72, 0).Short(100, 0xB0, 7, 80).Short(0, 0x90, 74, 90).End(400);
    chords.Short(0, 0x90, 48, 70).Short(300, 0x90, 50, 70).End(400);
    Load({melody, chords});
    Start();
    PlayTo(100);
    output.log.clear();
    transport.SetPartMuted(0, 0, true);
    EXPECT_TRUE(transport.PartMuted(0, 0));
    EXPECT_FALSE(transport.PartMuted(1, 0));
    EXPECT_EQ(output.log, (std::vector<std::string> {"80 48 00"})); // only the melody's note ends
    output.log.clear();
    PlayTo(350);
    EXPECT_EQ(output.log, (std::vector<std::string> {"B0 07 50 @", "90 32 46 @"}));
    transport.SetPartMuted(0, 0, false);
    transport.SongLoaded();
    EXPECT_FALSE(transport.PartMuted(0, 0));
}

// At B the song jumps to A at the moment it reached B, every channel as the song has it
// at A, round after round.
TEST_F(TransportTest, ALoopRangePlaysFromAToBAgainWithTheChannelsOfA)
{
    StartLooping();
    for (int round = 1; round <= 3; ++round) {
        PlayTo(640);
        output.log.clear();
        now += 20;
        ASSERT_TRUE(ProcessEventsUntil([&] { return loopRounds == round; }));
        EXPECT_EQ(seekCount, round);
        EXPECT_FALSE(output.Has("drop"));
        EXPECT_FALSE(output.Has("silence"));
        EXPECT_TRUE(output.Has("B0 7B 00 @")); // the notes end at B
        EXPECT_TRUE(output.Has("C0 05 00 @"));
        EXPECT_TRUE(output.Has("E0 00 40 @")); // the bend of 300 ms undone
        EXPECT_TRUE(output.Has("B0 07 64 @")); // the fade of 600 ms undone
        ASSERT_TRUE(ProcessEventsUntil([&] { return transport.CurrentTime() == 160; })); // 10 ms past B is 10 ms past A
        start = now - 160;
    }
    transport.SetLoopRange(std::nullopt);
    PlayTo(700);
    EXPECT_EQ(loopRounds, 3);
}

TEST_F(TransportTest, ALoopRangeBehindTheSongJumpsToAAtOnceAndLoopsAndAnEmptyOneIsNone)
{
    Load(FadingSong());
    Start();
    PlayTo(700);
    transport.SetLoopRange(TLoopRange {400, 400});
    EXPECT_EQ(transport.LoopRange(), std::nullopt);
    transport.SetOnLoopRound([&] { ++loopRounds; });
    transport.SetLoopRange(TLoopRange {100, 500});
    EXPECT_EQ(transport.CurrentTime(), 100);
    start = now - 100;
    PlayTo(490);
    now = start + 510;
    ASSERT_TRUE(ProcessEventsUntil([&] { return loopRounds == 1; }));

    // Sought past B, the song plays on, and waits where it is told to.
    transport.SeekTo(600);
    transport.SetWaitAt(700);
    start = now - 600;
    now = start + 800;
    ASSERT_TRUE(ProcessEventsUntil([&] { return transport.Waiting(); }));
    EXPECT_EQ(transport.CurrentTime(), 700);
    EXPECT_EQ(loopRounds, 1);
}

// The clicks come with the song's messages at their beats, louder on the bar's first, and
// pass mute and solo.
TEST_F(TransportTest, TheMetronomeClicksOnEachBeatAtItsMomentPastTheMutes)
{
    TrackWriter track; // division 500 at 120 a minute: a beat every 500 ms
    track.Meta(0, 0x58, {3, 2, 24, 8}).Short(0, 0x90, 60, 90).Short(1000, 0x80, 60, 0).End(1600);
    Load({track});
    transport.SetSolo(0, true);
    transport.SetMetronome(true);
    Start();
    PlayTo(10);
    EXPECT_EQ(output.log.back(), "90 3C 5A @");
    EXPECT_EQ(output.log.end()[-2], "99 4C 7F @");
    output.log.clear();
    PlayTo(1010);
    EXPECT_EQ(output.log, (std::vector<std::string> {"89 4C 00 @", "99 4D 5A @", "89 4D 00 @", "99 4D 5A @", "80 3C 00 @"}));
    output.log.clear();
    PlayTo(1510);
    EXPECT_EQ(output.log, (std::vector<std::string> {"89 4D 00 @", "99 4C 7F @"}));
    transport.SetMetronome(false);
    output.log.clear();
    PlayTo(2010);
    EXPECT_FALSE(output.Has("99"));
}

// At twice the tempo the beats of 500 ms of song time come 250 ms apart on the clock.
TEST_F(TransportTest, TheMetronomeFollowsTheTempoFactor)
{
    Load({TrackWriter().End(3000)});
    transport.ChangeTempo(10); // 200 %
    ASSERT_EQ(transport.TempoPercent(), 200);
    transport.SetMetronome(true);
    Start();
    now = start + 505;
    ASSERT_TRUE(ProcessEventsUntil([&] { return transport.CurrentTime() == 1010; }));
    ASSERT_EQ(output.noteMoments.size(), 3u);
    using Ms = std::chrono::duration<double, std::milli>;
    for (std::size_t i = 1; i < 3; ++i)
        EXPECT_NEAR(Ms(output.noteMoments[i] - output.noteMoments[i - 1]).count(), 250.0, 0.5);
}

// After a loop's jump the end of the round before is still heard for the heard delay; the
// round is over once the jump is heard.
TEST_F(TransportTest, TheHeardTimeRunsOnToBAfterTheLoopsJumpThenFromA)
{
    output.delay = std::chrono::milliseconds(100);
    StartLooping();
    PlayTo(640);
    now = start + 660;
    ASSERT_TRUE(ProcessEventsUntil([&] { return transport.CurrentTime() == 160; }));
    EXPECT_EQ(transport.HeardTime(), 560);
    EXPECT_EQ(seekCount, 1);
    EXPECT_EQ(loopRounds, 0);
    now += 150;
    ASSERT_TRUE(ProcessEventsUntil([&] { return transport.CurrentTime() == 310; }));
    EXPECT_EQ(transport.HeardTime(), 210);
    EXPECT_EQ(loopRounds, 1);
}
