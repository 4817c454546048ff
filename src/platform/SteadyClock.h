#pragma once

// Moments on the steady clock as nanoseconds, the form the audio path hands between threads.

#include <chrono>
#include <cstdint>

namespace platform {

inline std::int64_t SteadyNs(std::chrono::steady_clock::time_point moment) noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(moment.time_since_epoch()).count();
}

inline std::int64_t SteadyNowNs() noexcept
{
    return SteadyNs(std::chrono::steady_clock::now());
}

} // namespace platform
