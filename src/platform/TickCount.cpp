/*
 * Folds the monotonic clock into 32-bit milliseconds, summed in 64 bits so that only the last cast
 * wraps.
 */
#include "platform/TickCount.h"

#include <time.h>

namespace platform {

std::uint32_t GetTickCount()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u
        + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

} // namespace platform
