// A synthesizer put in place of another while a user holds the old one: the one who put it
// there frees the old one only once that user has let go.

#include "devices/SynthSlot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace devices;

namespace {

class QuietSynth : public TSynthesizer {
public:
    void SendShort(std::uint32_t) noexcept override {}
    bool SendSysex(const std::uint8_t*, std::size_t) override { return true; }
    void Reset() noexcept override {}
    void SetGain(float) noexcept override {}
    void Render(float*, float*, int) noexcept override {}
};

TEST(SynthSlot, AReplacerWaitsForTheUserThatHoldsTheOldOne)
{
    QuietSynth before, after;
    TSynthSlot slot(&before);
    std::atomic<bool> holding {false}, letGo {false};
    std::thread user([&] {
        const TSynthUse use(slot);
        EXPECT_EQ(use.get(), &before);
        holding = true;
        while (!letGo)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!holding)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    slot.Store(&after);
    EXPECT_EQ(TSynthUse(slot).get(), &after) << "a new user finds the new one at once";
    std::atomic<bool> vacated {false};
    std::thread replacer([&] {
        slot.Vacate();
        vacated = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(vacated) << "freed while still held";
    letGo = true;
    user.join();
    replacer.join();
    EXPECT_TRUE(vacated);
}

} // namespace
