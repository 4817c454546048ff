/*
 * Drives one MIDI output device: it is chosen while closed, opened with a callback block, then
 * sent messages through its handle. Short messages go straight to the driver. A system-exclusive
 * message is copied into a buffer kept in pendingHeaders; when the driver is done, its callback
 * posts the buffer's address to NoticeWindow, and NoticeWndProc unprepares and frees it on the GUI
 * thread. SendLive uses a separate handle under liveLock, so that closing cannot overtake a live
 * message on another thread.
 */
#include "output/MidiOut.h"

#include "devices/FluidSynthDriver.h"
#include "devices/Silence.h"
#include "platform/ChannelMessage.h"
#include "platform/ExceptionHandler.h"
#include "platform/HiddenWindow.h"
#include "platform/SteadyClock.h"

#include <cstring>

using namespace platform;
using namespace devices;

TMidiOutput::TMidiOutput()
    : NoticeWindow(std::make_unique<THiddenWindow>([this](const TWindowMessage& m) { NoticeWndProc(m); }))
{
}

TMidiOutput::~TMidiOutput()
{
    // A destructor cannot pass the error on; it goes to the central display instead.
    RunGuarded([this] {
        // Closing has to come before the members are destroyed, since the callback block and the
        // pending buffers are memory the driver has been given.
        if (!closed)
            CloseDevice();
    });
}

void TMidiOutput::Check(std::uint32_t result)
{
    // Only the low 16 bits decide between success and failure, but the text is looked up with the
    // whole code.
    if ((result & 0xFFFF) != MMSYSERR_NOERROR)
        throw EMidiOutputError(DriverErrorText(result));
}

void TMidiOutput::SetDeviceID(int value)
{
    if (!closed)
        throw EMidiOutputError("Change to DeviceID while device was open");
    // With two devices, 0 and 1 pass and 2 is refused. Negative numbers skip this test, because
    // the default device is -1; the capability query below judges them.
    if (value >= 0 && static_cast<std::uint32_t>(value) >= midiOutGetNumDevs())
        throw EMidiOutputError("Invalid device ID");
    TMidiOutCaps caps;
    Check(midiOutGetDevCaps(value, caps)); // a refused choice changes nothing
    deviceId = value;
    productName = caps.szPname;
}

void TMidiOutput::SetProductName(const std::string& name)
{
    if (!closed)
        throw EMidiOutputError("Change to ProductName while device was open");
    // Kept signed for the loop below: compared with an unsigned count, a starting id of -1 would
    // turn into a huge number and the loop would never run.
    const int count = static_cast<int>(midiOutGetNumDevs());
    // The default device comes first, so a name it shares with a device selects it.
    for (int id = MIDI_MAPPER; id < count; ++id) {
        TMidiOutCaps caps;
        // A device that refuses the query ends the whole search with its error, even if a later
        // one would have matched.
        Check(midiOutGetDevCaps(id, caps));
        if (name == caps.szPname) {
            SetDeviceID(id);
            return;
        }
    }
    throw EMidiOutputError("MIDI output Device " + name + " not installed");
}

std::vector<std::string> TMidiOutput::DeviceNames()
{
    std::vector<std::string> names;
    const std::uint32_t count = midiOutGetNumDevs();
    for (std::uint32_t id = 0; id < count; ++id) {
        TMidiOutCaps caps;
        // A device that does not answer gets an empty name instead of being left out, so that each
        // index stays equal to its device number.
        names.emplace_back(midiOutGetDevCaps(static_cast<int>(id), caps) == MMSYSERR_NOERROR ? caps.szPname : "");
    }
    return names;
}

std::string TMidiOutput::SynthSoundFont()
{
    return devices::SoundFontFile();
}

float TMidiOutput::SynthFullVolumeGain()
{
    return devices::SynthFullVolumeGain;
}

void TMidiOutput::LoadSynthSoundFont(const std::string& path)
{
    Check(midiOutLoadSoundFont(0, path));
}

