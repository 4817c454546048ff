#pragma once

// The output device the window plays on: made with the device chosen last time, opened, and
// opened again after a lost sound server; its failure said once; a song held under the busy
// cursor until the device sounds; the volume; whether it is heard. Lives on the GUI thread
// but for SendLive.

#include "application/Preferences.h"
#include "output/MidiOut.h"

#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

using TOnOutputNotify = std::function<void()>;

class TOutputSession {
public:
    TOutputSession(); // without a device (it could not be made: said) the window plays silently
    ~TOutputSession();
    TOutputSession(const TOutputSession&) = delete;
    TOutputSession& operator=(const TOutputSession&) = delete;

    // The device, or null where it could not be made.
    TMidiOutput* Device() { return output.get(); }
    const TMidiOutput* Device() const { return output.get(); }

    // Whether it can be heard changed: Sounding says how.
    const TOnOutputNotify& OnSoundingChange() const { return onSoundingChange; }
    void SetOnSoundingChange(TOnOutputNotify handler) { onSoundingChange = std::move(handler); }
    // Another device plays now, or the same one again after a failed choice.
    const TOnOutputNotify& OnDeviceChange() const { return onDeviceChange; }
    void SetOnDeviceChange(TOnOutputNotify handler) { onDeviceChange = std::move(handler); }

    void Open();
    void Close(); // silences every sounding note
    // Keeps the device open, unless it has lost its sound server: then it opens again.
    void ReopenLost();
    // Closes the device and opens device id instead, for this run. Where that fails, device 0
    // takes its place and EMidiOutputError names the device and the cause.
    void Select(int id);
    // As Select, and the choice is remembered where it did not fail.
    void Choose(int id);

    // Runs start once the device sounds: at once where it does, else under the busy cursor.
    void StartWhenReady(std::function<void()> start);
    void CancelWait();

    // The built-in synthesizer's volume in percent (0 to 100), remembered.
    int Volume() const { return preferences.Volume(); }
    void SetVolume(int percent);

    // False while the device cannot be heard (its audio stopped, or no sound server to open on).
    bool Sounding() const { return sounding; }
    // How long after its moment a message sent at a moment is heard; zero without a device.
    std::chrono::nanoseconds HeardDelay() const noexcept;
    // From any thread: sounds ahead of what the song has queued.
    void SendLive(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept;

private:
    std::unique_ptr<TMidiOutput> CreateOutput();
    void ApplyVolume();
    bool Ready();
    void StartIfReady();
    void ShowHeard();
    void CheckSounding();

    TPreferences preferences;
    std::unique_ptr<TMidiOutput> output;
    bool openFailureShown = false; // the failure to open was said, and it has not opened since
    bool unheard = false;          // the device did not open for want of a sound server
    bool sounding = true;
    std::function<void()> startWhenReady;
    QTimer readyCheck; // runs while a song waits for the device to sound
    QTimer soundCheck; // notices a device that can no longer be heard
    TOnOutputNotify onSoundingChange;
    TOnOutputNotify onDeviceChange;
};
