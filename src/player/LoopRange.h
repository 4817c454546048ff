#pragma once

struct TLoopRange { int AMs = 0; int BMs = 0; };
