#pragma once

#include <cstdint>

namespace platform {

constexpr std::uint32_t TIMERR_NOERROR = 0;
constexpr std::uint32_t TIMERR_NOCANDO = 97;
constexpr std::uint32_t TIME_PERIODIC = 1;

struct TTimeCaps {
    std::uint32_t wPeriodMin = 0; // ms
    std::uint32_t wPeriodMax = 0; // ms
};

// The periods the system's clock offers.
std::uint32_t timeGetDevCaps(TTimeCaps& caps);

// Resolution requests, to be made in matched pairs. Linux timers are precise without
// them, so they are only counted; a withdrawal without its request is refused.
std::uint32_t timeBeginPeriod(std::uint32_t period);
std::uint32_t timeEndPeriod(std::uint32_t period);
int ResolutionRequests();

// Called on the timer's own thread every period.
using TTimeCallback = void (*)(std::uint32_t timerId, std::uintptr_t user);

// Starts a periodic timer on a thread of its own, at real-time priority where the system
// grants it; the thread sleeps to absolute deadlines, so lateness never accumulates.
// Gives the timer's id, or 0 when refused (a period outside the caps, no callback, or no
// thread to be had).
std::uint32_t timeSetEvent(std::uint32_t delay, std::uint32_t resolution, TTimeCallback callback,
    std::uintptr_t user, std::uint32_t kind);
// Stops the timer and waits for its thread: no callback runs after it returns. Called from
// the timer's own callback, it lets the thread end when the callback returns. An exception
// that escapes a callback is dropped; the timer goes on.
std::uint32_t timeKillEvent(std::uint32_t timerId);

} // namespace platform
