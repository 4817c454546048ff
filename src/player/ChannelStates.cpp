#include "player/ChannelStates.h"

#include "platform/ChannelMessage.h"

#include <algorithm>
#include <numeric>
#include <span>

namespace {

constexpr std::uint8_t DataEntry = 6, DataEntryLsb = 38, BankSelect = 0, BankSelectLsb = 32;
constexpr std::uint8_t DataIncrement = 96, DataDecrement = 97;
constexpr std::uint8_t NrpnLsb = 98, NrpnMsb = 99, RpnLsb = 100, RpnMsb = 101;
constexpr std::uint8_t FirstModeController = platform::AllSoundOff;

// A channel's slots: its controllers by number, then these.
constexpr std::uint32_t ProgramSlot = 128, PressureSlot = 129, BendSlot = 130, SelectionSlot = 131, ChannelSlots = 132;
constexpr std::uint16_t NoValue = 0xFFFF;

// A program, controller, pressure or bend event of the song.
using TSetting = TShortEvent;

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

bool ByTick(const TSetting& a, const TSetting& b)
{
    return a.AbsTime < b.AbsTime;
}

// Sorts the settings by tick and keeps the order of those with equal ticks: a radix sort
// in digits of 11 bits over the ticks' range, as many passes as the range needs (two for
// the first 4 million ticks), whatever the number of tracks.
void SortByTick(std::span<TSetting> settings)
{
    constexpr unsigned DigitBits = 11;
    constexpr std::uint32_t DigitMask = (1u << DigitBits) - 1;
    const auto [first, last] = std::minmax_element(settings.begin(), settings.end(), ByTick);
    const auto low = static_cast<std::uint32_t>(first->AbsTime);
    const std::uint32_t range = static_cast<std::uint32_t>(last->AbsTime) - low;
    const auto offset = [low](const TSetting& setting) { return static_cast<std::uint32_t>(setting.AbsTime) - low; };
    std::vector<TSetting> from(settings.begin(), settings.end()), to(settings.size());
    for (unsigned shift = 0; shift < 32 && range >> shift != 0; shift += DigitBits) {
        std::array<std::size_t, DigitMask + 1> next {};
        for (const TSetting& setting : from)
            ++next[offset(setting) >> shift & DigitMask];
        std::exclusive_scan(next.begin(), next.end(), next.begin(), std::size_t {0});
        for (const TSetting& setting : from)
            to[next[offset(setting) >> shift & DigitMask]++] = setting;
        from.swap(to);
    }
    std::copy(from.begin(), from.end(), settings.begin());
}

// Puts each channel's settings in tick order, those with equal ticks in the order they
// come: the channels' states are their own. Where a channel's settings are spread over
// tracks, they are taken apart channel by channel (each mostly in a track of its own,
// and so in order already).
void OrderEachChannel(std::vector<TSetting>& settings)
{
    if (std::is_sorted(settings.begin(), settings.end(), ByTick))
        return; // one track, or tracks one after the other
    std::array<std::size_t, 17> starts {};
    for (const TSetting& setting : settings)
        ++starts[(setting.Status & 0x0F) + 1u];
    std::partial_sum(starts.begin(), starts.end(), starts.begin());
    std::vector<TSetting> byChannel(settings.size());
    std::array<std::size_t, 17> next = starts;
    for (const TSetting& setting : settings)
        byChannel[next[setting.Status & 0x0F]++] = setting;
    settings.swap(byChannel);
    for (std::size_t channel = 0; channel < 16; ++channel) {
        const auto channelSettings = std::span(settings).subspan(starts[channel], starts[channel + 1] - starts[channel]);
        if (!std::is_sorted(channelSettings.begin(), channelSettings.end(), ByTick))
            SortByTick(channelSettings);
    }
}

// The song's settings, each channel's by tick and in track order where ticks are equal;
// and the channels it sends anything.
std::vector<TSetting> SongSettings(const TMidiFile& song, std::array<bool, 16>& used)
{
    std::vector<TSetting> settings;
    std::uint32_t channels = 0;        // a bit for each channel used
    std::array<TShortEvent, 4096> events;
    for (int t = 0; t < song.TrackCount(); ++t) {
        const TMidiTrack& track = *song.TrackAt(t);
        for (int first = 0, taken = 0; first < track.EventTotal(); first += taken) {
            taken = track.ShortEventsAt(first, events);
            for (const TShortEvent& event : std::span(events).first(static_cast<std::size_t>(taken))) {
                if (event.Status >= 0x80 && event.Status < 0xF0)
                    channels |= 1u << (event.Status & 0x0F);
                if (IsSetting(event.Status))
                    settings.push_back(event);
            }
        }
    }
    for (std::size_t channel = 0; channel < 16; ++channel)
        used[channel] = (channels >> channel & 1u) != 0;
    OrderEachChannel(settings); // tracks were taken in order: equal ticks keep it
    return settings;
}

} // namespace

