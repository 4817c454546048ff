#include "devices/MidiInput.h"

#include "devices/AudioLibraries.h"
#include "devices/JackLife.h"
#include "devices/RtMidiSystems.h"
#include "platform/ChannelMessage.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <stdexcept>

namespace devices {

// One system's side of an open input: joined to the port it reads, or not since the port
// went. Asked on the input's own thread.
class TInputJoin {
public:
    virtual ~TInputJoin() = default;
    virtual bool Joined() = 0;
    // Joins the port again where one of its name is there.
    virtual void Rejoin() = 0;
};

namespace {

// How often the input's thread looks whether its port is there, where no notice wakes it.
constexpr long FollowIntervalNs = 250'000'000;

// An input of the system, quiet where a port vanishes under it; none without the system.
std::unique_ptr<RtMidiIn> MakeInput(RtMidi::Api api)
{
    if (!MidiSystemPresent(api))
        return nullptr;
    try {
        auto input = std::make_unique<RtMidiIn>(api, RtMidiClientName);
        input->setErrorCallback(IgnoreError);
        return input;
    } catch (const RtMidiError&) {
        return nullptr;
    }
}

bool FindPort(RtMidiIn& input, const std::string& name, unsigned& index)
{
    for (unsigned i = 0; i < input.getPortCount(); ++i)
        if (input.getPortName(i) == name) {
            index = i;
            return true;
        }
    return false;
}

// A channel message packed, or 0 for what the input leaves out.
std::uint32_t Packed(const unsigned char* bytes, std::size_t size) noexcept
{
    if (size == 0 || bytes[0] < 0x80 || bytes[0] >= 0xF0)
        return 0;
    std::uint32_t packed = bytes[0];
    for (std::size_t i = 1; i < size && i < 3; ++i)
        packed |= std::uint32_t {bytes[i]} << (8 * i);
    return packed;
}

struct TJackClientCloser {
    void operator()(jack_client_t* client) const
    {
        jack_deactivate(client);
        jack_client_close(client);
    }
};

// What JACK's callbacks reach. A client kept unclosed keeps it too: the client's own notice
// of its server's end may come after the watch's, when the input has gone.
struct TJackNotices {
    TJackNotices(TMidiInput& into, sem_t& wake) : input(&into), woken(&wake) {}

    // Any of JACK's threads.
    void Wake()
    {
        const std::lock_guard lock(guard);
        if (woken)
            sem_post(woken);
    }
    // The input is going: nothing reaches it from here on.
    void Leave()
    {
        input = nullptr;
        const std::lock_guard lock(guard);
        woken = nullptr;
    }

    std::atomic<TMidiInput*> input; // for the process thread, which must not lock
    std::atomic<bool> ended = false;
    jack_port_t* port = nullptr; // the client's
    std::mutex guard;
    sem_t* woken; // guarded
};

// A JACK port of our own joined to the port read. JACK tells of ports that come and go,
// of joins made and broken and of its own end; each notice only wakes the input's thread.
class TJackJoin : public TInputJoin {
public:
    TJackJoin(const std::string& source, TMidiInput& into, sem_t& wake)
        : name(source), notices(std::make_shared<TJackNotices>(into, wake)), life(TJackLife::Now())
    {
        if (!life)
            return;
        client.reset(jack_client_open(RtMidiClientName, JackNoStartServer, nullptr));
        if (!client)
            return;
        notices->port = jack_port_register(client.get(), "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (!notices->port || jack_port_by_name(client.get(), name.c_str()) == nullptr)
            return;
        jack_set_process_callback(client.get(), Process, notices.get());
        jack_set_port_registration_callback(client.get(), PortRegistered, notices.get());
        jack_set_port_connect_callback(client.get(), PortJoined, notices.get());
        jack_on_shutdown(client.get(), ServerEnded, notices.get());
        if (jack_activate(client.get()) == 0)
            Rejoin();
    }
    // A client whose server ended under it, or whose server's life has ended, is kept with
    // what its callbacks reach; else closed, after which it calls back no more.
    ~TJackJoin() override
    {
        if (client && (notices->ended || life->Ended())) {
            notices->Leave();
            KeepUnclosed(notices);
            KeepUnclosed(std::shared_ptr<jack_client_t>(std::move(client)));
        }
        client.reset();
    }

    bool Joined() override
    {
        return client && !notices->ended && !life->Ended() && jack_port_connected_to(notices->port, name.c_str());
    }

    void Rejoin() override
    {
        if (client && !notices->ended && !life->Ended() && jack_port_by_name(client.get(), name.c_str()))
            jack_connect(client.get(), name.c_str(), jack_port_name(notices->port));
    }

private:
    // JACK's process thread.
    static int Process(jack_nframes_t frames, void* reached) noexcept
    {
        auto& notices = *static_cast<TJackNotices*>(reached);
        TMidiInput* input = notices.input;
        if (!input)
            return 0;
        void* buffer = jack_port_get_buffer(notices.port, frames);
        const std::uint32_t count = jack_midi_get_event_count(buffer);
        for (std::uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) == 0)
                if (const std::uint32_t message = Packed(event.buffer, event.size))
                    input->Feed(message);
        }
        return 0;
    }
    // JACK's notice thread, and for ServerEnded any of its threads.
    static void PortRegistered(jack_port_id_t, int, void* reached) { static_cast<TJackNotices*>(reached)->Wake(); }
    static void PortJoined(jack_port_id_t, jack_port_id_t, int, void* reached)
    {
        static_cast<TJackNotices*>(reached)->Wake();
    }
    static void ServerEnded(void* reached)
    {
        auto& notices = *static_cast<TJackNotices*>(reached);
        notices.ended = true;
        notices.Wake();
    }

