#pragma once

#include "platform/MultimediaTimer.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {
class THiddenWindow;
}

// The clock's tick, posted by the timer thread to the clock's window.
constexpr int WM_PLAYERCLOCK = 1151;

// The player's periodic clock: one timer thread, with its resolution request, that posts
// WM_PLAYERCLOCK to a window of the GUI thread, which calls onTick. Starting a running
// clock restarts it; stopping or destroying it ends the timer and the request together.
class TPlayerClock {
public:
    explicit TPlayerClock(std::function<void()> onTick);
    ~TPlayerClock();
    TPlayerClock(const TPlayerClock&) = delete;
    TPlayerClock& operator=(const TPlayerClock&) = delete;

    // False when the system refuses a timer: then no tick will come.
    bool Start();
    void Stop();
    bool Running() const { return timerId != 0; }
    std::uint32_t Period() const { return period; } // ms

    // The period for the periods the system offers: 10 ms where it can.
    static std::uint32_t PeriodFor(const platform::TTimeCaps& caps);

private:
    static void Post(std::uint32_t timerId, std::uintptr_t window);

    std::unique_ptr<platform::THiddenWindow> window; // receives WM_PLAYERCLOCK
    std::uint32_t timerId = 0; // 0 while stopped
    std::uint32_t period = 0;
};
