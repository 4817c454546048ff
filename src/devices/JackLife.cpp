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
std::shared_ptr<TJackWatch> watched; // the latest life; guarded by watching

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
        auto watch = std::make_shared<TJackWatch>();
        watch->client = client;
        jack_on_shutdown(client, ServerEnded, watch.get());
        watched = std::move(watch);
    }
    return TJackLife(watched);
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
