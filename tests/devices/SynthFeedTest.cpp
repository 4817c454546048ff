// The hand-off from the GUI thread to the synthesizer's audio thread, against a fake
// synthesizer that records what it is told.

#include "devices/FluidSynthDriver.h"
#include "devices/MidiOutSystem.h"
#include "devices/SynthFeed.h"

#include "TempFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <chrono>
#include <thread>
#include <vector>

using namespace devices;

namespace {

class FakeSynth : public TSynthesizer {
public:
    void SendShort(std::uint32_t message) noexcept override
    {
        Played.push_back(message);
        PlayedAtFrame.push_back(Frames);
    }
    bool SendSysex(const std::uint8_t* data, std::size_t size) override
    {
        Sysex.emplace_back(data, data + size);
        SysexAfter = Played.size();
        return true;
    }
    void Reset() noexcept override { ++Resets; }
    void SetGain(float) noexcept override {}
    void Render(float* left, float* right, int frames) noexcept override
    {
        std::fill_n(left, frames, 0.5f);
        std::fill_n(right, frames, 0.5f);
        Frames += frames;
        ++Renders;
    }

    std::vector<std::uint32_t> Played;
    std::vector<long> PlayedAtFrame; // the frames rendered before each message was applied
    long Frames = 0;
    std::vector<std::vector<std::uint8_t>> Sysex;
    std::size_t SysexAfter = 0;
    int Resets = 0;
    std::atomic<int> Renders {0};
};

constexpr int Rate = 44100;
constexpr int Period = 512;
constexpr std::int64_t Delay = 30'000'000;
constexpr double NsPerFrame = 1e9 / Rate;

// The feed on a driven clock: periods of 512 frames whose wake-ups come exactly on time
// from T0, so the stream's clock knows every frame's moment.
class SynthFeedTest : public testing::Test {
protected:
    static constexpr std::int64_t T0 = 1'000'000'000;

    void RenderPeriod()
    {
        std::vector<float> left(Period), right(Period);
        feed.Render(left.data(), right.data(), Period, T0 + static_cast<std::int64_t>(static_cast<double>(periods * Period) * NsPerFrame));
        ++periods;
        lastSample = left[0];
    }
    // The moment that, with the delay, falls on the frame.
    static std::int64_t DueForFrame(double frame) { return T0 + static_cast<std::int64_t>(frame * NsPerFrame) - Delay; }

    FakeSynth fake;
    TSynthSlot synth {&fake};
    TSynthFeed feed {synth, Delay, Rate};
    long periods = 0;
    float lastSample = -1;
};

TEST_F(SynthFeedTest, MessagesArePlayedInOrderBeforeThePeriodIsRendered)
{
    feed.Send(0x643C90);
    feed.Send(0x003C80);
    EXPECT_TRUE(fake.Played.empty()); // nothing reaches the synthesizer from the sending thread
    RenderPeriod();
    EXPECT_EQ(fake.Played, (std::vector<std::uint32_t> {0x643C90, 0x003C80}));
    EXPECT_EQ(fake.PlayedAtFrame, (std::vector<long> {0, 0}));
    EXPECT_EQ(lastSample, 0.5f);
}

// Each message lands on the 64-frame block boundary nearest its moment plus the delay.
TEST_F(SynthFeedTest, TimedMessagesLandOnTheBlockOfTheirMoment)
{
    const std::vector<std::pair<double, long>> frames {{0, 0}, {31, 0}, {33, 64}, {100, 128}, {511, 512},
        {600, 576}, {1000, 1024}, {5000.5, 4992}};
    for (const auto& [frame, block] : frames)
        feed.Send(0x90, DueForFrame(frame));
    for (int i = 0; i < 12; ++i)
        RenderPeriod();
    std::vector<long> expected;
    for (const auto& [frame, block] : frames)
        expected.push_back(block);
    EXPECT_EQ(fake.PlayedAtFrame, expected);
}

TEST_F(SynthFeedTest, ALateMessagePlaysAtOnceAndNothingOvertakesAnEarlierOne)
{
    for (int i = 0; i < 4; ++i)
        RenderPeriod();
    feed.Send(1, DueForFrame(100));  // long past: at once
    feed.Send(2, DueForFrame(3000)); // ahead
    feed.Send(3, DueForFrame(2100)); // due before the one ahead of it, yet it waits for it
    feed.Send(4);                    // at once, but after those
    for (int i = 0; i < 4; ++i)
        RenderPeriod();
    EXPECT_EQ(fake.Played, (std::vector<std::uint32_t> {1, 2, 3, 4}));
    EXPECT_EQ(fake.PlayedAtFrame, (std::vector<long> {2048, 3008, 3008, 3008}));
}

TEST_F(SynthFeedTest, DiscardDropsWhatIsQueuedAndNotYetPlayed)
{
    feed.Send(1, DueForFrame(2000));
    feed.Send(2);
    feed.Discard();
    feed.Send(3);
    RenderPeriod();
    RenderPeriod();
    RenderPeriod();
    RenderPeriod();
    RenderPeriod();
    EXPECT_EQ(fake.Played, (std::vector<std::uint32_t> {3}));
}

// Holds the audio thread inside a note-on, the message taken and not yet applied, until a
// silence has been sent from elsewhere, or for a while where the sender waits for it.
class HeldSynth : public FakeSynth {
public:
    static constexpr std::uint32_t NoteOn = 0x643C90;
    static constexpr std::uint32_t Silence = 0x007BB0; // all notes off

