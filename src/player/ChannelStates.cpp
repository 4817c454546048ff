#include "player/ChannelStates.h"

#include <algorithm>
#include <numeric>
#include <optional>

namespace {

constexpr std::uint8_t DataEntry = 6, DataEntryLsb = 38, BankSelect = 0, BankSelectLsb = 32;
constexpr std::uint8_t DataIncrement = 96, DataDecrement = 97;
constexpr std::uint8_t NrpnLsb = 98, NrpnMsb = 99, RpnLsb = 100, RpnMsb = 101;
constexpr std::uint8_t FirstModeController = 120;

// A channel's slots after those of its controllers, numbered as they are.
constexpr std::size_t ProgramSlot = 128, PressureSlot = 129, BendSlot = 130, SelectionSlot = 131, FirstParameterSlot = 132;
constexpr std::uint16_t NoValue = 0xFFFF;

// A program, controller, pressure or bend event of the song.
struct TSetting {
    std::int32_t Tick = 0;
    std::uint8_t Status = 0;
    std::uint8_t Data1 = 0;
    std::uint8_t Data2 = 0;
};

// A controller, program, pressure or bend: the channel messages after the notes' own.
bool IsSetting(std::uint8_t status)
{
    return status >= 0xB0 && status < 0xF0;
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
bool ResetValue(bool nrpn, std::uint16_t number, std::array<std::uint16_t, 2>& value)
{
    if (nrpn || number > 2)
        return false;
    value = number == 0 ? std::array<std::uint16_t, 2> {2, 0} : std::array<std::uint16_t, 2> {64, 0};
    return true;
}

std::uint16_t Or(std::uint16_t value, std::uint16_t otherwise)
{
    return value == NoValue ? otherwise : value;
}

// A message of data bytes that the song gave as they stand.
TShortMessage Message(std::uint8_t status, std::uint16_t data1, std::uint16_t data2 = 0)
{
    return {status, static_cast<std::uint8_t>(data1), static_cast<std::uint8_t>(data2)};
}

// Sorts settings that come in runs, each in tick order, into one, the earlier run's first
// where ticks are equal: neighbours merge, in log2(runs) passes over the settings. A run
// out of order (a crafted file whose ticks wrap around) is sorted first.
void MergeRuns(std::vector<TSetting>& settings, std::vector<std::size_t> runs)
{
    const auto byTick = [](const TSetting& a, const TSetting& b) { return a.Tick < b.Tick; };
    const auto at = [&settings](std::size_t k) { return settings.begin() + static_cast<std::ptrdiff_t>(k); };
    for (std::size_t r = 0; r + 1 < runs.size(); ++r)
        if (!std::is_sorted(at(runs[r]), at(runs[r + 1]), byTick))
            std::stable_sort(at(runs[r]), at(runs[r + 1]), byTick);
    while (runs.size() > 2) {
        std::vector<std::size_t> merged;
        for (std::size_t r = 0; r + 1 < runs.size(); r += 2) {
            merged.push_back(runs[r]);
            if (r + 2 < runs.size())
                std::inplace_merge(at(runs[r]), at(runs[r + 1]), at(runs[r + 2]), byTick);
        }
        merged.push_back(runs.back());
        runs = std::move(merged);
    }
}

// The song's settings by tick, in track order where ticks are equal; and the channels it
// sends anything.
std::vector<TSetting> SongSettings(const TMidiFile& song, std::array<bool, 16>& used)
{
    std::vector<TSetting> settings;
    std::vector<std::size_t> runs {0}; // where each track's settings begin, and the end
    std::uint32_t channels = 0;        // a bit for each channel used
    std::array<std::uint8_t, 4096> statuses;
    for (int t = 0; t < song.TrackCount(); ++t) {
        const TMidiTrack& track = *song.TrackAt(t);
        for (int first = 0, taken = 0; first < track.EventTotal(); first += taken) {
            taken = track.StatusesAt(first, statuses);
            for (int k = 0; k < taken; ++k) {
                const std::uint8_t status = statuses[static_cast<std::size_t>(k)];
                if (status >= 0x80 && status < 0xF0)
                    channels |= 1u << (status & 0x0F);
                if (IsSetting(status)) {
                    const TMidiEvent event = *track.EventAt(first + k);
                    settings.push_back({event.AbsTime, status, event.Data1, event.Data2});
                }
            }
        }
        if (settings.size() > runs.back())
            runs.push_back(settings.size());
    }
    for (std::size_t channel = 0; channel < 16; ++channel)
        used[channel] = (channels >> channel & 1u) != 0;
    MergeRuns(settings, std::move(runs));
    return settings;
}

} // namespace

// A value that a setting gives a slot of its channel.
struct TChannelStates::TPlaced {
    std::int32_t Tick = 0;
    std::uint8_t Channel = 0;
    std::uint16_t Value = 0;
    std::size_t Slot = 0; // in its channel
};

// Where the settings, taken in song order, go: a data entry to the parameter selected at
// the time, numbered in its channel as the song first gives it a value.
class TChannelStates::TSlotFinder {
public:
    explicit TSlotFinder(std::array<std::vector<TParameter>, 16>& parameters_) : parameters(parameters_) {}

