#include "player/ChannelStates.h"

#include "platform/ChannelMessage.h"

#include <algorithm>

namespace {

constexpr std::size_t Stride = 2048; // settings between two checkpoints: a seek replays fewer

constexpr std::uint8_t DataEntry = 6, DataEntryLsb = 38, BankSelect = 0, BankSelectLsb = 32;
constexpr std::uint8_t DataIncrement = 96, DataDecrement = 97;
constexpr std::uint8_t NrpnLsb = 98, NrpnMsb = 99, RpnLsb = 100, RpnMsb = 101;
constexpr std::uint8_t FirstModeController = platform::AllSoundOff;

bool IsSetting(std::uint8_t status)
{
    const std::uint8_t kind = status & 0xF0;
    return kind == 0xB0 || kind == 0xC0 || kind == 0xD0 || kind == 0xE0;
}

bool IsSelection(std::uint8_t controller)
{
    return controller >= NrpnLsb && controller <= RpnMsb;
}

// What a reset gives a controller.
std::uint8_t ResetValue(std::uint8_t controller)
{
    switch (controller) {
    case 7: return 100;         // volume
    case 8: case 10: return 64; // balance, pan
    case 11: return 127;        // expression
    default: return 0;
    }
}

// What a reset gives the registered parameters that have a value of their own: pitch bend
// range 2 semitones, fine and coarse tuning centred. None for any other.
bool ResetValue(bool nrpn, std::uint16_t number, std::array<std::uint8_t, 2>& value)
{
    if (nrpn || number > 2)
        return false;
    value = number == 0 ? std::array<std::uint8_t, 2> {2, 0} : std::array<std::uint8_t, 2> {64, 0};
    return true;
}

std::uint8_t Or(std::uint8_t value, std::uint8_t otherwise)
{
    return value == 0xFF ? otherwise : value;
}

} // namespace

TChannelStates::TChannelStates(const TMidiFile& song)
{
    for (int t = 0; t < song.TrackCount(); ++t) {
        const TMidiTrack& track = *song.TrackAt(t);
        for (int i = 0; i < track.EventTotal(); ++i) {
            const std::uint8_t status = track.StatusAt(i);
            if (status >= 0x80 && status < 0xF0)
                used[status & 0x0F] = true;
            if (IsSetting(status)) {
                const TMidiEvent event = *track.EventAt(i);
                settings.push_back({event.AbsTime, {event.Status, event.Data1, event.Data2}});
            }
        }
    }
    // Tracks were taken in order: a stable sort keeps their order where ticks are equal.
    std::stable_sort(settings.begin(), settings.end(), [](const TSetting& a, const TSetting& b) { return a.Tick < b.Tick; });

    TState state;
    for (std::size_t k = 0; k < settings.size(); ++k) {
        TSetting& setting = settings[k];
        const std::uint8_t channel = setting.Message[0] & 0x0F;
        const std::uint8_t controller = setting.Message[1];
        if ((setting.Message[0] & 0xF0) == 0xB0 && (controller == DataEntry || controller == DataEntryLsb)) {
            setting.Parameter = ParameterOf(state.Channels[channel], channel);
            state.Parameters.resize(parameters.size(), {Unset, Unset});
        }
        if (k % Stride == 0)
            checkpoints.push_back(state);
        Apply(state, setting);
    }
    state.Parameters.resize(parameters.size(), {Unset, Unset});
    everSet = std::move(state);
}

// The parameter that a data entry on the channel sets now: the one selected, added where
// it is new; none while the selection is unset or null.
std::uint16_t TChannelStates::ParameterOf(const TChannel& state, std::uint8_t channel)
{
    const std::uint8_t msb = state.Controllers[state.NrpnSelected ? NrpnMsb : RpnMsb];
    const std::uint8_t lsb = state.Controllers[state.NrpnSelected ? NrpnLsb : RpnLsb];
    if (msb == Unset || lsb == Unset || (msb == 127 && lsb == 127))
        return NoParameter;
    const TParameter wanted {channel, state.NrpnSelected, static_cast<std::uint16_t>(msb << 7 | lsb)};
    const auto same = [&](const TParameter& p) { return p.Channel == wanted.Channel && p.Nrpn == wanted.Nrpn && p.Number == wanted.Number; };
    if (const auto found = std::find_if(parameters.begin(), parameters.end(), same); found != parameters.end())
        return static_cast<std::uint16_t>(found - parameters.begin());
    if (parameters.size() >= NoParameter)
        return NoParameter;
    parameters.push_back(wanted);
    return static_cast<std::uint16_t>(parameters.size() - 1);
}

