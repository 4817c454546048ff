#pragma once

// The system's MIDI output devices: device 0 is the built-in synthesizer, -1 the default
// device (which leads to device 0), 1 to n the system's MIDI ports. Called from the GUI
// thread; a device's callback may run on any thread.

#include <cstddef>
#include <cstdint>
#include <string>

namespace devices {

struct TMidiOutHandle;
struct TSoundEffects;
using HMIDIOUT = TMidiOutHandle*;

// Result codes; a result is judged by its low 16 bits, 0 being success.
constexpr std::uint32_t MMSYSERR_NOERROR = 0;
constexpr std::uint32_t MMSYSERR_ERROR = 1;
constexpr std::uint32_t MMSYSERR_BADDEVICEID = 2;
constexpr std::uint32_t MMSYSERR_ALLOCATED = 4;
constexpr std::uint32_t MMSYSERR_INVALHANDLE = 5;
constexpr std::uint32_t MMSYSERR_NOMEM = 7;
constexpr std::uint32_t MMSYSERR_NOTSUPPORTED = 8;
constexpr std::uint32_t MMSYSERR_BADERRNUM = 9;
constexpr std::uint32_t MMSYSERR_INVALPARAM = 11;
constexpr std::uint32_t MIDIERR_UNPREPARED = 64;
constexpr std::uint32_t MIDIERR_NODEVICE = 68;
constexpr std::uint32_t MIDIERR_NOSOUNDFONT = 200;
constexpr std::uint32_t MIDIERR_NOAUDIO = 201;
constexpr std::uint32_t MIDIERR_STILLLOADING = 202;
constexpr std::uint32_t MIDIERR_BADSOUNDFONT = 203;

// Reports of an open device to its callback.
constexpr std::uint32_t MOM_OPEN = 967;
constexpr std::uint32_t MOM_CLOSE = 968;
constexpr std::uint32_t MOM_DONE = 969; // param1: the finished TMidiHdr

constexpr int MIDI_MAPPER = -1;

struct TMidiOutCaps {
    // Product name, NUL-terminated. Room for the system's whole port names: cut short, two
    // ports of one interface would look alike.
    char szPname[256] = {};
};

// One system-exclusive message handed to a device. The data stays the caller's and must
// stay at its address until the device reports it done.
struct TMidiHdr {
    std::uint8_t* lpData = nullptr;
    std::uint32_t dwBufferLength = 0;
    std::uint32_t dwBytesRecorded = 0;
    std::uintptr_t dwUser = 0; // the caller's word
    std::uint32_t dwFlags = 0; // MHDR_*
};
constexpr std::uint32_t MHDR_DONE = 1;
constexpr std::uint32_t MHDR_PREPARED = 2;

// Called with the handle, the report, the instance word given to midiOutOpen and two parameters.
using TMidiOutCallback = void (*)(HMIDIOUT device, std::uint32_t message, std::uintptr_t instance,
    std::uintptr_t param1, std::uintptr_t param2);

std::uint32_t midiOutGetNumDevs();
std::uint32_t midiOutGetDevCaps(int deviceId, TMidiOutCaps& caps);
std::uint32_t midiOutOpen(HMIDIOUT& device, int deviceId, TMidiOutCallback callback, std::uintptr_t instance);
std::uint32_t midiOutClose(HMIDIOUT device);
// MMSYSERR_NOERROR once the open device sounds, MIDIERR_STILLLOADING before, or why it cannot.
std::uint32_t midiOutGetState(HMIDIOUT device) noexcept;
// The message as MIDI allows it: data bytes of seven bits, as the players of files do with
// a byte above 127 where a data byte stands; nothing beyond the second data byte.
constexpr std::uint32_t ValidShortMessage(std::uint32_t message) noexcept
{
    return message & 0x7F7FFF;
}

// Status in bits 0-7, first data byte in bits 8-15, second in bits 16-23; every device is
// sent the message as ValidShortMessage makes it (the three calls alike). Allocates nothing.
std::uint32_t midiOutShortMsg(HMIDIOUT device, std::uint32_t message) noexcept;
// The same, to sound at a moment on the steady clock (ns) where the device can wait for it.
std::uint32_t midiOutShortMsgAt(HMIDIOUT device, std::uint32_t message, std::int64_t dueNs) noexcept;
// How long after its moment a message sent with one is heard, in ns (0 where it is sent at once).
std::int64_t midiOutGetHeardDelay(HMIDIOUT device) noexcept;
// False while the open device cannot be heard, whatever it is sent (its audio has stopped).
bool midiOutSounding(HMIDIOUT device) noexcept;
// Drops the messages that wait on the device to be sent.
std::uint32_t midiOutReset(HMIDIOUT device) noexcept;
// Drops the sound the device holds made and not yet heard, ending no note, so that what it
// was sent since midiOutHoldBack is heard at once.
std::uint32_t midiOutHoldBack(HMIDIOUT device) noexcept;
std::uint32_t midiOutCatchUp(HMIDIOUT device) noexcept;
// From any thread, while the device stays open: the message sounds ahead of whatever
// waits on the device (a note played on a MIDI keyboard).
std::uint32_t midiOutShortMsgLive(HMIDIOUT device, std::uint32_t message) noexcept;
std::uint32_t midiOutPrepareHeader(HMIDIOUT device, TMidiHdr* header, std::size_t headerSize);
// Sends the bytes; the device reports MOM_DONE to its callback when they are out.
std::uint32_t midiOutLongMsg(HMIDIOUT device, TMidiHdr* header, std::size_t headerSize);
std::uint32_t midiOutUnprepareHeader(HMIDIOUT device, TMidiHdr* header, std::size_t headerSize);
// Low 16 bits the left channel, high 16 bits the right; by device number, open or not.
std::uint32_t midiOutGetVolume(int deviceId, std::uint32_t& volume);
std::uint32_t midiOutSetVolume(int deviceId, std::uint32_t volume);
// The built-in synthesizer's own (device 0); other devices give MMSYSERR_NOTSUPPORTED.
// Starts loading the SoundFont on a thread of its own while the one before plays on; once
// loaded, it takes over both synthesizers (the song's and the live one), every channel as
// it is then, while the notes that sound end on the one before. MIDIERR_STILLLOADING where
// the last one asked for still loads. Before the first opening it is the one that loads.
std::uint32_t midiOutLoadSoundFont(int deviceId, const std::string& path);
// MMSYSERR_NOERROR once the SoundFont asked for last plays, MIDIERR_STILLLOADING while it
// loads, MIDIERR_BADSOUNDFONT where it could not be loaded (the code's text says why) and
// the one before plays on.
std::uint32_t midiOutGetSoundFontState(int deviceId);
// Reverb and chorus, from now on and for every load after.
std::uint32_t midiOutSetEffects(int deviceId, const TSoundEffects& effects);
// Copies the text of a result code, NUL-terminated; MMSYSERR_BADERRNUM for an unknown code.
std::uint32_t midiOutGetErrorText(std::uint32_t code, char* text, std::size_t size);

} // namespace devices
