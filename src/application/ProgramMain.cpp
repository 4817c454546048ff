// MIDI-Korvanel: plays Standard MIDI Files on a piano keyboard.

#include "application/CommandLine.h"
#include "application/ErrorBox.h"
#include "application/FileMessages.h"
#include "application/Icon.h"
#include "application/Main.h"

#include "devices/AudioLibraries.h"
#include "devices/FluidSynthDriver.h"
#include "devices/MidiOutSystem.h"
#include "platform/ExceptionHandler.h"
#include "render/SongRenderer.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>
#include <unistd.h>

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
    MakeErrorBox(QApplication::activeWindow(), QString::fromStdString(message))->exec();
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

// Writes the song as sound, with a progress bar where standard error is a terminal.
int RenderToFile(const TCommandLine& line)
{
    render::TRenderOptions options;
    options.SoundFont = devices::SoundFontFile();
    options.Format = line.Format;
    options.Gain = devices::SynthFullVolumeGain;
    options.Threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); // nothing else plays
    const bool terminal = ::isatty(STDERR_FILENO);
    auto progress = [terminal](double done) {
        if (!terminal)
            return;
        const int width = 40;
        const int filled = static_cast<int>(done * width);
        std::cerr << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
                  << std::string(static_cast<std::size_t>(width - filled), ' ') << "] " << static_cast<int>(done * 100) << " %"
                  << std::flush;
    };
    const std::atomic<bool> never {false};
    try {
        render::RenderSong(line.SongFile, line.RenderFile, options, progress, never);
    } catch (const std::exception& error) {
        std::cerr << (terminal ? "\n" : "") << "midi-korvanel: " << error.what() << '\n';
        return 1;
    }
    if (terminal)
        std::cerr << '\n';
    return 0;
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
    if (!line.RenderFile.empty()) {
        devices::SetSoundFontFile(line.SoundFont);
        return RenderToFile(line);
    }
    if (!HasDisplay()) {
        std::cerr << "MIDI-Korvanel needs a graphical display and found none: DISPLAY and WAYLAND_DISPLAY are empty.\n";
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("MIDI-Korvanel");
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(KorvanelIcon(64))));
    platform::SetExceptionDisplay(ShowMessage);
    // A SoundFont that cannot be one is said at once; the system's plays instead.
    const QString soundFontProblem = line.SoundFont.empty() ? QString() : SoundFontProblem(QString::fromStdString(line.SoundFont));
    if (soundFontProblem.isEmpty())
        devices::SetSoundFontFile(line.SoundFont);
    std::unique_ptr<TForm1> form;
    try {
        form = std::make_unique<TForm1>();
    } catch (...) {
        platform::HandleException(std::current_exception());
        return 1;
    }
    form->show();
    // Once the window shows, so that a message has a window to stand on; one step after the
    // other, so that no message comes while another is open (it would not be shown).
    QTimer::singleShot(0, form.get(), [&form, &line, soundFontProblem] {
        if (!soundFontProblem.isEmpty())
            platform::HandleException(std::make_exception_ptr(std::runtime_error(soundFontProblem.toStdString())));
        if (line.Device)
            platform::RunGuarded([&] { form->SelectDevice(*line.Device); });
        if (!line.SongFile.empty())
            platform::RunGuarded([&] { form->PlayFile(QString::fromStdString(line.SongFile)); });
    });
    return QApplication::exec();
}
