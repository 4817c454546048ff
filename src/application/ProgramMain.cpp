// MIDI-Korvanel: plays Standard MIDI Files on a piano keyboard.

#include "application/CommandLine.h"
#include "application/ErrorBox.h"
#include "application/FileMessages.h"
#include "application/Icon.h"
#include "application/Language.h"
#include "application/Main.h"
#include "application/SoundChoice.h"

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
#include <csignal>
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

// Set by a signal that ends a render, read by the render as it goes.
std::atomic<bool> interrupted {false};
volatile std::sig_atomic_t interruption = 0; // the signal's number
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler stores it");

void Interrupt(int signal)
{
    interruption = signal;
    interrupted.store(true, std::memory_order_relaxed);
}

// SIGINT, SIGTERM and SIGHUP end a render as a cancel does, leaving no partial file; a
// second one ends the process at once. Signals ignored by whoever started us stay so.
void CatchInterruptions()
{
    struct sigaction action {};
    action.sa_handler = Interrupt;
    action.sa_flags = static_cast<int>(SA_RESTART | SA_RESETHAND); // SA_RESETHAND is 0x80000000, an unsigned number
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            sigaction(signal, &action, nullptr);
    }
}

// Once the render has cleaned up: the process ends of the signal, so that whoever started
// it sees that (a shell says 128 plus its number, and stops a script on SIGINT).
void EndOfInterruption()
{
    if (const int signal = interruption; signal != 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
}

// Writes the song as sound, with a progress bar where standard error is a terminal.
int RenderToFile(const TCommandLine& line)
{
    render::TRenderOptions options;
    options.SoundFont = devices::SoundFontFile();
    options.Format = line.Format;
    options.Gain = devices::SynthFullVolumeGain;
    options.Effects = devices::SoundEffects();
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
    CatchInterruptions();
    try {
        render::RenderSong(line.SongFiles.front(), line.RenderFile, options, progress, interrupted);
    } catch (const std::exception& error) {
        std::cerr << (terminal ? "\n" : "") << "midi-korvanel: " << error.what() << '\n';
        return 1;
    }
    if (terminal)
        std::cerr << '\n';
    EndOfInterruption();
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
    std::signal(SIGXFSZ, SIG_IGN); // a file past the size limit fails to write, and the save says so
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
    UseRememberedSound(line.SoundFont);
    if (!line.RenderFile.empty()) {
        if (!line.SoundFont.empty())
            devices::SetSoundFontFile(line.SoundFont);
        return RenderToFile(line);
    }
    if (!HasDisplay()) {
        std::cerr << "MIDI-Korvanel needs a graphical display and found none: DISPLAY and WAYLAND_DISPLAY are empty.\n";
        return 1;
    }

    QApplication app(argc, argv);
    const TTranslations translations(QLocale::system());
    QApplication::setApplicationName("MIDI-Korvanel");
    QApplication::setDesktopFileName(KORVANEL_APP_ID); // Wayland finds the window's icon through it
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(KorvanelIcon(64))));
    platform::SetExceptionDisplay(ShowMessage);
    // A SoundFont that cannot be one is said at once; the system's plays instead.
    const QString soundFontProblem = line.SoundFont.empty() ? QString() : SoundFontProblem(QString::fromStdString(line.SoundFont));
    if (!line.SoundFont.empty() && soundFontProblem.isEmpty())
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
        QStringList songs;
        for (const std::string& song : line.SongFiles)
            songs << QString::fromStdString(song);
        if (songs.isEmpty())
            platform::RunGuarded([&] { form->RestorePlayList(); });
        else
            platform::RunGuarded([&] { form->PlayFiles(songs); });
    });
    return QApplication::exec();
}
