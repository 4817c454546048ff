// MIDI-Korvanel: plays Standard MIDI Files on a piano keyboard.

#include "application/CommandLine.h"
#include "application/Icon.h"
#include "application/Main.h"

#include "devices/AudioLibraries.h"
#include "devices/FluidSynthDriver.h"
#include "devices/MidiOutSystem.h"
#include "platform/ExceptionHandler.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>

#include <cstdlib>
#include <iostream>
#include <memory>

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

void ListDevices()
{
    const std::uint32_t count = devices::midiOutGetNumDevs();
    for (std::uint32_t id = 0; id < count; ++id) {
        devices::TMidiOutCaps caps;
        if (devices::midiOutGetDevCaps(static_cast<int>(id), caps) == devices::MMSYSERR_NOERROR)
            std::cout << id << '\t' << caps.szPname << '\n';
    }
}

QStringList Arguments(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace

int main(int argc, char** argv)
{
    devices::PrepareAudioLibraries(); // writes the environment before any thread could read it
    const TCommandLine line = ParseCommandLine(Arguments(argc, argv));
    if (!line.Error.empty()) {
        std::cerr << "midi-korvanel: " << line.Error << "\n\n" << HelpText();
        return 2;
    }
    if (line.Help || line.Version) {
        std::cout << (line.Help ? HelpText() : VersionText());
        return 0;
    }
    if (line.ListDevices) {
        ListDevices();
        return 0;
    }
    if (!HasDisplay()) {
        std::cerr << "MIDI-Korvanel needs a graphical display and found none: DISPLAY and WAYLAND_DISPLAY are empty.\n";
        return 1;
    }
    devices::SetSoundFontFile(line.SoundFont);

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
    if (line.Device) {
        QTimer::singleShot(0, form.get(), [&form, device = *line.Device] {
            platform::RunGuarded([&] { form->SelectDevice(device); });
        });
    }
    if (!line.SongFile.empty()) {
        // Once the window shows, so that a message about the file has a window to stand on.
        QTimer::singleShot(0, form.get(), [&form, song = QString::fromStdString(line.SongFile)] {
            platform::RunGuarded([&] { form->PlayFile(song); });
        });
    }
    return QApplication::exec();
}
