#pragma once

// A MIDI output back end that records what reaches it, installed through the driver
// table in place of the real ones for as long as the guard lives.

#include "devices/MidiOutSystem.h"
#include "devices/MidiOutDriver.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct Recording {
    std::vector<std::string> DeviceNames {"Recorder"};
    // What the devices do when asked; MMSYSERR_NOERROR lets them.
    std::uint32_t OpenResult = devices::MMSYSERR_NOERROR;
    std::uint32_t CloseResult = devices::MMSYSERR_NOERROR;
    std::uint32_t State = devices::MMSYSERR_NOERROR; // MIDIERR_STILLLOADING: not sounding yet
    std::uint32_t Volume = 0xFFFFFFFF;
    std::int64_t HeardDelayNs = 0; // how long after its moment a timed message is heard
    std::atomic<bool> Sounding {true}; // false: its audio has stopped

    std::vector<std::uint32_t> Shorts;
    std::vector<std::chrono::steady_clock::time_point> ShortTimes;
    std::vector<std::vector<std::uint8_t>> Sysex;
    // What came through SendLive, from whichever thread; read it with LiveMessages.
    std::vector<std::uint32_t> Live;
    std::mutex LiveLock;
    std::vector<std::uint32_t> LiveMessages()
    {
        const std::lock_guard lock(LiveLock);
        return Live;
    }
    int Opens = 0;
    int Closes = 0;
};

class RecordingPort : public devices::TMidiOutPort {
public:
    explicit RecordingPort(Recording& into) : recording(into) {}
    void SendShort(std::uint32_t message) noexcept override
    {
        recording.Shorts.push_back(message);
        recording.ShortTimes.push_back(std::chrono::steady_clock::now());
    }
    void SendLive(std::uint32_t message) noexcept override
    {
        const std::lock_guard lock(recording.LiveLock);
        recording.Live.push_back(message);
    }
    std::uint32_t SendLong(const std::uint8_t* data, std::size_t size) override
    {
        recording.Sysex.emplace_back(data, data + size);
        return devices::MMSYSERR_NOERROR;
    }
    std::uint32_t State() const noexcept override { return recording.State; }
    std::int64_t HeardDelayNs() const noexcept override { return recording.HeardDelayNs; }
    bool Sounding() const noexcept override { return recording.Sounding; }
    std::uint32_t Close() noexcept override
    {
        if (recording.CloseResult == devices::MMSYSERR_NOERROR)
            ++recording.Closes;
        return recording.CloseResult;
    }

private:
    Recording& recording;
};

class RecordingDriver : public devices::TMidiOutDriver {
public:
    explicit RecordingDriver(Recording& into) : recording(into) {}
    int DeviceCount() override { return static_cast<int>(recording.DeviceNames.size()); }
    std::string DeviceName(int index) override { return recording.DeviceNames[static_cast<std::size_t>(index)]; }
    std::uint32_t Open(int, std::unique_ptr<devices::TMidiOutPort>& port) override
    {
        if (recording.OpenResult != devices::MMSYSERR_NOERROR)
            return recording.OpenResult;
        ++recording.Opens;
        port = std::make_unique<RecordingPort>(recording);
        return devices::MMSYSERR_NOERROR;
    }
    std::uint32_t GetVolume(int, std::uint32_t& volume) override
    {
        volume = recording.Volume;
        return devices::MMSYSERR_NOERROR;
    }
    std::uint32_t SetVolume(int, std::uint32_t volume) override
    {
        recording.Volume = volume;
        return devices::MMSYSERR_NOERROR;
    }

private:
    Recording& recording;
};

// Puts the given drivers in the table while it lives.
class DriverTableGuard {
public:
    explicit DriverTableGuard(std::vector<devices::TMidiOutDriverEntry> entries)
        : saved(devices::MidiOutDriverTable())
    {
        devices::MidiOutDriverTable() = std::move(entries);
        devices::ResetMidiOutDrivers();
    }
    ~DriverTableGuard()
    {
        devices::MidiOutDriverTable() = saved;
        devices::ResetMidiOutDrivers();
    }
    DriverTableGuard(const DriverTableGuard&) = delete;
    DriverTableGuard& operator=(const DriverTableGuard&) = delete;

private:
    std::vector<devices::TMidiOutDriverEntry> saved;
};

// The recorder as the only driver.
class RecordingDevices {
public:
    RecordingDevices()
        : guard({{"Recorder", [this] { return std::make_unique<RecordingDriver>(recording); }}}) {}
    Recording recording;

private:
    DriverTableGuard guard;
};
