#pragma once

// JACK's client library frees every client of a server that has gone as soon as any
// client opens again, and a client used after that, even to close it, crashes the
// process. So whatever holds a JACK client (through RtMidi or FluidSynth) keeps the life
// of the server it opened on, and once that life has ended lets go of its client without
// a call into JACK. A life is watched by one client of our own that never joins the graph.

#include <memory>
#include <optional>

namespace devices {

struct TJackWatch;

class TJackLife {
public:
    // The life of the server running now, watched from here on; none where no server runs.
    // Where the last one watched has ended, asking opens a client: make no call into the
    // clients of that life after this.
    static std::optional<TJackLife> Now();

    // The server has gone, or stopped serving this process.
    bool Ended() const;
    // Its frames a second, which a client cannot change.
    int SampleRate() const;

private:
    explicit TJackLife(const TJackWatch& watching) : watch(&watching) {}

    const TJackWatch* watch; // never destroyed: its client may call back until the process ends
};

// Keeps what holds a client of a server gone for the rest of the process, never closed:
// JACK's library frees the client itself.
void KeepUnclosed(std::shared_ptr<void> holder);

// Ends a client made in a server's life: closed as usual while it lives, else kept unclosed.
template <class THolder, class TDeleter>
void LetGo(std::unique_ptr<THolder, TDeleter>& holder, const std::optional<TJackLife>& life)
{
    if (holder && life && life->Ended())
        KeepUnclosed(std::move(holder));
    holder.reset();
}

} // namespace devices