void TChannelStates::Apply(TState& state, const TSetting& setting)
{
    const auto [status, data1, data2] = setting.Message;
    TChannel& channel = state.Channels[status & 0x0F];
    switch (status & 0xF0) {
    case 0xB0:
        if (data1 == DataEntry || data1 == DataEntryLsb) {
            if (setting.Parameter != NoParameter)
                state.Parameters[setting.Parameter][data1 == DataEntry ? 0 : 1] = data2;
        } else if (data1 != DataIncrement && data1 != DataDecrement && data1 < FirstModeController) {
            channel.Controllers[data1] = data2;
            if (IsSelection(data1))
                channel.NrpnSelected = data1 == NrpnLsb || data1 == NrpnMsb;
        }
        break;
    case 0xC0: channel.Program = data1; break;
    case 0xD0: channel.Pressure = data1; break;
    case 0xE0: channel.Bend = static_cast<std::uint16_t>(data1 | data2 << 7); break;
    default: break;
    }
}

std::vector<TShortMessage> TChannelStates::MessagesBefore(std::int64_t limit) const
{
    const auto due = static_cast<std::size_t>(std::partition_point(settings.begin(), settings.end(),
        [limit](const TSetting& setting) { return setting.Tick < limit; }) - settings.begin());
    TState state = due / Stride < checkpoints.size() ? checkpoints[due / Stride] : TState {};
    state.Parameters.resize(parameters.size(), {Unset, Unset});
    for (std::size_t k = due / Stride * Stride; k < due; ++k)
        Apply(state, settings[k]);
    std::vector<TShortMessage> messages;
    for (std::uint8_t channel = 0; channel < 16; ++channel)
        AppendChannel(messages, state, channel);
    return messages;
}

void TChannelStates::AppendChannel(std::vector<TShortMessage>& messages, const TState& state, std::uint8_t channel) const
{
    const TChannel& now = state.Channels[channel];
    const TChannel& ever = everSet.Channels[channel];
    const auto control = static_cast<std::uint8_t>(0xB0 | channel);
    auto controller = [&](std::uint8_t number) {
        if (ever.Controllers[number] != Unset)
            messages.push_back({control, number, Or(now.Controllers[number], ResetValue(number))});
    };
    controller(BankSelect);
    controller(BankSelectLsb);
    if (ever.Program != Unset)
        messages.push_back({static_cast<std::uint8_t>(0xC0 | channel), Or(now.Program, 0), 0});
    for (std::uint8_t number = 1; number < FirstModeController; ++number)
        if (number != BankSelectLsb && number != DataEntry && number != DataEntryLsb && number != DataIncrement
            && number != DataDecrement && !IsSelection(number))
            controller(number);
    AppendParameters(messages, state, channel);
    if (ever.Bend != NoParameter) {
        const std::uint16_t bend = now.Bend == NoParameter ? 0x2000 : now.Bend;
        messages.push_back({static_cast<std::uint8_t>(0xE0 | channel), std::uint8_t(bend & 0x7F), std::uint8_t(bend >> 7)});
    }
    if (ever.Pressure != Unset)
        messages.push_back({static_cast<std::uint8_t>(0xD0 | channel), Or(now.Pressure, 0), 0});
}

// Each parameter's value behind its own selection, then the selection in force.
void TChannelStates::AppendParameters(std::vector<TShortMessage>& messages, const TState& state, std::uint8_t channel) const
{
    const auto control = static_cast<std::uint8_t>(0xB0 | channel);
    for (std::size_t p = 0; p < parameters.size(); ++p) {
        const TParameter& parameter = parameters[p];
        std::array<std::uint8_t, 2> value = state.Parameters[p];
        if (parameter.Channel != channel || (value[0] == Unset && !ResetValue(parameter.Nrpn, parameter.Number, value)))
            continue;
        messages.push_back({control, parameter.Nrpn ? NrpnMsb : RpnMsb, std::uint8_t(parameter.Number >> 7)});
        messages.push_back({control, parameter.Nrpn ? NrpnLsb : RpnLsb, std::uint8_t(parameter.Number & 0x7F)});
        messages.push_back({control, DataEntry, value[0]});
        if (value[1] != Unset)
            messages.push_back({control, DataEntryLsb, value[1]});
    }
    const TChannel& ever = everSet.Channels[channel];
    if (std::none_of(ever.Controllers.begin() + NrpnLsb, ever.Controllers.begin() + RpnMsb + 1, [](std::uint8_t v) { return v != Unset; }))
        return;
    const TChannel& now = state.Channels[channel];
    const std::uint8_t msb = now.NrpnSelected ? NrpnMsb : RpnMsb, lsb = now.NrpnSelected ? NrpnLsb : RpnLsb;
    messages.push_back({control, msb, Or(now.Controllers[msb], 127)});
    messages.push_back({control, lsb, Or(now.Controllers[lsb], 127)});
}
