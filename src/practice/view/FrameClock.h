#pragma once

// Calls OnFrame at the display's rate, to absolute deadlines so that a late frame does not
// make the next ones late; frames missed are skipped, not caught up.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class TFrameClock : public QObject {
public:
    explicit TFrameClock(QObject* parent = nullptr);

    double RateHz() const { return rateHz; }
    void SetRateHz(double value); // as QScreen::refreshRate gives it; from the next frame on
    const std::function<void()>& OnFrame() const { return onFrame; }
    void SetOnFrame(std::function<void()> handler) { onFrame = std::move(handler); }
    bool Running() const { return timer.isActive(); }
    void Start();
    void Stop() { timer.stop(); }

private:
    using TClock = std::chrono::steady_clock;

    void Tick();
    void WaitForNext();

    double rateHz = 60;
    QTimer timer;
    TClock::time_point start;
    long long frame = 0;
    std::function<void()> onFrame;
};
