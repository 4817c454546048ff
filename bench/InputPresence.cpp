// What the window's look for a vanished MIDI input costs the GUI thread: an open input on
// a private JACK server (the dummy back end), asked Present() as the window asks it, timed
// on the asking thread. Beside it, for scale, what one JACK client's open, activation and
// close costs on the same machine (jack_lsp's start does the same).
//
//   input_presence [ASKS]

#include "devices/MidiInput.h"

#include "SoundServers.h"

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

template <class TWork>
std::vector<double> TimesMs(int count, TWork work)
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return times;
}

void Print(const char* what, const std::vector<double>& times)
{
    std::printf("  %-34s p50 / p99 / max: %.4f / %.4f / %.4f ms (%zu times)\n", what, Percentile(times, 0.5),
        Percentile(times, 0.99), *std::max_element(times.begin(), times.end()), times.size());
}

} // namespace

int main(int argc, char** argv)
{
    const int asks = argc > 1 ? std::stoi(argv[1]) : 200;
    JackServer jack;
    if (!jack.Ready())
        return 1;
    RtMidiOut keyboard(RtMidi::UNIX_JACK, "Presence-Keyboard");
    keyboard.openVirtualPort("Tasten");
    std::string name;
    WaitFor([&] {
        for (const std::string& port : devices::MidiInputNames())
            if (port.find("Presence-Keyboard") != std::string::npos)
                name = port;
        return !name.empty();
    });
    if (name.empty()) {
        std::fprintf(stderr, "no keyboard port\n");
        return 1;
    }
    devices::TMidiInput input(name, [](std::uint32_t) {});
    bool present = true;
    std::printf("an open JACK input, asked on the asking thread\n");
    Print("Present()", TimesMs(asks, [&] { present = present && input.Present(); }));
    Print("a JACK client opened and closed", TimesMs(std::min(asks, 50), [] {
        jack_client_t* client = jack_client_open("presence-peer", JackNoStartServer, nullptr);
        if (client) {
            jack_activate(client);
            jack_client_close(client);
        }
    }));
    std::printf("  present throughout: %s\n", present ? "yes" : "no");
    return present ? 0 : 1;
}
