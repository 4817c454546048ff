#include "devices/RtMidiDriver.h"

#include "devices/AudioLibraries.h"
#include "devices/JackLife.h"
#include "devices/MidiOutSystem.h"
#include "devices/RtMidiSystems.h"
#include "devices/Silence.h"
#include "platform/ChannelMessage.h"

#include <array>
#include <chrono>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace devices {

namespace {

// Two cycles of 1024 frames at 44.1 kHz, a deep setting.
constexpr std::chrono::milliseconds JackHandOverTime {50};

// RtMidi reports errors to a callback where one is set, instead of throwing or printing.
void NoteError(RtMidiError::Type, const std::string&, void* failed)
{
    *static_cast<bool*>(failed) = true;
}

// The bytes a short message really has, by its status.
std::size_t ShortLength(std::uint8_t status)
{
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0: return 2;
    case 0xF0:
        if (status == 0xF1 || status == 0xF3)
            return 2;
        return status == 0xF2 ? 3 : 1;
    default: return 3;
    }
}

class TRtMidiPort : public TMidiOutPort {
public:
    // Throws RtMidiError, or gives a port whose Opened() is false.
    TRtMidiPort(RtMidi::Api api, unsigned index)
        : jackLife(JackLifeFor(api)), out(std::make_unique<RtMidiOut>(api, RtMidiClientName))
    {
        out->setErrorCallback(NoteError, &failed);
        out->openPort(index, "out");
    }

    // A synthesizer on the other end keeps sounding what it was told: end it all first.
    ~TRtMidiPort() override
    {
        if (!jackLife || !jackLife->Ended()) {
            for (const std::uint32_t message : SilenceMessages())
                SendShort(message);
            // JACK hands a port's messages on in its process cycle, and a port closed before
            // the reader's part of that cycle takes them along: let a cycle or two pass.
            if (jackLife)
                std::this_thread::sleep_for(JackHandOverTime);
        }
        LetGo(out, jackLife);
    }

    bool Opened() const { return !failed && out->isPortOpen(); }

    void SendShort(std::uint32_t message) noexcept override
    {
        const std::array<std::uint8_t, 3> bytes = platform::UnpackShortMessage(message);
        const std::lock_guard lock(sending);
        out->sendMessage(bytes.data(), ShortLength(bytes[0]));
    }

    // A port sends at once anyway; the lock keeps the two threads' messages whole.
    void SendLive(std::uint32_t message) noexcept override { SendShort(message); }

    std::uint32_t SendLong(const std::uint8_t* data, std::size_t size) override
    {
        const std::lock_guard lock(sending);
        failed = false;
        out->sendMessage(data, size);
        return failed ? MIDIERR_NODEVICE : MMSYSERR_NOERROR;
    }

private:
    bool failed = false; // RtMidi reports into it for as long as out lives, so it is made first
    std::mutex sending;  // the GUI thread's messages and a MIDI keyboard's
    std::optional<TJackLife> jackLife;
    std::unique_ptr<RtMidiOut> out;
};

class TRtMidiDriver : public TMidiOutDriver {
public:
    explicit TRtMidiDriver(std::initializer_list<RtMidi::Api> apis) : systems(apis)
    {
        PrepareAudioLibraries();
        MakeProbe();
    }
    ~TRtMidiDriver() override { LetGo(probe, probeLife); }

    int DeviceCount() override { return static_cast<int>(Offered().size()); }

    std::string DeviceName(int index) override
    {
        const std::vector<unsigned> ports = Offered();
        return static_cast<std::size_t>(index) < ports.size() ? probe->getPortName(ports[static_cast<std::size_t>(index)]) : std::string {};
    }

    std::uint32_t Open(int index, std::unique_ptr<TMidiOutPort>& port) override
    {
        const std::vector<unsigned> ports = Offered();
        if (static_cast<std::size_t>(index) >= ports.size())
            return MIDIERR_NODEVICE;
        try {
            auto opened = std::make_unique<TRtMidiPort>(api, ports[static_cast<std::size_t>(index)]);
            if (!opened->Opened())
                return MIDIERR_NODEVICE;
            port = std::move(opened);
            return MMSYSERR_NOERROR;
        } catch (const RtMidiError&) {
            return MIDIERR_NODEVICE;
        }
    }

    // A port carries no volume of its own.
    std::uint32_t GetVolume(int, std::uint32_t&) override { return MMSYSERR_NOTSUPPORTED; }
    std::uint32_t SetVolume(int, std::uint32_t) override { return MMSYSERR_NOTSUPPORTED; }

private:
    // The first system there is; none without one.
    void MakeProbe()
    {
        for (RtMidi::Api candidate : systems) {
            if (!MidiSystemPresent(candidate))
                continue;
            try {
                probeLife = JackLifeFor(candidate);
                probe = std::make_unique<RtMidiOut>(candidate, RtMidiClientName);
                api = candidate;
                probe->setErrorCallback(IgnoreError); // a vanished port reads as none
                return;
            } catch (const RtMidiError&) {
                // That system is not there: try the next.
            }
        }
    }

    // A JACK server that has gone lists nothing; one that came back or started since is
    // asked anew.
    RtMidiOut* Probe()
    {
        if (probeLife && probeLife->Ended()) {
            LetGo(probe, probeLife);
            probeLife.reset();
        }
        if (!probe)
            MakeProbe();
        return probe.get();
    }

    // The system's ports by RtMidi's numbers, read afresh, but the program's own.
    std::vector<unsigned> Offered()
    {
        std::vector<unsigned> ports;
        if (Probe())
            for (unsigned i = 0; i < probe->getPortCount(); ++i)
                if (!OwnPort(probe->getPortName(i)))
                    ports.push_back(i);
        return ports;
    }

    std::vector<RtMidi::Api> systems; // in the order they are tried
    RtMidi::Api api = RtMidi::UNSPECIFIED;
    std::optional<TJackLife> probeLife; // where the probe is JACK's
    std::unique_ptr<RtMidiOut> probe;   // lists the ports; absent without a MIDI system
};

} // namespace

std::unique_ptr<TMidiOutDriver> CreateRtMidiDriver()
{
    return std::make_unique<TRtMidiDriver>(std::initializer_list<RtMidi::Api> {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK});
}

std::unique_ptr<TMidiOutDriver> CreateJackMidiDriver()
{
    return std::make_unique<TRtMidiDriver>(std::initializer_list<RtMidi::Api> {RtMidi::UNIX_JACK});
}

} // namespace devices
