#pragma once

// Real-time priority for the threads of the audio path, and for them alone.

#include <pthread.h>

namespace devices {

// What FluidSynth's own audio drivers ask for; above the player's clock thread.
constexpr int RenderPriority = 60;

// The calling thread; refused without the right, and then it runs as it is.
inline void RaiseToRealTime()
{
    sched_param param {};
    param.sched_priority = RenderPriority;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

} // namespace devices
