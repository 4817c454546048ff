#pragma once

// The General MIDI names of the 128 programs, and of the drums that channel 10 plays.

#include <QString>

// The program's name on the channel (0 to 15); channel 10's is the drum kit's.
QString InstrumentName(int channel, int program);
