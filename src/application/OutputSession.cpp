#include "application/OutputSession.h"

#include "platform/ExceptionHandler.h"

#include <QCursor>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace {

constexpr int ReadyCheckMs = 20;
constexpr int SoundCheckMs = 250; // how often the device is asked whether it is heard

} // namespace

TOutputSession::TOutputSession()
{
    platform::RunGuarded([this] { output = CreateOutput(); });
    ApplyVolume();
    readyCheck.setInterval(ReadyCheckMs);
    QObject::connect(&readyCheck, &QTimer::timeout, &readyCheck, [this] { platform::RunGuarded([this] { StartIfReady(); }); });
    soundCheck.setInterval(SoundCheckMs);
    QObject::connect(&soundCheck, &QTimer::timeout, &soundCheck, [this] { platform::RunGuarded([this] { CheckSounding(); }); });
    soundCheck.start();
}

TOutputSession::~TOutputSession() = default;

std::unique_ptr<TMidiOutput> TOutputSession::CreateOutput()
{
    auto device = std::make_unique<TMidiOutput>();
    device->SetDeviceID(0);
    // The device chosen last time, where it is still there; else device 0, quietly.
    if (const QString remembered = preferences.DeviceName(); !remembered.isEmpty()) {
        try {
            device->SetProductName(remembered.toStdString());
        } catch (const EMidiOutputError&) {
            device->SetDeviceID(0);
        }
    }
    return device;
}

// A device that does not open leaves the window silent. One that found no sound server
// says so in the title; any other says why once: again only after it has opened in between.
void TOutputSession::Open()
{
    const bool opened = !output || output->OpenDevice();
    ShowHeard();
    if (opened) {
        openFailureShown = false;
        return;
    }
    if (openFailureShown || output->OpenFoundNoAudio())
        return;
    openFailureShown = true;
    platform::HandleException(std::make_exception_ptr(EMidiOutputError(
        "The MIDI output device " + output->ProductName() + " could not be opened: " + output->OpenFailure())));
}

void TOutputSession::Close()
{
    if (output)
        output->CloseDevice();
}

// The device stays open for "Abspielen", unless it has lost its sound server: then it opens
// again, on the server that is there now. One that did not open is tried again.
void TOutputSession::ReopenLost()
{
    if (!output)
        return;
    if (output->Closed()) {
        Open();
        return;
    }
    try {
        output->Ready();
    } catch (const EMidiOutputError&) {
        Close();
        Open();
    }
}

void TOutputSession::Select(int id)
{
    if (!output)
        return;
    const bool wasOpen = !output->Closed() || unheard; // one without a server is tried again
    Close();
    std::string failure;
    try {
        output->SetDeviceID(id);
        if (wasOpen && !output->OpenDevice() && !output->OpenFoundNoAudio())
            failure = output->OpenFailure();
    } catch (const EMidiOutputError& error) {
        failure = error.what();
    }
    ApplyVolume();
    ShowHeard();
    if (failure.empty()) {
        if (onDeviceChange)
            onDeviceChange();
        return;
    }
    const std::vector<std::string> names = TMidiOutput::DeviceNames();
    const std::string name = id >= 0 && static_cast<std::size_t>(id) < names.size() ? names[static_cast<std::size_t>(id)]
                                                                                  : "number " + std::to_string(id);
    output->SetDeviceID(0);
    ApplyVolume();
    output->OpenDevice(); // what fails of it is in the message below
    ShowHeard();
    if (onDeviceChange)
        onDeviceChange();
    throw EMidiOutputError("The MIDI output device " + name + " could not be opened: " + failure
        + " The built-in synthesizer plays instead.");
}

void TOutputSession::Choose(int id)
{
    Select(id);
    if (output)
        preferences.SetDeviceName(QString::fromStdString(output->ProductName()));
}

// The built-in synthesizer loads its SoundFont while the window is already up: a song
// chosen before it is done waits for it under the busy cursor.
void TOutputSession::StartWhenReady(std::function<void()> start)
{
    CancelWait();
    if (Ready()) {
        start();
        return;
    }
    startWhenReady = std::move(start);
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    readyCheck.start();
}

void TOutputSession::StartIfReady()
{
    if (!Ready())
        return;
    CancelWait();
    startWhenReady();
}

void TOutputSession::CancelWait()
{
    if (!readyCheck.isActive())
        return;
    readyCheck.stop();
    QGuiApplication::restoreOverrideCursor();
}

// A device that will never sound says why, once for this song, and the song plays silently;
// one that has nothing to play on (no sound server) says so in the title alone.
bool TOutputSession::Ready()
{
    if (!output)
        return true;
    try {
        return output->Ready();
    } catch (...) {
        CancelWait();
        if (output->Sounding())
            platform::HandleException(std::current_exception());
        return true;
    }
}

void TOutputSession::SetVolume(int percent)
{
    preferences.SetVolume(std::clamp(percent, 0, 100));
    ApplyVolume();
}

// Only the built-in synthesizer has a volume of ours: the system's ports get no messages for it.
void TOutputSession::ApplyVolume()
{
    if (output && output->DeviceID() <= 0)
        output->SetMidiVolume(static_cast<std::uint16_t>(std::lround(Volume() / 100.0 * 0xFFFF)));
}

std::chrono::nanoseconds TOutputSession::HeardDelay() const noexcept
{
    return output ? output->HeardDelay() : std::chrono::nanoseconds::zero();
}

void TOutputSession::SendLive(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept
{
    if (output)
        output->SendLive(status, data1, data2);
}

// After an opening: whether the device found no sound server.
void TOutputSession::ShowHeard()
{
    unheard = output && output->Closed() && output->OpenFoundNoAudio();
    CheckSounding();
}

// A device whose audio has stopped (a suspended sink, a stopped server), or that found no
// server to open on, is not heard.
void TOutputSession::CheckSounding()
{
    const bool now = !output || (!unheard && output->Sounding());
    if (now == sounding)
        return;
    sounding = now;
    if (onSoundingChange)
        onSoundingChange();
}
