#pragma once

#include <QEvent>
#include <QObject>

#include <cstdint>
#include <functional>

namespace platform {

// A message posted to a hidden window: a number and two parameters. Message numbers
// (0 to 64535) travel as Qt's user event types, offset by QEvent::User.
class TWindowMessage : public QEvent {
public:
    TWindowMessage(int number, std::uintptr_t wParam, std::uintptr_t lParam)
        : QEvent(static_cast<QEvent::Type>(QEvent::User + number)), WParam(wParam), LParam(lParam) {}
    int Number() const { return static_cast<int>(type()) - QEvent::User; }
    const std::uintptr_t WParam;
    const std::uintptr_t LParam;
};

// An object of the GUI thread that receives posted messages and hands each to a
// handler; an exception from the handler goes to HandleException. Other threads reach
// the GUI thread only by posting to one of these.
class THiddenWindow : public QObject {
public:
    using THandler = std::function<void(const TWindowMessage&)>;
    explicit THiddenWindow(THandler onMessage) : handler(std::move(onMessage)) {}

protected:
    bool event(QEvent* event) override;

private:
    THandler handler;
};

// Queues a message for the window without waiting; callable from any thread.
void PostMessage(THiddenWindow* window, int number, std::uintptr_t wParam = 0, std::uintptr_t lParam = 0);

} // namespace platform