// Where the settings, taken in song order channel by channel, go: a data entry to the parameter selected at
// the time, given its slots as the song first gives it a value.
class TChannelStates::TSlotFinder {
public:
    explicit TSlotFinder(std::array<std::vector<TParameter>, 16>& parameters_) : parameters(parameters_) {}

    // Calls place(slot, value) for each value the setting gives.
    template <typename Place>
    void Find(const TSetting& setting, Place place)
    {
        const std::uint8_t channel = setting.Status & 0x0F;
        const std::uint8_t controller = setting.Data1;
        const auto channelSlot = [channel](std::uint32_t slot) { return channel * ChannelSlots + slot; };
        switch (setting.Status & 0xF0) {
        case 0xB0:
            if (controller == DataEntry || controller == DataEntryLsb) {
                if (const std::uint32_t slot = ParameterSlot(channel); slot != NoSlot)
                    place(slot + (controller == DataEntryLsb ? 1 : 0), setting.Data2);
            } else if (controller != DataIncrement && controller != DataDecrement && controller < FirstModeController) {
                place(channelSlot(controller), setting.Data2);
                if (IsSelection(controller)) {
                    TSelection& selection = selections[channel];
                    selection.Numbers[controller - NrpnLsb] = setting.Data2 & 0x7F;
                    selection.Nrpn = controller == NrpnLsb || controller == NrpnMsb;
                    place(channelSlot(SelectionSlot), selection.Nrpn ? 1 : 0);
                }
            }
            break;
        case 0xC0: place(channelSlot(ProgramSlot), setting.Data1); break;
        case 0xD0: place(channelSlot(PressureSlot), setting.Data1); break;
        case 0xE0: place(channelSlot(BendSlot), static_cast<std::uint16_t>(setting.Data1 | setting.Data2 << 7)); break;
        default: break;
        }
    }
    std::uint32_t SlotCount() const { return slotCount; }
    // For a pass over the same settings again: the parameters stay.
    void Restart() { selections = {}; }

private:
    static constexpr std::uint8_t Unset = 0xFF;
    static constexpr std::uint32_t NoSlot = 0; // a controller's: no parameter has it

    // The parameter numbers last sent on a channel, in controller order from NRPN LSB on,
    // in seven bits as a device takes them; and which kind was sent last.
    struct TSelection {
        std::array<std::uint8_t, 4> Numbers {Unset, Unset, Unset, Unset};
        bool Nrpn = false;
    };

    // The first of the two slots of the parameter selected on the channel, added where it
    // is new; NoSlot while the selection is unset or null.
    std::uint32_t ParameterSlot(std::uint8_t channel)
    {
        const TSelection& selection = selections[channel];
        const std::uint8_t msb = selection.Numbers[(selection.Nrpn ? NrpnMsb : RpnMsb) - NrpnLsb];
        const std::uint8_t lsb = selection.Numbers[(selection.Nrpn ? NrpnLsb : RpnLsb) - NrpnLsb];
        if (msb == Unset || lsb == Unset || (msb == 127 && lsb == 127))
            return NoSlot;
        const auto number = static_cast<std::uint16_t>(msb << 7 | lsb);
        std::vector<std::uint32_t>& slots = slotOf[std::size_t {channel} * 2 + (selection.Nrpn ? 1 : 0)];
        if (slots.empty())
            slots.assign(1 << 14, NoSlot);
        if (slots[number] == NoSlot) {
            slots[number] = slotCount;
            parameters[channel].push_back({selection.Nrpn, number, slotCount});
            slotCount += 2;
        }
        return slots[number];
    }

