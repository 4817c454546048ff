/*
 * Allocates zeroed driver memory, builds system-exclusive buffers from it, and formats error and
 * play-time texts. A handle is the block's address as an integer, so freeing is a plain cast back.
 * MidiDriverCallback passes finished buffers on to the window named in its instance block.
 */
#include "output/MidiCommon.h"

#include "platform/HiddenWindow.h"

#include <cstdlib>
#include <new>

void* AllocDriverMemory(std::size_t size, TMemoryHandle& handle)
{
    // Zero bytes are rounded up to one, so a null result can only mean that memory ran out.
    void* block = std::calloc(size == 0 ? 1 : size, 1);
    handle = reinterpret_cast<TMemoryHandle>(block);
    return block;
}

void FreeDriverMemory(TMemoryHandle handle)
{
    std::free(reinterpret_cast<void*>(handle));
}

TMyMidiHdr::TMyMidiHdr(std::uint16_t length)
{
    if (length == 0)
        return;
    HeaderBlock = static_cast<devices::TMidiHdr*>(AllocDriverMemory(sizeof(devices::TMidiHdr), HeaderMemory));
    DataBlock = static_cast<std::uint8_t*>(AllocDriverMemory(length, DataMemory));
    // The destructor does not run when a constructor throws, so both handles are freed here; a
    // failed one is 0, which free ignores.
    if (!HeaderBlock || !DataBlock) {
        FreeDriverMemory(HeaderMemory);
        FreeDriverMemory(DataMemory);
        throw std::bad_alloc();
    }
    HeaderBlock->lpData = DataBlock;
    HeaderBlock->dwBufferLength = length;
}

TMyMidiHdr::~TMyMidiHdr()
{
    FreeDriverMemory(HeaderMemory);
    FreeDriverMemory(DataMemory);
}

std::string DriverErrorText(std::uint32_t code)
{
    char text[512];
    if (devices::midiOutGetErrorText(code, text, sizeof text) != devices::MMSYSERR_NOERROR)
        return "Specified error number is out of range";
    return text;
}

std::string PadWithZeros(int value, int width)
{
    std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
    return text;
}

std::string PlayTimeText(int milliseconds)
{
    // Only times of zero or more are shown; a negative one keeps its sign.
    const long long ms = std::llabs(static_cast<long long>(milliseconds));
    // Cut, not rounded: 3459 ms leaves 459, which gives 45.
    const auto hundredths = static_cast<int>(ms % 1000 / 10);
    const long long s = ms / 1000;
    const long long m = s / 60;
    return std::string(milliseconds < 0 ? "-" : "") + std::to_string(m / 60) + ":"
        + PadWithZeros(static_cast<int>(m % 60), 2) + ":" + PadWithZeros(static_cast<int>(s % 60), 2) + "."
        + PadWithZeros(hundredths, 2);
}

void MidiDriverCallback(devices::HMIDIOUT, std::uint32_t message, std::uintptr_t instance, std::uintptr_t param1,
    std::uintptr_t)
{
    if (message != devices::MOM_DONE)
        return;
    // The instance word is the address of the callback block, which must outlive the open device.
    const auto* block = reinterpret_cast<const TMidiCallbackBlock*>(instance);
    platform::PostMessage(block->NoticeWindow, devices::MOM_DONE, 0, param1);
}