    void Place(const TSetting& setting, std::vector<TPlaced>& placed)
    {
        const std::uint8_t channel = setting.Status & 0x0F;
        const std::uint8_t controller = setting.Data1;
        const auto place = [&](std::size_t slot, std::uint16_t value) { placed.push_back({setting.Tick, channel, value, slot}); };
        switch (setting.Status & 0xF0) {
        case 0xB0:
            if (controller == DataEntry || controller == DataEntryLsb) {
                if (const std::optional<std::size_t> slot = ParameterSlot(channel))
                    place(*slot + (controller == DataEntryLsb ? 1 : 0), setting.Data2);
            } else if (controller != DataIncrement && controller != DataDecrement && controller < FirstModeController) {
                place(controller, setting.Data2);
                if (IsSelection(controller)) {
                    TSelection& selection = selections[channel];
                    selection.Numbers[controller - NrpnLsb] = setting.Data2 & 0x7F;
                    selection.Nrpn = controller == NrpnLsb || controller == NrpnMsb;
                    place(SelectionSlot, selection.Nrpn ? 1 : 0);
                }
            }
            break;
        case 0xC0: place(ProgramSlot, setting.Data1); break;
        case 0xD0: place(PressureSlot, setting.Data1); break;
        case 0xE0: place(BendSlot, static_cast<std::uint16_t>(setting.Data1 | setting.Data2 << 7)); break;
        default: break;
        }
    }

private:
    static constexpr std::uint8_t Unset = 0xFF;
    static constexpr std::uint16_t NoIndex = 0xFFFF;

    // The parameter numbers last sent on a channel, in controller order from NRPN LSB on,
    // in seven bits as a device takes them; and which kind was sent last.
    struct TSelection {
        std::array<std::uint8_t, 4> Numbers {Unset, Unset, Unset, Unset};
        bool Nrpn = false;
    };

    // The first of the two slots of the parameter selected on the channel, added where it
    // is new; none while the selection is unset or null.
    std::optional<std::size_t> ParameterSlot(std::uint8_t channel)
    {
        const TSelection& selection = selections[channel];
        const std::uint8_t msb = selection.Numbers[(selection.Nrpn ? NrpnMsb : RpnMsb) - NrpnLsb];
        const std::uint8_t lsb = selection.Numbers[(selection.Nrpn ? NrpnLsb : RpnLsb) - NrpnLsb];
        if (msb == Unset || lsb == Unset || (msb == 127 && lsb == 127))
            return std::nullopt;
        const auto number = static_cast<std::uint16_t>(msb << 7 | lsb);
        std::vector<std::uint16_t>& index = indexOf[std::size_t {channel} * 2 + (selection.Nrpn ? 1 : 0)];
        if (index.empty())
            index.assign(1 << 14, NoIndex);
        if (index[number] == NoIndex) {
            index[number] = static_cast<std::uint16_t>(parameters[channel].size());
            parameters[channel].push_back({selection.Nrpn, number});
        }
        return FirstParameterSlot + 2 * std::size_t {index[number]};
    }

