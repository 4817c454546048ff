#pragma once

// The MIDI input the window plays along from: the port chosen (remembered), whether it is
// there, the notes it holds lit on the keys and sounding, and the sign shown while notes
// come in. Lives on the GUI thread.

#include "application/Preferences.h"
#include "output/MidiIn.h"

#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class TKeyLighting;
class TOutputSession;

namespace platform {
class THiddenWindow;
class TWindowMessage;
}

class TLiveInput {
public:
    TLiveInput(TOutputSession& output, TKeyLighting& keys, QLabel& sign); // all borrowed
    ~TLiveInput();
    TLiveInput(const TLiveInput&) = delete;
    TLiveInput& operator=(const TLiveInput&) = delete;

    // The input chosen last time, where it is still there; else none, quietly.
    void OpenRemembered();
    // Plays along from the port of that name (remembered), or from none (""). Raises what
    // opening it raises.
    void Select(const QString& name);
    // The open input's port, or "" for none and while that port is gone.
    QString Name() const;
    // The open input's port while it is gone, else "".
    const QString& GonePort() const { return gone; }
    // The ports there are now, by name.
    static QStringList PortNames();

    // A message of the input, once it has sounded and shown: on the GUI thread.
    using TOnInputNote = std::function<void(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)>;
    void SetOnNote(TOnInputNote handler) { onNote = std::move(handler); }
    // The open input's port went, after what it held was ended: its name.
    void SetOnGone(std::function<void(const QString&)> handler) { onGone = std::move(handler); }

private:
    void Open(const QString& name);
    void Close();
    void Received(std::uint32_t message); // the input's thread
    void Arrived(const platform::TWindowMessage& message);

    TPreferences preferences;
    TOutputSession& output;
    TKeyLighting& keys;
    QLabel& sign;
    QTimer signTimer; // hides the sign once notes stop coming
    QString gone;
    TOnInputNote onNote;
    std::function<void(const QString&)> onGone;
    std::unique_ptr<platform::THiddenWindow> window; // receives the input's notes for the keys
    std::unique_ptr<TMidiInput> input;               // made last: its thread ends first
};
