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
    static constexpr std::uint8_t Unset = 0xFF;
    static constexpr std::uint16_t NoParameter = 0xFFFF;

    // A program, controller, pressure or bend event of the song.
    struct TSetting {
        std::int32_t Tick = 0;
        TShortMessage Message {};
        std::uint16_t Parameter = NoParameter; // for a data entry: the parameter it sets
    };
    struct TChannel {
        std::array<std::uint8_t, 128> Controllers;
        std::uint8_t Program = Unset;
        std::uint8_t Pressure = Unset;
        std::uint16_t Bend = NoParameter;
        bool NrpnSelected = false; // else RPN, where one is selected
        TChannel() { Controllers.fill(Unset); }
    };
    // An RPN or NRPN of a channel that the song gives a value.
    struct TParameter {
        std::uint8_t Channel = 0;
        bool Nrpn = false;
        std::uint16_t Number = 0; // 14 bits
    };
    struct TState {
        std::array<TChannel, 16> Channels;
        std::vector<std::array<std::uint8_t, 2>> Parameters; // data entry MSB and LSB, by parameter
    };

    static void Apply(TState& state, const TSetting& setting);
    std::uint16_t ParameterOf(const TChannel& state, std::uint8_t channel);
    void AppendChannel(std::vector<TShortMessage>& messages, const TState& state, std::uint8_t channel) const;
    void AppendParameters(std::vector<TShortMessage>& messages, const TState& state, std::uint8_t channel) const;

    std::vector<TSetting> settings;       // by tick; where ticks are equal, in track order
    std::vector<TParameter> parameters;
    std::vector<TState> checkpoints;      // the state before settings[k * Stride]
    TState everSet;                       // the state at the song's end: what it ever sets
    std::array<bool, 16> used {};
};
