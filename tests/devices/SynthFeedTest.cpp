// The hand-off from the GUI thread to the synthesizer's audio thread, against a fake
// synthesizer that records what it is told.

#include "devices/FluidSynthDriver.h"
#include "devices/MidiOut.h"
#include "devices/SynthFeed.h"

#include "TempFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace devices;

namespace {

class FakeSynth : public TSynthesizer {
public:
    void SendShort(std::uint32_t message) noexcept override { Played.push_back(message); }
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
        ++Periods;
    }

    std::vector<std::uint32_t> Played;
    std::vector<std::vector<std::uint8_t>> Sysex;
    std::size_t SysexAfter = 0;
    int Resets = 0;
    std::atomic<int> Periods {0};
};

class SynthFeedTest : public testing::Test {
protected:
    void RenderPeriod()
    {
        std::vector<float> left(64), right(64);
        feed.Render(left.data(), right.data(), 64);
        lastSample = left[0];
    }

    FakeSynth fake;
    std::atomic<TSynthesizer*> synth {&fake};
    TSynthFeed feed {synth};
    float lastSample = -1;
};

TEST_F(SynthFeedTest, MessagesArePlayedInOrderBeforeThePeriodIsRendered)
{
    feed.Send(0x643C90);
    feed.Send(0x003C80);
    EXPECT_TRUE(fake.Played.empty()); // nothing reaches the synthesizer from the sending thread
    RenderPeriod();
    EXPECT_EQ(fake.Played, (std::vector<std::uint32_t> {0x643C90, 0x003C80}));
    EXPECT_EQ(fake.Periods, 1);
    EXPECT_EQ(lastSample, 0.5f);
}

TEST_F(SynthFeedTest, BeforeTheSynthesizerIsReadyMessagesAreDroppedAndThePeriodIsSilent)
{
    synth = nullptr;
    feed.Send(0x643C90);
    RenderPeriod();
    EXPECT_EQ(lastSample, 0.0f);
    synth = &fake;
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
