#pragma once

// The system's MIDI input ports: JACK's where a server runs (a client of our own), the
// ALSA sequencer's where the machine has one (through RtMidi).

#include "devices/HeldNotes.h"
#include "devices/InputRing.h"

#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace devices {

// The ports there are now, by name, but the program's own.
std::vector<std::string> MidiInputNames();

class TInputJoin;

// One open input port. Every channel message it receives (system messages are left out)
// is handed from the system's thread, which may be real-time, through a lock-free ring to
// the input's own thread, and there to the handler as a packed short message (status in
// the low byte). When the port goes, the handler is given the note-offs and pedal-offs
// that end what the port held, then the presence handler false; when a port of that name
// comes back, it is joined again and the presence handler hears true. Closing the input
// ends what it holds the same way. Neither handler may throw.
class TMidiInput {
public:
    using THandler = std::function<void(std::uint32_t message)>;
    using TPresenceHandler = std::function<void(bool present)>;

    // Throws std::runtime_error naming the port where it is not there or will not open.
    TMidiInput(const std::string& portName, THandler onMessage, TPresenceHandler onPresence = {});
    ~TMidiInput();
    TMidiInput(const TMidiInput&) = delete;
    TMidiInput& operator=(const TMidiInput&) = delete;

    const std::string& PortName() const { return name; }
    // False from when the port has gone until it is joined again; asks nothing of the system.
    bool Present() const { return present; }
    // The messages lost because the input's thread fell a whole ring behind.
    std::uint64_t Dropped() const { return ring.Dropped(); }

    // The system's thread: one message in, and the input's thread woken. Neither locks,
    // allocates nor waits.
    void Feed(std::uint32_t message) noexcept;

private:
    static constexpr std::size_t RingCapacity = 1024;

    void Run();
    void Deliver();
    void Follow();
    void End();

    std::string name;
    THandler handler;
    TPresenceHandler onPresence;
    TInputRing<std::uint32_t, RingCapacity> ring;
    sem_t wake {};
    std::atomic<bool> present = true;
    std::atomic<bool> stopping = false;
    THeldNotes held; // the input's thread's
    std::unique_ptr<TInputJoin> join; // the system's side, made last

    std::thread thread;
};

} // namespace devices