bool TMidiOutput::SynthSoundFontLoaded()
{
    const std::uint32_t state = midiOutGetSoundFontState(0);
    if (state == MIDIERR_STILLLOADING)
        return false;
    Check(state);
    return true;
}

devices::TSoundEffects TMidiOutput::SynthEffects()
{
    return devices::SoundEffects();
}

// A device 0 that is no synthesizer of ours (a test's) has no effects to change.
void TMidiOutput::SetSynthEffects(const devices::TSoundEffects& effects)
{
    devices::SetSoundEffects(effects);
    midiOutSetEffects(0, effects);
}

bool TMidiOutput::OpenDevice()
{
    if (!closed)
        return true;
    openFailure.clear();
    openFoundNoAudio = false;
    try {
        // The block survives CloseDevice and is used again at the next opening; only a failed
        // opening releases it.
        if (!CallbackBlock) {
            TMemoryHandle memory = 0;
            auto* block = static_cast<TMidiCallbackBlock*>(AllocDriverMemory(sizeof(TMidiCallbackBlock), memory));
            if (!block) {
                openFailure = DriverErrorText(MMSYSERR_NOMEM);
                return false;
            }
            // Set before CallbackBlock takes ownership, because its deleter frees the block
            // through this field.
            block->Memory = memory;
            CallbackBlock.reset(block);
        }
        CallbackBlock->NoticeWindow = NoticeWindow.get();
        const std::uint32_t result = midiOutOpen(DeviceHandle, deviceId, MidiDriverCallback,
            reinterpret_cast<std::uintptr_t>(CallbackBlock.get()));
        if (result == MMSYSERR_NOERROR) {
            closed = false;
            // Live senders get the handle only once the opening has succeeded; until then they see
            // null.
            const std::lock_guard lock(liveLock);
            liveHandle = DeviceHandle;
            return true;
        }
        openFailure = DriverErrorText(result);
        openFoundNoAudio = result == MIDIERR_NOAUDIO;
    } catch (const std::exception& error) { // opening reports by its result alone
        openFailure = error.what();
    } catch (...) {
        openFailure = "Unknown error";
    }
    // The send methods do not test closed, so a failed opening must leave them a null handle and
    // not whatever the driver may have stored.
    DeviceHandle = nullptr;
    CallbackBlock.reset();
    return false;
}

bool TMidiOutput::CloseDevice()
{
    bool wasOpen = false;
    if (!closed) {
        {
            const std::lock_guard lock(liveLock); // no live message is under way past here
            liveHandle = nullptr;
        }
        // When the driver refuses, Check throws before the lines below, so closed stays false and
        // DeviceHandle stays valid for another try.
        if (const std::uint32_t result = midiOutClose(DeviceHandle); result != MMSYSERR_NOERROR) {
            const std::lock_guard lock(liveLock);
            liveHandle = DeviceHandle; // a refusal leaves the device open
            Check(result);
        }
        wasOpen = true;
    }
    DeviceHandle = nullptr;
    closed = true;
    return wasOpen;
}

bool TMidiOutput::Ready() const
{
    if (closed)
        return true;
    const std::uint32_t state = midiOutGetState(DeviceHandle);
    if (state == MIDIERR_STILLLOADING)
        return false;
    Check(state);
    return true;
}

