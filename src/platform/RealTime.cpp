/*
 * Asks for SCHED_FIFO on the thread that calls it; a refusal changes nothing.
 */
#include "platform/RealTime.h"

#include <pthread.h>
#include <sched.h>

namespace platform {

void RaiseToRealTime(int priority)
{
    sched_param param {};
    param.sched_priority = priority;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

} // namespace platform
