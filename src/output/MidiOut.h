#pragma once

// One MIDI output device of the system: selected by number or product name, opened,
// closed, and sent short and system-exclusive messages. Refused driver calls raise
// EMidiOutputError with the driver's text. Lives on the GUI thread.

#include "devices/Synthesizer.h"
#include "output/MidiCommon.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {
class THiddenWindow;
class TWindowMessage;
}

class EMidiOutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TMidiOutput;
using TOnMidiOutput = std::function<void(TMidiOutput& sender)>;

class TMidiOutput {
public:
    TMidiOutput();
    ~TMidiOutput(); // closes an open device
    TMidiOutput(const TMidiOutput&) = delete;
    TMidiOutput& operator=(const TMidiOutput&) = delete;

    const std::string& ProductName() const { return productName; }
    void SetProductName(const std::string& name);
    int DeviceID() const { return deviceId; } // -1 is the default device
    void SetDeviceID(int value);
    std::uint16_t MidiVolume() const;        // the left channel
    void SetMidiVolume(std::uint16_t value); // both channels
    const TOnMidiOutput& OnMidiOutput() const { return onMidiOutput; }
    // Fired each time the driver has finished a system-exclusive message.
    void SetOnMidiOutput(TOnMidiOutput handler) { onMidiOutput = std::move(handler); }

    // The product names of the system's devices, by device number.
    static std::vector<std::string> DeviceNames();
    // What the built-in synthesizer (device 0) plays with: its SoundFont file ("" for the
    // system's General MIDI one) and its gain at full volume.
    static std::string SynthSoundFont();
    static float SynthFullVolumeGain();
    // Device 0 loads the SoundFont on a thread of its own and plays on with the one before
    // meanwhile; then both its synthesizers take it, every channel as it is. Raises
    // EMidiOutputError where it cannot begin (another one still loads).
    static void LoadSynthSoundFont(const std::string& path);
    // False while the SoundFont asked for last still loads. Raises EMidiOutputError naming
    // it and the cause where it could not be loaded: the one before plays on.
    static bool SynthSoundFontLoaded();
    // Device 0's reverb and chorus, from now on, as songs saved as sound have them too.
    static devices::TSoundEffects SynthEffects();
    static void SetSynthEffects(const devices::TSoundEffects& effects);

    // False when the device cannot be opened; never raises. True on an open device.
    bool OpenDevice();
    // Why the last OpenDevice failed, in the driver's words; "" after one that succeeded.
    const std::string& OpenFailure() const { return openFailure; }
    // True after an OpenDevice that failed only because the device found nothing to play on
    // (no sound server): a state the device may leave by itself, not a fault to act on.
    bool OpenFoundNoAudio() const { return openFoundNoAudio; }
    // False when the device was not open.
    bool CloseDevice();
    // True once the open device sounds (a closed one has nothing to wait for), false while
    // it gets ready; raises EMidiOutputError when it never will.
    bool Ready() const;
    void SendEvent(const TMyMidiEvent& event);
    // The hot path: one driver call, no allocation, no exception. Goes nowhere while closed.
    void SendShort(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept;
    // To sound at a moment on the steady clock, where the device can wait for it (the
    // built-in synthesizer plays it then plus a fixed delay); else at once.
    void SendShortAt(std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
        std::chrono::steady_clock::time_point moment) noexcept;
    // From any thread: sounds ahead of whatever waits on the device (a note played on a
    // MIDI keyboard). Goes nowhere while closed.
    void SendLive(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept;
    // How long after its moment a message sent with SendShortAt is heard; zero where the
    // device sends at once (and while closed).
    std::chrono::nanoseconds HeardDelay() const noexcept;
    // False while the open device takes messages but cannot be heard (its audio has stopped:
    // a suspended sink, a sound server that stopped); true while closed.
    bool Sounding() const noexcept;
    // Drops what waits on the device to be sent, so that none of it sounds (on the built-in
    // synthesizer, what it already sounds ends too).
    void Reset() noexcept;
    // Drops the sound the device holds made and not yet heard (the built-in synthesizer's
    // stream on a sound server), ending no note: what send sends at moments from HeardDelay
    // ago on is heard at once.
    void CatchUp(const std::function<void()>& send);
    // Ends every sound on every channel, after what waits to be sent; programs and
    // controllers other than the sustain pedal stay.
    void Silence() noexcept;
    // The bytes are copied; the caller may reuse them when this returns.
    void SendLong(const std::uint8_t* data, std::uint16_t length);

    bool Closed() const { return closed; }
    // System-exclusive messages handed to the driver and not yet reported done.
    std::size_t MessagesInDriver() const { return pendingHeaders.size(); }

private:
    void NoticeWndProc(const platform::TWindowMessage& message);
    static void Check(std::uint32_t result);

    struct TDriverMemoryRelease {
        void operator()(TMidiCallbackBlock* block) const { FreeDriverMemory(block->Memory); }
    };

    std::unique_ptr<platform::THiddenWindow> NoticeWindow;
    int deviceId = 0;
    devices::HMIDIOUT DeviceHandle = nullptr;
    bool closed = true;
    std::unique_ptr<TMidiCallbackBlock, TDriverMemoryRelease> CallbackBlock;
    std::string productName;
    std::mutex liveLock;                          // guards liveHandle
    devices::HMIDIOUT liveHandle = nullptr;       // the open device, for SendLive's threads
    std::string openFailure;
    bool openFoundNoAudio = false;
    TOnMidiOutput onMidiOutput;
    // System-exclusive messages the driver holds, by their header (owned until done).
    std::map<const devices::TMidiHdr*, std::unique_ptr<TMyMidiHdr>> pendingHeaders;
};