    std::string name;
    std::shared_ptr<TJackNotices> notices;
    std::optional<TJackLife> life; // before the client, which it outlives
    std::unique_ptr<jack_client_t, TJackClientCloser> client;
};

// An RtMidi input on the ALSA sequencer, and a second client that lists its ports: the
// sequencer's ports are looked for, not told of.
class TAlsaJoin : public TInputJoin {
public:
    TAlsaJoin(const std::string& source, TMidiInput& into)
        : name(source), input(into), in(MakeInput(RtMidi::LINUX_ALSA)), probe(MakeInput(RtMidi::LINUX_ALSA))
    {
        if (!in || !probe)
            return;
        in->ignoreTypes(true, true, true); // system exclusive, timing, active sensing
        in->setCallback(Receive, &input);
        Rejoin();
    }

    // The sequencer drops our subscription with the port, but RtMidi still thinks its port
    // open: closed here, so that Rejoin opens it again once the port is back.
    bool Joined() override
    {
        unsigned index = 0;
        if (!in || !in->isPortOpen())
            return false;
        if (FindPort(*probe, name, index))
            return true;
        in->closePort();
        return false;
    }

    void Rejoin() override
    {
        unsigned index = 0;
        if (!in || !FindPort(*in, name, index))
            return;
        in->closePort();
        in->openPort(index, "in");
    }

private:
    // RtMidi's thread.
    static void Receive(double, std::vector<unsigned char>* message, void* input)
    {
        if (message)
            if (const std::uint32_t packed = Packed(message->data(), message->size()))
                static_cast<TMidiInput*>(input)->Feed(packed);
    }

    std::string name;
    TMidiInput& input;
    std::unique_ptr<RtMidiIn> in;
    std::unique_ptr<RtMidiIn> probe;
};

// The system whose port it is, joined; none where no system has a port of that name.
std::unique_ptr<TInputJoin> JoinPort(const std::string& name, TMidiInput& input, sem_t& wake)
{
    std::unique_ptr<TInputJoin> join;
    if (MidiSystemPresent(RtMidi::UNIX_JACK))
        join = std::make_unique<TJackJoin>(name, input, wake);
    if ((!join || !join->Joined()) && MidiSystemPresent(RtMidi::LINUX_ALSA))
        join = std::make_unique<TAlsaJoin>(name, input);
    return join && join->Joined() ? std::move(join) : nullptr;
}

} // namespace

std::vector<std::string> MidiInputNames()
{
    PrepareAudioLibraries();
    std::vector<std::string> names;
    for (const RtMidi::Api api : {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK})
        if (const auto input = MakeInput(api))
            for (unsigned i = 0; i < input->getPortCount(); ++i)
                if (std::string port = input->getPortName(i); !OwnPort(port))
                    names.push_back(std::move(port));
    return names;
}

TMidiInput::TMidiInput(const std::string& portName, THandler onMessage, TPresenceHandler onPresenceChange)
    : name(portName), handler(std::move(onMessage)), onPresence(std::move(onPresenceChange))
{
    PrepareAudioLibraries();
    sem_init(&wake, 0, 0);
    join = JoinPort(name, *this, wake);
    if (!join) {
        sem_destroy(&wake);
        throw std::runtime_error("The MIDI input " + name + " could not be opened.");
    }
    thread = std::thread([this] { Run(); });
}

// The thread ends first, with what the port held; then the system's side, so no message
// can come in after.
TMidiInput::~TMidiInput()
{
    stopping = true;
    sem_post(&wake);
    thread.join();
    join.reset();
    sem_destroy(&wake);
}

void TMidiInput::Feed(std::uint32_t message) noexcept
{
    ring.Push(message);
    sem_post(&wake);
}

void TMidiInput::Run()
{
    while (!stopping) {
        timespec until {};
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_nsec += FollowIntervalNs;
        until.tv_sec += until.tv_nsec / 1'000'000'000;
        until.tv_nsec %= 1'000'000'000;
        while (sem_clockwait(&wake, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
        }
        Deliver();
        Follow();
    }
    Deliver();
    End();
}

void TMidiInput::Deliver()
{
    std::uint32_t message = 0;
    while (ring.Pop(message)) {
        const auto [status, data1, data2] = platform::UnpackShortMessage(message);
        held.Track(status, data1, data2);
        handler(message);
    }
}

// A port that went is let go of, and joined again once it is back.
void TMidiInput::Follow()
{
    if (join->Joined()) {
        if (!present) {
            present = true;
            if (onPresence)
                onPresence(true);
        }
        return;
    }
    if (present) {
        Deliver();
        End();
        present = false;
        if (onPresence)
            onPresence(false);
    }
    join->Rejoin();
}

void TMidiInput::End()
{
    for (const std::uint32_t message : held.Release())
        handler(message);
}

} // namespace devices
