#pragma once

// What a song has set on its channels at any position: after a jump, a pause, a new
// device or a loop, the sound must be as if the song had been played up to there.

#include "player/ShortMessage.h"
#include "song/MidiFile.h"

#include <array>
#include <cstdint>
#include <vector>

// Made once per song; asked at any position without reading the song again.
class TChannelStates {
public:
    TChannelStates() = default; // no song: nothing set
    explicit TChannelStates(const TMidiFile& song);

    // The messages that give every channel the song sets anything on the state it has from
    // the events below tick limit (the player's due limit), the latest event winning:
    // the program with its bank, the controllers in number order, each RPN and NRPN value
    // behind its own selection and then the selection in force, the pitch bend and the
    // channel pressure. What the song sets only later goes back to its reset value; data
    // increments and channel mode messages are not repeated.
    std::vector<TShortMessage> MessagesBefore(std::int64_t limit) const;
    // The song sends the channel (0 to 15) anything at all: notes or settings.
    bool Used(int channel) const { return used[static_cast<std::size_t>(channel) & 15]; }

private:
    // An RPN or NRPN that the song gives a value on a channel.
    struct TParameter {
        bool Nrpn = false;
        std::uint16_t Number = 0; // 14 bits
        std::uint32_t Slot = 0;   // the first of its two
    };
    // A value the song gives a slot, from its tick on.
    struct TChange {
        std::int32_t Tick = 0;
        std::uint16_t Value = 0;
    };
    class TSlotFinder;

    std::uint16_t ValueBefore(std::uint32_t slot, std::int64_t limit) const;
    bool EverSet(std::uint32_t slot) const { return slotChanges[slot] != slotChanges[slot + 1]; }
    void AppendChannel(std::vector<TShortMessage>& messages, std::uint8_t channel, std::int64_t limit) const;
    void AppendParameters(std::vector<TShortMessage>& messages, std::uint8_t channel, std::int64_t limit) const;

    // A slot for each value the song sets: each channel's controllers, program, pressure,
    // bend and kind of parameter selected, channel after channel; then two for each
    // parameter, its data entry's MSB and LSB.
    std::array<std::vector<TParameter>, 16> parameters; // by channel, in the order the song first sets them
    std::vector<std::uint32_t> slotChanges;             // where each slot's changes begin, and the end
    std::vector<TChange> changes;                       // by slot, each slot's in song order
    std::array<bool, 16> used {};
};