    std::array<TSelection, 16> selections;
    // For each channel's RPNs and then its NRPNs, made on the first: each number's index
    // in the channel's parameters, or NoIndex.
    std::array<std::vector<std::uint16_t>, 32> indexOf;
    std::array<std::vector<TParameter>, 16>& parameters; // the summary's
};

TChannelStates::TChannelStates(const TMidiFile& song)
{
    const std::vector<TSetting> settings = SongSettings(song, used);
    std::vector<TPlaced> placed;
    placed.reserve(settings.size());
    TSlotFinder finder(parameters);
    for (const TSetting& setting : settings)
        finder.Place(setting, placed);
    File(placed);
}

// Gives each channel the song sets anything on its slots, and files the changes by slot,
// in song order: a counting sort.
void TChannelStates::File(const std::vector<TPlaced>& placed)
{
    std::array<bool, 16> set {};
    for (const TPlaced& change : placed)
        set[change.Channel] = true;
    for (std::size_t channel = 0; channel < 16; ++channel)
        channelSlots[channel + 1] = channelSlots[channel] + (set[channel] ? FirstParameterSlot + 2 * parameters[channel].size() : 0);
    std::vector<std::size_t> next(channelSlots[16] + 1, 0);
    for (const TPlaced& change : placed)
        ++next[channelSlots[change.Channel] + change.Slot + 1];
    std::partial_sum(next.begin(), next.end(), next.begin());
    slotChanges = next;
    changes.resize(placed.size());
    for (const TPlaced& change : placed)
        changes[next[channelSlots[change.Channel] + change.Slot]++] = {change.Tick, change.Value};
}

// The value of the slot's last change below tick limit; NoValue where there is none.
std::uint16_t TChannelStates::ValueBefore(std::size_t slot, std::int64_t limit) const
{
    const auto first = changes.begin() + static_cast<std::ptrdiff_t>(slotChanges[slot]);
    const auto last = changes.begin() + static_cast<std::ptrdiff_t>(slotChanges[slot + 1]);
    const auto after = std::partition_point(first, last, [limit](const TChange& change) { return change.Tick < limit; });
    return after == first ? NoValue : std::prev(after)->Value;
}

std::vector<TShortMessage> TChannelStates::MessagesBefore(std::int64_t limit) const
{
    std::vector<TShortMessage> messages;
    for (std::uint8_t channel = 0; channel < 16; ++channel)
        if (channelSlots[channel] != channelSlots[channel + 1])
            AppendChannel(messages, channel, limit);
    return messages;
}

void TChannelStates::AppendChannel(std::vector<TShortMessage>& messages, std::uint8_t channel, std::int64_t limit) const
{
    const std::size_t slots = channelSlots[channel];
    const auto control = static_cast<std::uint8_t>(0xB0 | channel);
    auto controller = [&](std::uint8_t number) {
        if (EverSet(slots + number))
            messages.push_back(Message(control, number, Or(ValueBefore(slots + number, limit), ResetValue(number))));
    };
    controller(BankSelect);
    controller(BankSelectLsb);
    if (EverSet(slots + ProgramSlot))
        messages.push_back(Message(0xC0 | channel, Or(ValueBefore(slots + ProgramSlot, limit), 0)));
    for (std::uint8_t number = 1; number < FirstModeController; ++number)
        if (number != BankSelectLsb && !IsSelection(number)) // data entries and increments have no slot of their own
            controller(number);
    AppendParameters(messages, channel, limit);
    if (EverSet(slots + BendSlot)) {
        const std::uint16_t bend = Or(ValueBefore(slots + BendSlot, limit), 0x2000);
        messages.push_back(Message(0xE0 | channel, bend & 0x7F, bend >> 7));
    }
    if (EverSet(slots + PressureSlot))
        messages.push_back(Message(0xD0 | channel, Or(ValueBefore(slots + PressureSlot, limit), 0)));
}

// Each parameter's value behind its own selection, then the selection in force.
void TChannelStates::AppendParameters(std::vector<TShortMessage>& messages, std::uint8_t channel, std::int64_t limit) const
{
    const std::size_t slots = channelSlots[channel];
    const auto control = static_cast<std::uint8_t>(0xB0 | channel);
    for (std::size_t p = 0; p < parameters[channel].size(); ++p) {
        const TParameter& parameter = parameters[channel][p];
        const std::size_t slot = slots + FirstParameterSlot + 2 * p;
        std::array<std::uint16_t, 2> value {ValueBefore(slot, limit), ValueBefore(slot + 1, limit)};
        if (value[0] == NoValue && !ResetValue(parameter.Nrpn, parameter.Number, value))
            continue;
        messages.push_back(Message(control, parameter.Nrpn ? NrpnMsb : RpnMsb, parameter.Number >> 7));
        messages.push_back(Message(control, parameter.Nrpn ? NrpnLsb : RpnLsb, parameter.Number & 0x7F));
        messages.push_back(Message(control, DataEntry, value[0]));
        if (value[1] != NoValue)
            messages.push_back(Message(control, DataEntryLsb, value[1]));
    }
    if (!EverSet(slots + SelectionSlot))
        return;
    const bool nrpn = ValueBefore(slots + SelectionSlot, limit) == 1;
    const std::uint8_t msb = nrpn ? NrpnMsb : RpnMsb, lsb = nrpn ? NrpnLsb : RpnLsb;
    messages.push_back(Message(control, msb, Or(ValueBefore(slots + msb, limit), 127)));
    messages.push_back(Message(control, lsb, Or(ValueBefore(slots + lsb, limit), 127)));
}
