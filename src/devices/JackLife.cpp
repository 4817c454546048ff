#include "devices/JackLife.h"

#include "devices/AudioLibraries.h"

#include <jack/jack.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace devices {

struct TJackWatch {
    jack_client_t* client = nullptr; // never closed: it lives as long as its server
    std::atomic<bool> ended = false;
};

namespace {

std::mutex watching;
const TJackWatch* watched = nullptr; // the latest life; guarded by watching

// JACK's own thread.
void ServerEnded(void* watch)
{
    static_cast<TJackWatch*>(watch)->ended = true;
}

} // namespace

std::optional<TJackLife> TJackLife::Now()
{
    PrepareAudioLibraries();
    const std::lock_guard lock(watching);
    if (!watched || watched->ended) {
        jack_status_t status {};
        jack_client_t* client = jack_client_open("MIDI-Korvanel-watch", JackNoStartServer, &status);
        if (!client)
            return std::nullopt;
        // Never destroyed, as its client is never closed: JACK's thread may end the life even
        // while the process exits.
        static auto& watches = *new std::vector<std::unique_ptr<TJackWatch>>;
        TJackWatch& watch = *watches.emplace_back(std::make_unique<TJackWatch>());
        watch.client = client;
        jack_on_shutdown(client, ServerEnded, &watch);
        watched = &watch;
    }
    return TJackLife(*watched);
}

void KeepUnclosed(std::shared_ptr<void> holder)
{
    static auto& kept = *new std::vector<std::shared_ptr<void>>; // never destroyed
    const std::lock_guard lock(watching);
    kept.push_back(std::move(holder));
}

bool TJackLife::Ended() const
{
    return watch->ended;
}

int TJackLife::SampleRate() const
{
    return Ended() ? 0 : static_cast<int>(jack_get_sample_rate(watch->client));
}

} // namespace devices
