#pragma once

// What the MIDI output device and the main window share: the message record, the
// system-exclusive buffer pair, driver memory, driver error texts and the play-time text.

#include "devices/MidiOutSystem.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class THiddenWindow;
}

// One MIDI message to send: a short message of three bytes, or, when SysexData is set,
// a system-exclusive message of SysexSize bytes.
struct TMyMidiEvent {
    std::uint8_t StatusByte = 0;
    std::uint8_t DataByte1 = 0;
    std::uint8_t DataByte2 = 0;
    std::uint32_t Stamp = 0; // carried along; the output device never reads it
    std::uint16_t SysexSize = 0;
    std::unique_ptr<std::uint8_t[]> SysexData;
};

// Memory handed to a MIDI driver: zero-filled, at one address until freed. The handle
// is what FreeDriverMemory takes; nullptr means no memory could be had.
using TMemoryHandle = std::uintptr_t;
void* AllocDriverMemory(std::size_t size, TMemoryHandle& handle);
void FreeDriverMemory(TMemoryHandle handle);

// One system-exclusive message in the form the driver takes: a header block and a data
// block of driver memory, both released with the object.
class TMyMidiHdr {
public:
    // Length 0 holds no blocks. Throws std::bad_alloc when a block cannot be had.
    explicit TMyMidiHdr(std::uint16_t length);
    ~TMyMidiHdr();
    TMyMidiHdr(const TMyMidiHdr&) = delete;
    TMyMidiHdr& operator=(const TMyMidiHdr&) = delete;

    TMemoryHandle HeaderMemory = 0;
    devices::TMidiHdr* HeaderBlock = nullptr;
    TMemoryHandle DataMemory = 0;
    std::uint8_t* DataBlock = nullptr;
};

// Instance data given to the driver with MidiDriverCallback: four words.
struct TMidiCallbackBlock {
    TMemoryHandle Memory;                 // this block's own handle
    std::uintptr_t Reserved1;
    platform::THiddenWindow* NoticeWindow; // receives the done notices (borrowed)
    std::uintptr_t Reserved2;
};

// The driver's text for a result code; "Specified error number is out of range" when it has none.
std::string DriverErrorText(std::uint32_t code);
// Value in decimal, zeros put in front up to width; never cut.
std::string PadWithZeros(int value, int width);
// Milliseconds as hours:minutes:seconds.hundredths, e.g. 3723456 as 1:02:03.45.
std::string PlayTimeText(int milliseconds);

// Registered with the driver when a device opens. Runs on the driver's thread: posts a
// finished system-exclusive buffer to the notice window and does nothing else.
void MidiDriverCallback(devices::HMIDIOUT device, std::uint32_t message, std::uintptr_t instance,
    std::uintptr_t param1, std::uintptr_t param2);
