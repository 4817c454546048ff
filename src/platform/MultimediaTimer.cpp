#include "platform/MultimediaTimer.h"

#include "platform/RealTime.h"
#include "platform/SteadyClock.h"

#include <atomic>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <sched.h>
#include <system_error>
#include <thread>

namespace platform {

namespace {

constexpr std::uint32_t PeriodMin = 1;
constexpr std::uint32_t PeriodMax = 1000000;
// A long sleep is cut into steps so that a kill never waits long for the thread.
constexpr std::int64_t LongestSleepNs = 100'000'000;

std::atomic<int> resolutionRequests {0};

// The steady clock reads CLOCK_MONOTONIC, so its nanoseconds are deadlines here.
void SleepUntil(std::int64_t deadlineNs)
{
    const timespec deadline {static_cast<time_t>(deadlineNs / 1'000'000'000),
        static_cast<long>(deadlineNs % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

// The timer's thread runs on while its owner lets go of it from inside a callback, so what
// the thread reads lives in a block that both share.
struct TTimerShared {
    std::atomic<bool> stopping {false};
};

void RunTimer(std::shared_ptr<TTimerShared> shared, std::uint32_t id, std::int64_t periodNs,
    TTimeCallback callback, std::uintptr_t user)
{
    // A low real-time priority: before every normal thread, below the sound servers and
    // the audio path's own threads.
    RaiseToRealTime(sched_get_priority_min(SCHED_FIFO) + 9);
    std::int64_t deadline = SteadyNowNs() + periodNs;
    while (true) {
        for (std::int64_t now = SteadyNowNs(); now < deadline && !shared->stopping; now = SteadyNowNs())
            SleepUntil(std::min(deadline, now + LongestSleepNs));
        if (shared->stopping)
            return;
        try {
            callback(id, user);
        } catch (...) {
            // Nobody on this thread could show it, and it must not end the program: the
            // next period calls again.
        }
        deadline += periodNs;
        // After a stall (a suspended machine), start afresh instead of firing to catch up.
        if (const std::int64_t now = SteadyNowNs(); now > deadline + periodNs)
            deadline = now + periodNs;
    }
}

class TPeriodicTimer {
public:
    TPeriodicTimer(std::uint32_t id, std::uint32_t periodMs, TTimeCallback callback, std::uintptr_t user)
        : shared(std::make_shared<TTimerShared>()),
          thread(RunTimer, shared, id, std::int64_t {periodMs} * 1'000'000, callback, user) {}
    ~TPeriodicTimer()
    {
        shared->stopping = true;
        // Killed from its own callback: the thread cannot wait for itself, and ends on return.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }

private:
    std::shared_ptr<TTimerShared> shared;
    std::thread thread;
};

std::mutex timersLock;
std::map<std::uint32_t, std::unique_ptr<TPeriodicTimer>> timers;
std::uint32_t lastTimerId = 0;

} // namespace

std::uint32_t timeGetDevCaps(TTimeCaps& caps)
{
    caps.wPeriodMin = PeriodMin;
    caps.wPeriodMax = PeriodMax;
    return TIMERR_NOERROR;
}

std::uint32_t timeBeginPeriod(std::uint32_t period)
{
    if (period < PeriodMin || period > PeriodMax)
        return TIMERR_NOCANDO;
    ++resolutionRequests;
    return TIMERR_NOERROR;
}

std::uint32_t timeEndPeriod(std::uint32_t period)
{
    if (period < PeriodMin || period > PeriodMax)
        return TIMERR_NOCANDO;
    int requests = resolutionRequests;
    do {
        if (requests == 0)
            return TIMERR_NOCANDO;
    } while (!resolutionRequests.compare_exchange_weak(requests, requests - 1));
    return TIMERR_NOERROR;
}

int ResolutionRequests()
{
    return resolutionRequests;
}

std::uint32_t timeSetEvent(std::uint32_t delay, std::uint32_t resolution, TTimeCallback callback,
    std::uintptr_t user, std::uint32_t kind)
{
    (void)resolution; // every timer here is as precise as the system's clock
    if (!callback || kind != TIME_PERIODIC || delay < PeriodMin || delay > PeriodMax)
        return 0;
    const std::lock_guard lock(timersLock);
    if (++lastTimerId == 0) // 0 means refused
        ++lastTimerId;
    const std::uint32_t id = lastTimerId;
    try {
        timers[id] = std::make_unique<TPeriodicTimer>(id, delay, callback, user);
    } catch (const std::system_error&) {
        timers.erase(id);
        return 0;
    }
    return id;
}

std::uint32_t timeKillEvent(std::uint32_t timerId)
{
    std::unique_ptr<TPeriodicTimer> timer;
    {
        const std::lock_guard lock(timersLock);
        const auto found = timers.find(timerId);
        if (found == timers.end())
            return TIMERR_NOCANDO;
        timer = std::move(found->second);
        timers.erase(found);
    }
    timer.reset(); // joins the thread outside the lock
    return TIMERR_NOERROR;
}

} // namespace platform