void TMidiOutput::SendShort(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept
{
    // Packed with the status lowest: status 0x90 with data 60 and 100 becomes 0x643C90. The
    // driver's result is dropped, so a refusal goes unnoticed by the caller.
    midiOutShortMsg(DeviceHandle, PackShortMessage(status, data1, data2));
}

void TMidiOutput::SendShortAt(std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
    std::chrono::steady_clock::time_point moment) noexcept
{
    const std::int64_t dueNs = platform::SteadyNs(moment);
    midiOutShortMsgAt(DeviceHandle, PackShortMessage(status, data1, data2),
        dueNs == 0 ? 1 : dueNs); // 0 means at once
}

void TMidiOutput::SendLive(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept
{
    // Held across the driver call, not just while the handle is read, so CloseDevice waits until
    // the message is through.
    const std::lock_guard lock(liveLock);
    midiOutShortMsgLive(liveHandle, PackShortMessage(status, data1, data2));
}

std::chrono::nanoseconds TMidiOutput::HeardDelay() const noexcept
{
    return std::chrono::nanoseconds(midiOutGetHeardDelay(DeviceHandle));
}

bool TMidiOutput::Sounding() const noexcept
{
    return midiOutSounding(DeviceHandle);
}

void TMidiOutput::Reset() noexcept
{
    midiOutReset(DeviceHandle);
}

// Held back until the stream is emptied, what is sent meanwhile sounds first in it.
void TMidiOutput::CatchUp(const std::function<void()>& send)
{
    midiOutHoldBack(DeviceHandle);
    try {
        send();
    } catch (...) {
        // The stream must be released on this path too, or the device would stay held back after
        // send has failed.
        midiOutCatchUp(DeviceHandle);
        throw;
    }
    midiOutCatchUp(DeviceHandle);
}

void TMidiOutput::Silence() noexcept
{
    for (const std::uint32_t message : devices::SilenceMessages())
        midiOutShortMsg(DeviceHandle, message);
}

void TMidiOutput::SendLong(const std::uint8_t* data, std::uint16_t length)
{
    auto header = std::make_unique<TMyMidiHdr>(length);
    TMidiHdr* block = header->HeaderBlock; // none for an empty message: the driver refuses it
    if (block) {
        std::memcpy(header->DataBlock, data, length);
        block->dwUser = reinterpret_cast<std::uintptr_t>(header.get());
    }
    // Kept until the done notice; a refused message has no notice to wait for.
    pendingHeaders[block] = std::move(header);
    // The buffer is already in the map at this point: if storing it failed after the driver had
    // accepted it, the driver would be left with freed memory.
    try {
        Check(midiOutPrepareHeader(DeviceHandle, block, sizeof(TMidiHdr)));
        Check(midiOutLongMsg(DeviceHandle, block, sizeof(TMidiHdr)));
    } catch (...) {
        pendingHeaders.erase(block);
        throw;
    }
}

void TMidiOutput::SendEvent(const TMyMidiEvent& event)
{
    if (closed)
        throw EMidiOutputError("MIDI Output device not open");
    // The pointer decides, not the size: an event with data but SysexSize 0 still goes to
    // SendLong.
    if (!event.SysexData)
        SendShort(event.StatusByte, event.DataByte1, event.DataByte2);
    else
        SendLong(event.SysexData.get(), event.SysexSize);
}

void TMidiOutput::NoticeWndProc(const TWindowMessage& message)
{
    if (message.Number() != static_cast<int>(MOM_DONE))
        return;
    // The address serves only as a search key and is not read through, so a notice for an unknown
    // buffer is simply ignored.
    const auto* block = reinterpret_cast<TMidiHdr*>(message.LParam);
    const auto pending = pendingHeaders.find(block);
    if (pending == pendingHeaders.end())
        return; // not one of ours
    // Unprepared first, since erasing the entry frees the header and its data.
    midiOutUnprepareHeader(DeviceHandle, pending->second->HeaderBlock, sizeof(TMidiHdr));
    pendingHeaders.erase(pending);
    // Called after the erase, so MessagesInDriver no longer counts this message when the handler
    // looks or sends the next one.
    if (onMidiOutput)
        onMidiOutput(*this);
}

std::uint16_t TMidiOutput::MidiVolume() const
{
    std::uint32_t volume = 0;
    Check(midiOutGetVolume(deviceId, volume));
    return static_cast<std::uint16_t>(volume & 0xFFFF);
}

void TMidiOutput::SetMidiVolume(std::uint16_t value)
{
    // The same level goes into both halves of the word: 0x8000 becomes 0x80008000. The device is
    // addressed by number, so this class does not require it to be open.
    Check(midiOutSetVolume(deviceId, std::uint32_t {value} | std::uint32_t {value} << 16));
}
