/*
 * Installs process-wide message handlers for ALSA, JACK and FluidSynth once, and has FluidSynth's
 * append to a string the calling thread has registered.
 */
#include "devices/AudioLibraries.h"

#include <alsa/asoundlib.h>
#include <fluidsynth.h>
#include <jack/jack.h>

#include <cstdlib>
#include <mutex>

namespace devices {

namespace {

thread_local std::string* collectedErrors = nullptr;

void CollectFluidError(int, const char* message, void*)
{
    if (!collectedErrors || !message)
        return;
    // Messages A and B become "A; B".
    if (!collectedErrors->empty())
        *collectedErrors += "; ";
    *collectedErrors += message;
}

void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}
void IgnoreJackMessage(const char*) {}

} // namespace

void PrepareAudioLibraries()
{
    // The environment is written before any audio thread exists that could read it.
    static std::once_flag prepared;
    std::call_once(prepared, [] {
        // The final 0 keeps a value already set in the environment.
        setenv("JACK_NO_START_SERVER", "1", 0);
        // Only panics and errors reach the collector; the levels after them, from warnings on, get
        // no handler and are dropped.
        for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level)
            fluid_set_log_function(level, level <= FLUID_ERR ? CollectFluidError : nullptr, nullptr);
        snd_lib_error_set_handler(IgnoreAlsaError);
        jack_set_error_function(IgnoreJackMessage);
        jack_set_info_function(IgnoreJackMessage);
    });
}

TFluidSynthErrors::TFluidSynthErrors()
{
    PrepareAudioLibraries();
    collectedErrors = &text;
}

TFluidSynthErrors::~TFluidSynthErrors()
{
    // Without this, a later error on this thread would be appended to a destroyed string.
    collectedErrors = nullptr;
}

} // namespace devices
