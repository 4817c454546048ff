/*
 * Calls onFrame at a set rate from a single-shot timer armed anew for each frame, with due times
 * counted from the start so that rounding does not add up.
 */
#include "practice/view/FrameClock.h"

#include "platform/ExceptionHandler.h"

#include <cmath>

TFrameClock::TFrameClock(QObject* parent)
    : QObject(parent)
{
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, this, [this] { platform::RunGuarded([this] { Tick(); }); });
}

void TFrameClock::SetRateHz(double value)
{
    if (value <= 0 || value == rateHz)
        return;
    rateHz = value;
    if (Running())
        Start();
}

void TFrameClock::Start()
{
    start = TClock::now();
    frame = 0;
    WaitForNext();
}

void TFrameClock::Tick()
{
    // Armed before the handler runs, so the next frame is due even if onFrame throws.
    WaitForNext();
    if (onFrame)
        onFrame();
}

void TFrameClock::WaitForNext()
{
    const std::chrono::duration<double, std::milli> period(1000.0 / rateHz);
    const auto now = TClock::now();
    // At 50 Hz, 70 ms after the start gives floor(3.5) + 1 = 4, due at 80 ms: missed frames are
    // skipped. The frame + 1 keeps an early tick from repeating a frame.
    frame = std::max(frame + 1, static_cast<long long>(std::floor((now - start) / period)) + 1);
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(start + frame * period - now);
    timer.start(std::max(wait, std::chrono::milliseconds(0)));
}
