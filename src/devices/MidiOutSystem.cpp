/*
 * Routes flat MIDI device numbers and open handles to the drivers listed in a table. Calls by
 * number go through FindDevice, which yields a driver and that driver's own index. midiOutOpen
 * does this once and keeps the resulting port in a handle, which later calls on the open device
 * use directly. The driver list is built on first use and shared, without a lock, by the functions
 * that need it. A system-exclusive buffer must be prepared before it is sent. Failures come back
 * as result codes, which midiOutGetErrorText turns into text.
 */
#include "devices/MidiOutSystem.h"

#include "devices/FluidSynthDriver.h"
#include "devices/MidiOutDriver.h"
#include "devices/RtMidiDriver.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace devices {

// One open device, made by midiOutOpen and freed by midiOutClose. Port does the sending; Callback
// and Instance are kept only for Notify.
struct TMidiOutHandle {
    std::unique_ptr<TMidiOutPort> Port;
    TMidiOutCallback Callback;
    std::uintptr_t Instance;
};

namespace {

constexpr const char* MapperName = "Korvanel Default MIDI Output";

// The list fills from MidiOutDriverTable whenever it is found empty, so both the first use and the
// first use after ResetMidiOutDrivers create the drivers. Table order decides the device numbers.
std::vector<std::unique_ptr<TMidiOutDriver>>& Drivers()
{
    static std::vector<std::unique_ptr<TMidiOutDriver>> drivers;
    if (drivers.empty())
        for (const TMidiOutDriverEntry& entry : MidiOutDriverTable())
            drivers.push_back(entry.Create());
    return drivers;
}

// The driver and its own index for a device number; the default device is device 0.
bool FindDevice(int deviceId, TMidiOutDriver*& driver, int& index)
{
    if (deviceId == MIDI_MAPPER)
        deviceId = 0;
    // Another negative number would pass the deviceId < count test below and reach a driver as a
    // negative index.
    if (deviceId < 0)
        return false;
    for (const auto& candidate : Drivers()) {
        const int count = candidate->DeviceCount();
        if (deviceId < count) {
            driver = candidate.get();
            index = deviceId;
            return true;
        }
        // Each driver passed over takes its count off the number. With counts 1 and 3, device 2
        // fails 2 < 1, becomes 1 and is index 1 of the second driver; device 4 becomes 3, fails 3
        // < 3 and is not found.
        deviceId -= count;
    }
    return false;
}

// What is wrong with a call on a system-exclusive header, or MMSYSERR_NOERROR.
std::uint32_t HeaderFault(HMIDIOUT device, const TMidiHdr* header, std::size_t headerSize)
{
    if (!device)
        return MMSYSERR_INVALHANDLE;
    // A larger size is accepted; a smaller one means the caller's structure lacks fields used
    // here.
    if (!header || headerSize < sizeof(TMidiHdr))
        return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

// Runs the callback on the calling thread, before the midiOut function that reports returns.
// Without a callback the report is dropped.
void Notify(HMIDIOUT device, std::uint32_t message, std::uintptr_t param1 = 0)
{
    if (device->Callback)
        device->Callback(device, message, device->Instance, param1, 0);
}

// The keys also define which codes are known: midiOutGetErrorText rejects a code missing here even
// if a driver has a text for it.
const std::map<std::uint32_t, const char*> ErrorTexts {
    {MMSYSERR_NOERROR, "The MIDI operation succeeded."},
    {MMSYSERR_ERROR, "The MIDI driver failed for an unknown reason."},
    {MMSYSERR_BADDEVICEID, "There is no MIDI output device with this number."},
    {MMSYSERR_ALLOCATED, "The MIDI output device is in use by another program."},
    {MMSYSERR_INVALHANDLE, "The MIDI output device is not open."},
    {MMSYSERR_NOMEM, "There is not enough memory for the MIDI driver."},
    {MMSYSERR_NOTSUPPORTED, "This function is not supported by the MIDI output device."},
    {MMSYSERR_BADERRNUM, "The MIDI error number is unknown."},
    {MMSYSERR_INVALPARAM, "A MIDI message or buffer is empty or invalid."},
    {MIDIERR_UNPREPARED, "The system-exclusive buffer has not been prepared."},
    {MIDIERR_NODEVICE, "The MIDI port has disappeared from the system."},
    {MIDIERR_NOSOUNDFONT, "No General MIDI SoundFont was found for the built-in synthesizer."},
    {MIDIERR_NOAUDIO, "The built-in synthesizer found no sound server or audio device to play on."},
    {MIDIERR_STILLLOADING, "The built-in synthesizer is still loading its SoundFont."},
    {MIDIERR_BADSOUNDFONT, "The SoundFont of the built-in synthesizer could not be loaded."},
};

} // namespace

// The table is returned by reference, but a change to it reaches the device list only when
// Drivers() next builds from it, after ResetMidiOutDrivers if drivers already exist.
std::vector<TMidiOutDriverEntry>& MidiOutDriverTable()
{
    static std::vector<TMidiOutDriverEntry> table {
        {"Built-in synthesizer", CreateFluidSynthDriver},
        {"System MIDI ports", CreateRtMidiDriver},
    };
    return table;
}

void ResetMidiOutDrivers()
{
    Drivers().clear();
}

std::uint32_t midiOutGetNumDevs()
{
    std::uint32_t count = 0;
    for (const auto& driver : Drivers())
        count += static_cast<std::uint32_t>(driver->DeviceCount());
    return count;
}

std::uint32_t midiOutGetDevCaps(int deviceId, TMidiOutCaps& caps)
{
    TMidiOutDriver* driver = nullptr;
    int index = 0;
    if (!FindDevice(deviceId, driver, index))
        return MMSYSERR_BADDEVICEID;
    // The default device goes by its own name, yet FindDevice must still have found device 0
    // behind it.
    const std::string name = deviceId == MIDI_MAPPER ? MapperName : driver->DeviceName(index);
    // One byte is kept for the terminator: a name of 300 bytes is cut to 255, with the NUL at
    // index 255.
    const std::size_t length = std::min(name.size(), sizeof caps.szPname - 1);
    std::memcpy(caps.szPname, name.data(), length);
    caps.szPname[length] = '\0';
    return MMSYSERR_NOERROR;
}

std::uint32_t midiOutOpen(HMIDIOUT& device, int deviceId, TMidiOutCallback callback, std::uintptr_t instance)
{
    // Cleared first, so that a failed open leaves the caller a null handle, which the other calls
    // check for.
    device = nullptr;
    TMidiOutDriver* driver = nullptr;
    int index = 0;
    if (!FindDevice(deviceId, driver, index))
        return MMSYSERR_BADDEVICEID;
    // The unique_ptr frees the handle if the driver fails to open the port.
    auto handle = std::make_unique<TMidiOutHandle>(TMidiOutHandle {nullptr, callback, instance});
    if (const std::uint32_t result = driver->Open(index, handle->Port); result != MMSYSERR_NOERROR)
        return result;
    device = handle.release(); // owned by the caller until midiOutClose
    // Sent after device is set, so a callback that reads the caller's variable already finds the
    // handle there.
    Notify(device, MOM_OPEN);
    return MMSYSERR_NOERROR;
}

std::uint32_t midiOutClose(HMIDIOUT device)
{
    if (!device)
        return MMSYSERR_INVALHANDLE;
    // If the port refuses to close, the handle stays allocated and still belongs to the caller,
    // who may try again.
    if (const std::uint32_t result = device->Port->Close(); result != MMSYSERR_NOERROR)
        return result;
    // Frees the handle on return, after the callback has run. During MOM_CLOSE the pointer is
    // still valid but Port is already null, so the callback must not send through it.
    std::unique_ptr<TMidiOutHandle> handle(device);
    handle->Port.reset();
    Notify(device, MOM_CLOSE);
    return MMSYSERR_NOERROR;
}

std::uint32_t midiOutGetState(HMIDIOUT device) noexcept
{
    if (!device)
        return MMSYSERR_INVALHANDLE;
    return device->Port->State();
}

std::uint32_t midiOutShortMsg(HMIDIOUT device, std::uint32_t message) noexcept
{
    if (!device)
        return MMSYSERR_INVALHANDLE;
    // Masking clears the top bit of both data bytes and the unused high byte: 0x00FF3C90 goes out
    // as 0x007F3C90.
    device->Port->SendShort(ValidShortMessage(message));
    return MMSYSERR_NOERROR;
}

std::uint32_t midiOutShortMsgAt(HMIDIOUT device, std::uint32_t message, std::int64_t dueNs) noexcept
{
    if (!device)
        return MMSYSERR_INVALHANDLE;
    device->Port->SendShortAt(ValidShortMessage(message), dueNs);
    return MMSYSERR_NOERROR;
}

std::uint32_t midiOutShortMsgLive(HMIDIOUT device, std::uint32_t message) noexcept
{
    if (!device)
        return MMSYSERR_INVALHANDLE;
    device->Port->SendLive(ValidShortMessage(message));
    return MMSYSERR_NOERROR;
}

std::int64_t midiOutGetHeardDelay(HMIDIOUT device) noexcept
{
    return device ? device->Port->HeardDelayNs() : 0;
}

bool midiOutSounding(HMIDIOUT device) noexcept
{
    // A null handle counts as sounding, since false is kept for an open device that has fallen
    // silent.
    return !device || device->Port->Sounding();
}

std::uint32_t midiOutReset(HMIDIOUT device) noexcept
{
    if (!device)
        return MMSYSERR_INVALHANDLE;
    device->Port->Reset();
    return MMSYSERR_NOERROR;
}

std::uint32_t midiOutHoldBack(HMIDIOUT device) noexcept
{
    if (!device)
        return MMSYSERR_INVALHANDLE;
    device->Port->HoldBack();
    return MMSYSERR_NOERROR;
}

std::uint32_t midiOutCatchUp(HMIDIOUT device) noexcept
{
    if (!device)
        return MMSYSERR_INVALHANDLE;
    device->Port->CatchUp();
    return MMSYSERR_NOERROR;
}

std::uint32_t midiOutPrepareHeader(HMIDIOUT device, TMidiHdr* header, std::size_t headerSize)
{
    if (const std::uint32_t fault = HeaderFault(device, header, headerSize); fault != MMSYSERR_NOERROR)
        return fault;
    if (!header->lpData || header->dwBufferLength == 0)
        return MMSYSERR_INVALPARAM;
    // Clearing MHDR_DONE lets a used header start again: flags 1 (done) become 2 (prepared).
    header->dwFlags = (header->dwFlags | MHDR_PREPARED) & ~MHDR_DONE;
    return MMSYSERR_NOERROR;
}

std::uint32_t midiOutLongMsg(HMIDIOUT device, TMidiHdr* header, std::size_t headerSize)
{
    if (const std::uint32_t fault = HeaderFault(device, header, headerSize); fault != MMSYSERR_NOERROR)
        return fault;
    if (!(header->dwFlags & MHDR_PREPARED))
        return MIDIERR_UNPREPARED;
    // A failed send returns before the done flag is set and MOM_DONE is reported, so the caller
    // learns of it only from the result.
    if (const std::uint32_t result = device->Port->SendLong(header->lpData, header->dwBufferLength);
        result != MMSYSERR_NOERROR)
        return result;
    // The bytes are out when SendLong returns; the callback hears of it at once.
    header->dwFlags |= MHDR_DONE;
    Notify(device, MOM_DONE, reinterpret_cast<std::uintptr_t>(header));
    return MMSYSERR_NOERROR;
}

std::uint32_t midiOutUnprepareHeader(HMIDIOUT device, TMidiHdr* header, std::size_t headerSize)
{
    if (const std::uint32_t fault = HeaderFault(device, header, headerSize); fault != MMSYSERR_NOERROR)
        return fault;
    // MHDR_DONE is left as it was: flags 3 after a send become 1.
    header->dwFlags &= ~MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}


namespace {

// Lets the calls by device number share one lookup; call runs only when a driver was found, and
// its result is passed on.
template <typename Call>
std::uint32_t ForDevice(int deviceId, Call call)
{
    TMidiOutDriver* driver = nullptr;
    int index = 0;
    if (!FindDevice(deviceId, driver, index))
        return MMSYSERR_BADDEVICEID;
    return call(*driver, index);
}

} // namespace

std::uint32_t midiOutLoadSoundFont(int deviceId, const std::string& path)
{
    return ForDevice(deviceId, [&](TMidiOutDriver& driver, int index) { return driver.LoadSoundFont(index, path); });
}

std::uint32_t midiOutGetSoundFontState(int deviceId)
{
    return ForDevice(deviceId, [](TMidiOutDriver& driver, int index) { return driver.SoundFontState(index); });
}

std::uint32_t midiOutSetEffects(int deviceId, const TSoundEffects& effects)
{
    return ForDevice(deviceId, [&](TMidiOutDriver& driver, int index) { return driver.SetEffects(index, effects); });
}

std::uint32_t midiOutGetVolume(int deviceId, std::uint32_t& volume)
{
    return ForDevice(deviceId, [&](TMidiOutDriver& driver, int index) { return driver.GetVolume(index, volume); });
}

std::uint32_t midiOutSetVolume(int deviceId, std::uint32_t volume)
{
    return ForDevice(deviceId, [&](TMidiOutDriver& driver, int index) { return driver.SetVolume(index, volume); });
}

std::uint32_t midiOutGetErrorText(std::uint32_t code, char* text, std::size_t size)
{
    const auto found = ErrorTexts.find(code);
    if (found == ErrorTexts.end())
        return MMSYSERR_BADERRNUM;
    if (!text || size == 0)
        return MMSYSERR_INVALPARAM;
    std::string message = found->second;
    // A driver's own text replaces the general one; where several drivers have one, the last in
    // the list wins.
    for (const auto& driver : Drivers())
        if (std::string own = driver->ErrorText(code); !own.empty())
            message = std::move(own);
    // With size 1 the length is 0 and only the terminator is written.
    const std::size_t length = std::min(message.size(), size - 1);
    std::memcpy(text, message.data(), length);
    text[length] = '\0';
    return MMSYSERR_NOERROR;
}

} // namespace devices