    void SendShort(std::uint32_t message) noexcept override
    {
        if (message == NoteOn) {
            Taken = true;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(50); // short of a stall
            while (!Silenced && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::yield();
        }
        const std::lock_guard lock(order);
        FakeSynth::SendShort(message);
    }

    std::atomic<bool> Taken {false};
    std::atomic<bool> Silenced {false};

private:
    std::mutex order;
};

// A stop: the audio thread has taken a note-on when the sender drops the queue and
// silences the synthesizer. The silence must come after the note, or the note hangs (its
// note-off was dropped).
TEST(SynthFeedRace, ASilenceAfterADiscardFollowsANoteTakenBeforeIt)
{
    HeldSynth held;
    TSynthSlot synth {&held};
    TSynthFeed feed(synth, 0, Rate);
    feed.Send(HeldSynth::NoteOn);
    std::thread audio([&] {
        std::vector<float> left(Period), right(Period);
        feed.RenderNow(left.data(), right.data(), Period);
    });
    while (!held.Taken)
        std::this_thread::yield();
    feed.Discard(); // as a stop does, then its silence
    held.SendShort(HeldSynth::Silence);
    held.Silenced = true;
    audio.join();
    EXPECT_EQ(held.Played, (std::vector<std::uint32_t> {HeldSynth::NoteOn, HeldSynth::Silence}));
}

TEST_F(SynthFeedTest, BeforeTheSynthesizerIsReadyMessagesAreDroppedAndThePeriodIsSilent)
{
    synth.Store(nullptr);
    feed.Send(0x643C90);
    RenderPeriod();
    EXPECT_EQ(lastSample, 0.0f);
    synth.Store(&fake);
    RenderPeriod();
    EXPECT_TRUE(fake.Played.empty()); // a key clicked while loading stays silent, also later
}

// The audio thread is held back until the queue is full; every message still arrives,
// none ahead of an earlier one.
TEST_F(SynthFeedTest, AFullQueueMakesTheSenderWaitInsteadOfOvertaking)
{
    const std::uint32_t total = TMessageQueue::Capacity * 3;
    std::atomic<bool> sent {false};
    std::thread audio([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        while (!sent || fake.Played.size() < total)
            RenderPeriod();
    });
    for (std::uint32_t i = 0; i < total; ++i)
        feed.Send(i);
    sent = true;
    audio.join();
    ASSERT_EQ(fake.Played.size(), total);
    for (std::uint32_t i = 0; i < total; ++i)
        ASSERT_EQ(fake.Played[i], i);
}

// An audio path that has stopped rendering (a suspended sink) is not waited for: once it
// has been still for the stall limit, a full queue drops what finds no room at once.
TEST_F(SynthFeedTest, AStalledAudioThreadNeverHoldsUpTheSender)
{
    RenderPeriod();
    EXPECT_TRUE(feed.Sounding());
    std::this_thread::sleep_for(std::chrono::nanoseconds(TSynthFeed::StallNs) + std::chrono::milliseconds(20));
    EXPECT_FALSE(feed.Sounding());
    const auto start = std::chrono::steady_clock::now();
    for (std::uint32_t i = 0; i < TMessageQueue::Capacity * 3; ++i)
        feed.Send(i);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    RenderPeriod();
    EXPECT_TRUE(feed.Sounding());
    EXPECT_EQ(fake.Played.front(), 0u); // what fitted plays, in order
}

TEST_F(SynthFeedTest, SystemExclusiveWaitsUntilEveryEarlierMessageIsPlayed)
{
    std::atomic<bool> stop {false};
    std::thread audio([&] {
        while (!stop)
            RenderPeriod();
    });
    for (std::uint32_t i = 0; i < 100; ++i)
        feed.Send(0x90 | i << 8);
    const std::uint8_t reset[] {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    EXPECT_TRUE(feed.SendSysex(reset, sizeof reset));
    stop = true;
    audio.join();
    EXPECT_EQ(fake.SysexAfter, 100u);
}

// Through the real synthesizer into memory: each woodblock hit starts sounding in the
// block its moment plus the delay falls on.
TEST(TimedRendering, HitsSoundInTheBlockOfTheirMoment)
{
    TFluidSynth fluid("/usr/share/sounds/sf2/TimGM6mb.sf2");
    TSynthSlot synth {&fluid};
    TSynthFeed feed(synth, Delay, Rate);
    constexpr std::int64_t T0 = 1'000'000'000;
    const std::vector<long> hitFrames {3000, 9000, 17000, 25000, 36100};
    for (const long frame : hitFrames) {
        const std::int64_t due = T0 + static_cast<std::int64_t>(static_cast<double>(frame) * NsPerFrame) - Delay;
        feed.Send(0x7F4C99, due); // hi woodblock on the drum channel
        feed.Send(0x004C89, due + 20'000'000);
    }
    std::vector<float> left(Period * 90), right(left.size());
    for (std::size_t period = 0; period < 90; ++period)
        feed.Render(left.data() + period * Period, right.data() + period * Period, Period,
            T0 + static_cast<std::int64_t>(static_cast<double>(period * Period) * NsPerFrame));
    // A hit's onset: the first frame near it far louder than what sounded just before it.
    std::vector<long> onsets;
    for (const long frame : hitFrames) {
        float before = 0;
        for (long i = frame - 1000; i < frame - 500; ++i)
            before = std::max(before, std::abs(left[static_cast<std::size_t>(i)]));
        for (long i = frame - 500; i < frame + 500; ++i)
            if (std::abs(left[static_cast<std::size_t>(i)]) > 4 * before + 1e-3f) {
                onsets.push_back(i);
                break;
            }
    }
    ASSERT_EQ(onsets.size(), hitFrames.size());
    for (std::size_t n = 0; n < hitFrames.size(); ++n) {
        const long block = (hitFrames[n] + 32) / 64 * 64; // the nearest boundary
        EXPECT_GE(onsets[n], block) << n;
        EXPECT_LT(onsets[n], block + 64) << n;
    }
}

// Fifteen channels strike the same brass chord at full velocity at once, at the device's
// full volume: their voices add up in phase far over full scale, and the sound leaves
// limited, loud but below the ceiling, on either SoundFont.
TEST(LimitedRendering, ALoudChordStaysBelowFullScale)
{
    for (const char* soundFont : {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"}) {
        SCOPED_TRACE(soundFont);
        TFluidSynth fluid(soundFont);
        fluid.SetGain(SynthFullVolumeGain);
        TSynthSlot synth {&fluid};
        TSynthFeed feed(synth, Delay, Rate);
        for (std::uint32_t channel = 0; channel < 16; ++channel) {
            if (channel == 9)
                continue;
            feed.SendLive(0xC0 | channel | 61 << 8);
            feed.SendLive(0xB0 | channel | 7 << 8 | 127 << 16);
            feed.SendLive(0xB0 | channel | 11 << 8 | 127 << 16);
            for (const std::uint32_t note : {48u, 55u, 60u, 64u})
                feed.SendLive(0x90 | channel | note << 8 | 127 << 16);
        }
        std::vector<float> left(Period * 40), right(left.size());
        for (std::size_t period = 0; period < 40; ++period)
            feed.RenderNow(left.data() + period * Period, right.data() + period * Period, Period);
        float peak = 0;
        double squares = 0;
        for (std::size_t i = 0; i < left.size(); ++i) {
            peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
            squares += double {left[i]} * left[i];
        }
        EXPECT_LE(peak, TPeakLimiter::Ceiling);
        EXPECT_GT(std::sqrt(squares / static_cast<double>(left.size())), 0.1);
    }
}

TEST(FluidSynthDriver, ASoundFontThatFailsToLoadIsNamedInTheDevicesError)
{
    const TempFile junk(std::vector<std::uint8_t>(64, 0x78), ".sf2");
    SetSoundFontFile(junk.Path());
    const auto driver = CreateFluidSynthDriver();
    SetSoundFontFile("");
    std::unique_ptr<TMidiOutPort> port;
    driver->Open(0, port); // starts the load; without a sound server it fails for that
    port.reset();
    std::string text;
    for (int i = 0; i < 500 && text.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        text = driver->ErrorText(MIDIERR_BADSOUNDFONT);
    }
    EXPECT_NE(text.find(junk.Path()), std::string::npos) << text;
    EXPECT_EQ(driver->Open(0, port), MIDIERR_BADSOUNDFONT);
    EXPECT_FALSE(port);
}

} // namespace
