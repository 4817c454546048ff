#pragma once

// The real-time priority of the audio path's threads, and of them alone.

#include "platform/RealTime.h"

namespace devices {

// What FluidSynth's own audio drivers ask for; above the player's clock thread.
constexpr int RenderPriority = 60;

} // namespace devices
