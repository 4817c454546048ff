#include "devices/SynthFeed.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace devices {

template <typename Condition>
bool TSynthFeed::WaitUntil(Condition condition) noexcept
{
    using namespace std::chrono;
    const auto giveUp = steady_clock::now() + milliseconds(WaitLimitMs);
    while (!condition()) {
        if (steady_clock::now() >= giveUp)
            return false;
        std::this_thread::sleep_for(microseconds(500)); // the audio thread frees room each period
    }
    return true;
}

void TSynthFeed::Send(std::uint32_t message) noexcept
{
    WaitUntil([&] { return queue.Push(message); });
}

bool TSynthFeed::SendSysex(const std::uint8_t* data, std::size_t size)
{
    if (!WaitUntil([&] { return queue.Empty(); }))
        return false;
    TSynthesizer* playing = synth.load(std::memory_order_acquire);
    return playing && playing->SendSysex(data, size);
}

void TSynthFeed::Render(float* left, float* right, int frames) noexcept
{
    TSynthesizer* playing = synth.load(std::memory_order_acquire);
    queue.Drain([playing](std::uint32_t message) {
        if (playing)
            playing->SendShort(message);
    });
    if (playing) {
        playing->Render(left, right, frames);
    } else {
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
    }
}

} // namespace devices
