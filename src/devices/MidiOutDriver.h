#pragma once

// The back ends behind the MIDI output functions: each driver offers a family of devices
// and is found through one table, in the order its devices are numbered.

#include "devices/MidiOutSystem.h"
#include "devices/Synthesizer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace devices {

// An open device.
class TMidiOutPort {
public:
    virtual ~TMidiOutPort() = default;
    // The hot path: no allocation, no exception.
    virtual void SendShort(std::uint32_t message) noexcept = 0;
    // Sends the message to sound at a moment on the steady clock (ns); a device that
    // cannot wait sends it at once.
    virtual void SendShortAt(std::uint32_t message, std::int64_t) noexcept { SendShort(message); }
    // From any thread: the message sounds ahead of whatever waits to be sent. A device
    // that keeps no queue sends it as it would any other.
    virtual void SendLive(std::uint32_t message) noexcept { SendShort(message); }
    // Drops what waits to be sent; a device that holds sound already made (a stream's
    // buffer) also ends what sounds, so that none of it is heard.
    virtual void Reset() noexcept {}
    // Drops the sound the device holds made and not yet heard (a stream's buffer), ending
    // no note, so that what it was sent since HoldBack is heard at once. A device that holds
    // none does nothing, for both.
    virtual void HoldBack() noexcept {}
    virtual void CatchUp() noexcept {}
    // How long after its moment a message sent with one is heard (ns): 0 for a device that
    // sends at once.
    virtual std::int64_t HeardDelayNs() const noexcept { return 0; }
    // False while the device takes messages but nothing it is sent can be heard (its audio
    // has stopped: a suspended sink, a server that stopped).
    virtual bool Sounding() const noexcept { return true; }
    // Sends a whole system-exclusive message; gives a result code.
    virtual std::uint32_t SendLong(const std::uint8_t* data, std::size_t size) = 0;
    // Gives a result code; a device that refuses stays open.
    virtual std::uint32_t Close() noexcept { return 0; }
    // MMSYSERR_NOERROR when it sounds, MIDIERR_STILLLOADING while it gets ready, or why it
    // never will.
    virtual std::uint32_t State() const noexcept { return 0; }
};

class TMidiOutDriver {
public:
    virtual ~TMidiOutDriver() = default;
    virtual int DeviceCount() = 0;
    virtual std::string DeviceName(int index) = 0;
    // Gives a result code; on success port holds the open device.
    virtual std::uint32_t Open(int index, std::unique_ptr<TMidiOutPort>& port) = 0;
    virtual std::uint32_t GetVolume(int index, std::uint32_t& volume) = 0;
    virtual std::uint32_t SetVolume(int index, std::uint32_t volume) = 0;
    // A text of its own for a result code it gave, naming what failed; "" for the shared one.
    virtual std::string ErrorText(std::uint32_t) { return {}; }
    // A synthesizer's own: another SoundFont, reverb and chorus. Gives a result code.
    virtual std::uint32_t LoadSoundFont(int, const std::string&) { return MMSYSERR_NOTSUPPORTED; }
    virtual std::uint32_t SoundFontState(int) { return MMSYSERR_NOTSUPPORTED; }
    virtual std::uint32_t SetEffects(int, const TSoundEffects&) { return MMSYSERR_NOTSUPPORTED; }
};

struct TMidiOutDriverEntry {
    const char* Name;
    std::function<std::unique_ptr<TMidiOutDriver>()> Create;
};

// The drivers in device order; a test may put its own in their place before the first call.
std::vector<TMidiOutDriverEntry>& MidiOutDriverTable();
// Drops the drivers made from the table, so that the next call makes them afresh.
void ResetMidiOutDrivers();

} // namespace devices
