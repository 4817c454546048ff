#include "platform/HiddenWindow.h"

#include "platform/ExceptionHandler.h"

#include <QCoreApplication>

namespace platform {

bool THiddenWindow::event(QEvent* event)
{
    if (event->type() < QEvent::User)
        return QObject::event(event);
    // Qt does not carry exceptions: whatever escapes the handler goes to the central display.
    RunGuarded([&] { handler(static_cast<const TWindowMessage&>(*event)); });
    return true;
}

void PostMessage(THiddenWindow* window, int number, std::uintptr_t wParam, std::uintptr_t lParam)
{
    QCoreApplication::postEvent(window, new TWindowMessage(number, wParam, lParam));
}

} // namespace platform
