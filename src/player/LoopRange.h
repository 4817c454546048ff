#pragma once

// A stretch of the song played again and again: from AMs up to BMs, in milliseconds of song time.
struct TLoopRange { int AMs = 0; int BMs = 0; };
