#include "player/PlayerClock.h"

#include "platform/HiddenWindow.h"

TPlayerClock::TPlayerClock(std::function<void()> onTick)
    : window(std::make_unique<platform::THiddenWindow>(
        [tick = std::move(onTick)](const platform::TWindowMessage& message) {
            if (message.Number() == WM_PLAYERCLOCK)
                tick(); // the window hands an escaping exception to the central display
        }))
{
}

TPlayerClock::~TPlayerClock()
{
    Stop(); // before the window goes: no thread may post to it afterwards
}

std::uint32_t TPlayerClock::PeriodFor(const platform::TTimeCaps& caps)
{
    constexpr std::uint32_t Wanted = 10;
    if (caps.wPeriodMin > Wanted)
        return caps.wPeriodMin;
    if (caps.wPeriodMax < Wanted)
        return caps.wPeriodMax;
    return Wanted;
}

bool TPlayerClock::Start()
{
    Stop();
    platform::TTimeCaps caps;
    platform::timeGetDevCaps(caps);
    period = PeriodFor(caps);
    platform::timeBeginPeriod(period);
    timerId = platform::timeSetEvent(period, period, Post, reinterpret_cast<std::uintptr_t>(window.get()),
        platform::TIME_PERIODIC);
    if (timerId == 0)
        platform::timeEndPeriod(period);
    return timerId != 0;
}

void TPlayerClock::Stop()
{
    if (timerId == 0)
        return;
    platform::timeKillEvent(timerId);
    platform::timeEndPeriod(period);
    timerId = 0;
}

// Timer thread: posts the tick and touches nothing else.
void TPlayerClock::Post(std::uint32_t, std::uintptr_t target)
{
    platform::PostMessage(reinterpret_cast<platform::THiddenWindow*>(target), WM_PLAYERCLOCK);
}
