/*
 * Lets two FluidSynth instances sound as one while a new SoundFont replaces the old. The first
 * message, reset or render copies the channels across, guarded by an atomic state. After that,
 * messages go to the new instance, the ones that end sound go to both, and each render adds the
 * two outputs together.
 */
#include "devices/SynthHandover.h"

#include "platform/ChannelMessage.h"

#include <algorithm>
#include <thread>

namespace devices {

namespace {

// A pedal (64 or 66) counts as let go below 64, so a value of 63 ends sound and 64 does not; a
// note-on counts only with velocity 0.
bool EndsSound(std::uint32_t message)
{
    const auto [status, data1, data2] = platform::UnpackShortMessage(message);
    switch (status & 0xF0) {
    case 0x80: return true;
    case 0x90: return data2 == 0;
    case 0xB0: return ((data1 == 64 || data1 == 66) && data2 < 64) || data1 == 120 || data1 == 123;
    default: return status == 0xFF;
    }
}

} // namespace

void TSynthHandover::TakeOver(bool waitForIt) noexcept
{
    // Only one caller can move the state on from NotTaken, and that one does the copy; the release
    // store of Taken lets a waiter that reads it see the copied channels.
    if (TTaking before = NotTaken; taking.compare_exchange_strong(before, Taking, std::memory_order_acq_rel)) {
        next.TakeChannelsOf(previous);
        taking.store(Taken, std::memory_order_release);
        return;
    }
    while (waitForIt && taking.load(std::memory_order_acquire) != Taken)
        std::this_thread::yield(); // one copy of every channel's controllers
}

void TSynthHandover::SendShort(std::uint32_t message) noexcept
{
    TakeOver(true);
    next.SendShort(message);
    if (EndsSound(message))
        previous.SendShort(message);
}

bool TSynthHandover::SendSysex(const std::uint8_t* data, std::size_t size)
{
    TakeOver(true);
    return next.SendSysex(data, size);
}

void TSynthHandover::Reset() noexcept
{
    TakeOver(true);
    previous.Reset();
    next.Reset();
}

void TSynthHandover::SetGain(float gain) noexcept
{
    previous.SetGain(gain);
    next.SetGain(gain);
}

void TSynthHandover::SetEffects(const TSoundEffects& effects) noexcept
{
    previous.SetEffects(effects);
    next.SetEffects(effects);
}

void TSynthHandover::FollowRate(int sampleRate) noexcept
{
    previous.FollowRate(sampleRate);
    next.FollowRate(sampleRate);
}

void TSynthHandover::Render(float* left, float* right, int frames) noexcept
{
    TakeOver(false);
    next.Render(left, right, frames);
    // The old synthesizer is mixed in by pieces that fit the scratch buffers: 150 frames go as 64,
    // 64 and 22.
    for (int done = 0; done < frames; done += ScratchFrames) {
        const int count = std::min(ScratchFrames, frames - done);
        previous.Render(scratchLeft, scratchRight, count);
        for (int i = 0; i < count; ++i) {
            left[done + i] += scratchLeft[i];
            right[done + i] += scratchRight[i];
        }
    }
}

} // namespace devices
