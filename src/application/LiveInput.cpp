#include "application/LiveInput.h"

#include "application/KeyLighting.h"
#include "application/OutputSession.h"
#include "platform/ChannelMessage.h"
#include "platform/HiddenWindow.h"

#include <QCoreApplication>
#include <QLabel>

#include <algorithm>

namespace {

constexpr int WM_MIDIINPUT = 1153;
constexpr int WM_MIDIINPUTPORT = 1154; // the input's port went (0) or is back (1)
constexpr int SignMs = 300;            // how long the sign shows after the last note in

} // namespace

TLiveInput::TLiveInput(TOutputSession& output_, TKeyLighting& keys_, QLabel& sign_)
    : output(output_), keys(keys_), sign(sign_),
      window(std::make_unique<platform::THiddenWindow>([this](const platform::TWindowMessage& message) { Arrived(message); }))
{
    signTimer.setSingleShot(true);
    signTimer.setInterval(SignMs);
    QObject::connect(&signTimer, &QTimer::timeout, &sign, &QLabel::hide);
}

TLiveInput::~TLiveInput() = default;

void TLiveInput::OpenRemembered()
{
    const QString remembered = preferences.InputName();
    if (remembered.isEmpty() || !PortNames().contains(remembered))
        return;
    try {
        Open(remembered);
    } catch (const std::exception&) {
    }
}

void TLiveInput::Select(const QString& name)
{
    Close();
    gone.clear();
    preferences.SetInputName(name);
    if (!name.isEmpty())
        Open(name);
}

// None while the port is gone: the input waits for it to come back.
QString TLiveInput::Name() const
{
    return input && gone.isEmpty() ? QString::fromStdString(input->PortName()) : QString();
}

QStringList TLiveInput::PortNames()
{
    QStringList names;
    for (const std::string& name : MidiInputNames())
        names << QString::fromStdString(name);
    return names;
}

void TLiveInput::Open(const QString& name)
{
    input = std::make_unique<TMidiInput>(
        name.toStdString(), [this](std::uint32_t message) { Received(message); },
        [this](bool present) { platform::PostMessage(window.get(), WM_MIDIINPUTPORT, present); });
}

// What the port sent before it closed still counts; the input ends what it holds then,
// so that no key stays lit and no note sounds on.
void TLiveInput::Close()
{
    input.reset(); // its thread has posted its last note
    QCoreApplication::sendPostedEvents(window.get());
    keys.ReleaseAll(TNoteSource::Input);
}

// The input's own thread: the message sounds at once, ahead of the song's queued ones;
// the key lights on the GUI thread, where the posted message leads.
void TLiveInput::Received(std::uint32_t message)
{
    const auto [status, data1, data2] = platform::UnpackShortMessage(message);
    output.SendLive(status, data1, data2);
    platform::PostMessage(window.get(), WM_MIDIINPUT, message);
}

// The port's going and coming arrive in order with its notes: what it held has been
// ended before it is said to be gone.
void TLiveInput::Arrived(const platform::TWindowMessage& message)
{
    if (message.Number() == WM_MIDIINPUTPORT) {
        gone = input && !message.WParam ? QString::fromStdString(input->PortName()) : QString();
        if (!gone.isEmpty() && onGone)
            onGone(gone);
        return;
    }
    const auto [status, data1, data2] = platform::UnpackShortMessage(static_cast<std::uint32_t>(message.WParam));
    keys.Show(TNoteSource::Input, status, data1, data2);
    sign.show();
    signTimer.start();
    if (onNote)
        onNote(status, data1, data2);
}
