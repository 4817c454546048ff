// The synthesizer's streams on real sound servers: which server a stream for live notes
// goes to, and what becomes of its feed when that server goes.

#include "devices/PipeWireStream.h"
#include "devices/PulseStream.h"
#include "devices/SynthFeed.h"

#include "GraphRecorder.h"
#include "SoundServers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using namespace devices;

namespace {

constexpr int Rate = 44100;

// A feed with no synthesizer yet: it renders silence, and says whether it is rendered.
struct TSilentFeed {
    TSynthSlot synth {nullptr};
    TSynthFeed Feed {synth, 0, Rate};
};

// The cookie PipeWire's pulse server gives, or none on PulseAudio.
std::optional<std::uint32_t> PulseServerCookie()
{
    TSilentFeed song;
    TPulseStream stream(song.Feed, Rate, 4096, "cookie");
    return stream.Start() ? stream.PipeWireCookie() : std::nullopt;
}

TEST(AudioStream, PulseAudioIsNoPipeWire)
{
    const std::unique_ptr<SinkServer> server = StartSinkServer(SoundServerKind::PulseAudio);
    ASSERT_TRUE(server->Ready());
    EXPECT_FALSE(PulseServerCookie());
}

// Only the PipeWire the pulse streams play on takes the live stream: another one (the
// desktop's own, when the pulse server given is a different one) would sound unheard.
TEST(AudioStream, ThePipeWireStreamPlaysOnlyOnTheSongsServerAndOnIntoSilenceOnceItHasGone)
{
    std::unique_ptr<SinkServer> server = StartSinkServer(SoundServerKind::PipeWire);
    ASSERT_TRUE(server->Ready());
    const std::optional<std::uint32_t> cookie = PulseServerCookie();
    ASSERT_TRUE(cookie);

    TSilentFeed other;
    TPipeWireStream elsewhere(other.Feed, Rate, "elsewhere", *cookie + 1);
    EXPECT_FALSE(elsewhere.Start());

    TSilentFeed live;
    TPipeWireStream stream(live.Feed, Rate, "live", *cookie);
    ASSERT_TRUE(stream.Start());
    EXPECT_TRUE(stream.Connected());
    EXPECT_TRUE(WaitFor([&] { return live.Feed.Sounding(); }));

    server.reset();
    EXPECT_TRUE(WaitFor([&] { return !stream.Connected(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * TSynthFeed::StallNs / 1'000'000));
    EXPECT_TRUE(live.Feed.Sounding());
}

// A click waits up to one of the graph's cycles and is heard a cycle after it, and the
// sink's resampling adds about a millisecond: for it to sound within 20 ms the live stream
// must hold the graph to cycles of at most 8 ms, beside the song's deeper stream, whether
// it renders at the graph's rate or (a synthesizer made on an earlier server) at another.
TEST(AudioStream, ThePipeWireStreamHoldsTheGraphToCyclesShortEnoughForAClickWithin20Ms)
{
    const std::unique_ptr<SinkServer> server = StartSinkServer(SoundServerKind::PipeWire);
    ASSERT_TRUE(server->Ready());
    TSilentFeed song;
    TPulseStream deep(song.Feed, Rate, 4096, "song");
    ASSERT_TRUE(deep.Start());
    ASSERT_TRUE(deep.PipeWireCookie());
    for (const int liveRate : {deep.ServerRate(), 44100}) {
        SCOPED_TRACE(liveRate);
        TSilentFeed live;
        TPipeWireStream stream(live.Feed, liveRate, "live", *deep.PipeWireCookie());
        ASSERT_TRUE(stream.Start());
        TGraphRecorder recorder("korvanel");
        ASSERT_TRUE(WaitFor([&] { return recorder.Ready(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        recorder.Stop();
        EXPECT_GT(recorder.CycleMs(), 0);
        EXPECT_LE(recorder.CycleMs(), 8.0);
    }
}

} // namespace
