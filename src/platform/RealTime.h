#pragma once

// Real-time scheduling for the few threads whose lateness is heard.

namespace platform {

// Puts the calling thread on SCHED_FIFO at priority; refused without the right to it, and
// then the thread runs on as it is.
void RaiseToRealTime(int priority);

} // namespace platform