    std::array<TSelection, 16> selections;
    // For each channel's RPNs and then its NRPNs, made on the first: each number's first
    // slot, or NoSlot.
    std::array<std::vector<std::uint32_t>, 32> slotOf;
    std::array<std::vector<TParameter>, 16>& parameters; // the summary's
    std::uint32_t slotCount = 16 * ChannelSlots;
};

// Two passes over the settings: the first counts each slot's changes, the second files
// them by slot, each slot's in song order (a counting sort).
TChannelStates::TChannelStates(const TMidiFile& song)
{
    const std::vector<TSetting> settings = SongSettings(song, used);
    TSlotFinder finder(parameters);
    slotChanges.assign(finder.SlotCount() + 1, 0);
    for (const TSetting& setting : settings)
        finder.Find(setting, [&](std::uint32_t slot, std::uint16_t) {
            if (slot + 1 >= slotChanges.size())
                slotChanges.resize(std::size_t {finder.SlotCount()} + 1, 0); // a new parameter's two slots
            ++slotChanges[slot + 1];
        });
    std::partial_sum(slotChanges.begin(), slotChanges.end(), slotChanges.begin());
    std::vector<std::uint32_t> next(slotChanges.begin(), slotChanges.end() - 1);
    changes.resize(slotChanges.back());
    finder.Restart();
    for (const TSetting& setting : settings)
        finder.Find(setting, [&](std::uint32_t slot, std::uint16_t value) { changes[next[slot]++] = {setting.AbsTime, value}; });
}

// The value of the slot's last change below tick limit; NoValue where there is none.
std::uint16_t TChannelStates::ValueBefore(std::uint32_t slot, std::int64_t limit) const
{
    const auto first = changes.begin() + slotChanges[slot];
    const auto last = changes.begin() + slotChanges[slot + 1];
    const auto after = std::partition_point(first, last, [limit](const TChange& change) { return change.Tick < limit; });
    return after == first ? NoValue : std::prev(after)->Value;
}

std::vector<TShortMessage> TChannelStates::MessagesBefore(std::int64_t limit) const
{
    std::vector<TShortMessage> messages;
    if (changes.empty())
        return messages; // no song, or one that sets nothing
    for (std::uint8_t channel = 0; channel < 16; ++channel)
        if (slotChanges[channel * ChannelSlots] != slotChanges[(channel + 1) * ChannelSlots])
            AppendChannel(messages, channel, limit);
    return messages;
}

void TChannelStates::AppendChannel(std::vector<TShortMessage>& messages, std::uint8_t channel, std::int64_t limit) const
{
    const std::uint32_t slots = channel * ChannelSlots;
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
        if (number != BankSelectLsb && !IsSelection(number)) // the parameters' selection comes after their values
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
    const auto control = static_cast<std::uint8_t>(0xB0 | channel);
    for (const TParameter& parameter : parameters[channel]) {
        std::array<std::uint16_t, 2> value {ValueBefore(parameter.Slot, limit), ValueBefore(parameter.Slot + 1, limit)};
        if (value[0] == NoValue) {
            const std::uint16_t fine = value[1]; // given before the coarse value, it stays
            if (!ResetValue(parameter.Nrpn, parameter.Number, value))
                continue;
            if (fine != NoValue)
                value[1] = fine;
        }
        messages.push_back(Message(control, parameter.Nrpn ? NrpnMsb : RpnMsb, parameter.Number >> 7));
        messages.push_back(Message(control, parameter.Nrpn ? NrpnLsb : RpnLsb, parameter.Number & 0x7F));
        messages.push_back(Message(control, DataEntry, value[0]));
        if (value[1] != NoValue)
            messages.push_back(Message(control, DataEntryLsb, value[1]));
    }
    const std::uint32_t slots = channel * ChannelSlots;
    if (!EverSet(slots + SelectionSlot))
        return;
    const bool nrpn = ValueBefore(slots + SelectionSlot, limit) == 1;
    const std::uint8_t msb = nrpn ? NrpnMsb : RpnMsb, lsb = nrpn ? NrpnLsb : RpnLsb;
    messages.push_back(Message(control, msb, Or(ValueBefore(slots + msb, limit), 127)));
    messages.push_back(Message(control, lsb, Or(ValueBefore(slots + lsb, limit), 127)));
}
