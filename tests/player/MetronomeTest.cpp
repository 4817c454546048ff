// Where the beats of a song fall, by its time signatures and its tempo map.

#include "player/Metronome.h"
#include "player/TempoMap.h"

#include "SongFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using smf::TrackWriter;

namespace {

struct TBeatAt {
    int Ms;
    bool First;
    bool operator==(const TBeatAt&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the type's namespace.
// Failures then read "2000 first" rather than raw bytes.
void PrintTo(const TBeatAt& beat, std::ostream* out)
{
    *out << beat.Ms << (beat.First ? " first" : "");
}

struct TMetreCase {
    std::string Name;
    TrackWriter Track; // division 480
    int UntilMs;
    std::vector<TBeatAt> Beats;
};

// Turns the limit into ticks, asks for the beats before it and turns each back into milliseconds
// through the same tempo map. The limit is exclusive: 2500 ms at 120 is tick 2400, so a beat
// falling exactly there is left out.
std::vector<TBeatAt> BeatsUntil(const TrackWriter& track, int untilMs)
{
    TMidiFile song;
    LoadTracks(song, 480, {track});
    const TTempoMap map(song);
    std::vector<TBeatAt> beats;
    for (const TBeat& beat : TMetronome(song).Between(0, std::llround(map.TickAt(untilMs))))
        beats.push_back({static_cast<int>(std::lround(map.MsAt(static_cast<double>(beat.Tick)))), beat.First});
    return beats;
}

} // namespace

TEST(Metronome, BeatsFollowTheSignaturesAndTheTempo)
{
    // At 120 a quarter is 480 ticks or 500 ms, so a dotted quarter is 720 ticks or 750 ms. In the
    // tempo case quarters last 1000 ms from tick 960 on, which puts the next bar, at tick 1920, at
    // 3000 ms. In the last case the change at tick 1920 starts a bar at 2000 ms, and three beats
    // later the next begins at 3500.
    const std::vector<TMetreCase> cases {
        {"no signature: 4/4 at 120", TrackWriter().End(4000), 2500,
            {{0, true}, {500, false}, {1000, false}, {1500, false}, {2000, true}}},
        {"3/4", TrackWriter().Meta(0, 0x58, {3, 2, 24, 8}).End(4000), 2000,
            {{0, true}, {500, false}, {1000, false}, {1500, true}}},
        {"6/8 in dotted quarters", TrackWriter().Meta(0, 0x58, {6, 3, 36, 8}).End(4000), 2300,
            {{0, true}, {750, false}, {1500, true}, {2250, false}}},
        {"2/2 in halves", TrackWriter().Meta(0, 0x58, {2, 1, 48, 8}).End(4000), 2500,
            {{0, true}, {1000, false}, {2000, true}}},
        {"the tempo halves at 1 s", TrackWriter().Tempo(960, 1'000'000).End(4000), 3100,
            {{0, true}, {500, false}, {1000, false}, {2000, false}, {3000, true}}},
        {"a signature of no beats, or of beats shorter than a 64th, is none", TrackWriter().Meta(0, 0x58, {0, 2, 24, 8}).Meta(0, 0x58, {4, 9, 24, 8}).End(4000), 1100,
            {{0, true}, {500, false}, {1000, false}}},
        {"4/4 then 3/4 from the second bar", TrackWriter().Meta(1920, 0x58, {3, 2, 24, 8}).End(4000), 3600,
            {{0, true}, {500, false}, {1000, false}, {1500, false}, {2000, true}, {2500, false}, {3000, false}, {3500, true}}},
    };
    for (const TMetreCase& each : cases) {
        SCOPED_TRACE(each.Name);
        EXPECT_EQ(BeatsUntil(each.Track, each.UntilMs), each.Beats);
    }
}

// A window takes the beat at its start and leaves the one at its end to the next window.
TEST(Metronome, WindowsSplitTheBeatsWithoutLosingOrRepeatingOne)
{
    TMidiFile song;
    LoadTracks(song, 480, {TrackWriter().Meta(0, 0x58, {6, 3, 36, 8}).End(4000)});
    const TMetronome metronome(song);
    std::vector<std::int64_t> ticks;
    // Steps of 7 do not divide the beat of 720 ticks, so beats land at varying places within their
    // windows: 720 is the last tick of its window, 1440 the one before last.
    for (std::int64_t from = 0; from < 3000; from += 7)
        for (const TBeat& beat : metronome.Between(from, from + 7))
            ticks.push_back(beat.Tick);
    EXPECT_EQ(ticks, (std::vector<std::int64_t> {0, 720, 1440, 2160, 2880}));
}

// Time code divides seconds, not quarters, so there is nothing to place beats on. The 4/4 assumed
// for a song without a signature must not apply here.
TEST(Metronome, ATimeCodeSongHasNoBeats)
{
    TMidiFile song;
    LoadTracks(song, 0xE728, {TrackWriter().End(4000)}); // 25 frames of 40 ticks a second
    EXPECT_TRUE(TMetronome(song).Between(0, 4000).empty());
}
