// MIDI-Korvanel: plays Standard MIDI Files on a piano keyboard.

#include "application/Icon.h"
#include "application/Main.h"

#include "devices/AudioLibraries.h"
#include "platform/ExceptionHandler.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>

#include <cstdlib>
#include <memory>
#include <iostream>

namespace {

bool HasDisplay()
{
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(name); value && *value)
            return true;
    return false;
}

// Shows the message of an exception that escaped a handler. While one is open, others
// are not stacked on it: a handler failing in every clock tick would open one each 10 ms.
void ShowMessage(const std::string& message)
{
    static bool showing = false;
    if (showing)
        return;
    showing = true;
    QMessageBox::critical(QApplication::activeWindow(), "MIDI-Korvanel", QString::fromStdString(message));
    showing = false;
}

} // namespace

int main(int argc, char** argv)
{
    if (!HasDisplay()) {
        std::cerr << "MIDI-Korvanel needs a graphical display and found none: DISPLAY and WAYLAND_DISPLAY are empty.\n";
        return 1;
    }
    devices::PrepareAudioLibraries(); // writes the environment before any thread could read it
    QApplication app(argc, argv);
    QApplication::setApplicationName("MIDI-Korvanel");
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(KorvanelIcon(64))));
    platform::SetExceptionDisplay(ShowMessage);
    std::unique_ptr<TForm1> form;
    try {
        form = std::make_unique<TForm1>();
    } catch (...) {
        platform::HandleException(std::current_exception());
        return 1;
    }
    form->show();
    return QApplication::exec();
}
