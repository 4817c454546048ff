#pragma once

#include <QEvent>
#include <QObject>

#include <cstdint>
#include <functional>

namespace platform {

// A message posted to a hidden window: a number and two parameters.
class TWindowMessage : public QEvent {
public:
    TWindowMessage(int number, std::uintptr_t wParam, std::uintptr_t lParam)
        : QEvent(static_cast<QEvent::Type>(number)), WParam(wParam), LParam(lParam) {}
    int Number() const { return static_cast<int>(type()); }
    const std::uintptr_t WParam;
    const std::uintptr_t LParam;
};

// An object of the GUI thread that receives posted messages and hands each to a
// handler. Other threads reach the GUI thread only by posting to one of these.
class THiddenWindow : public QObject {
public:
    using THandler = std::function<void(const TWindowMessage&)>;
    explicit THiddenWindow(THandler onMessage) : handler(std::move(onMessage)) {}

protected:
    bool event(QEvent* event) override;

private:
    THandler handler;
};

// Queues a message for the window without waiting; callable from any thread. Message
// numbers lie in Qt's user range (1000 to 65535).
void PostMessage(THiddenWindow* window, int number, std::uintptr_t wParam = 0, std::uintptr_t lParam = 0);

} // namespace platform
