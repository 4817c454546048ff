/*
 * Folds the events each track has already passed into one slot per channel and setting, then lists
 * the filled slots as short messages. The tracks are read one after another, not merged by time,
 * so the time kept in each slot decides between them.
 */
#include "application/ChannelState.h"

#include <optional>

namespace {

constexpr std::uint8_t FirstModeController = 120;

// A message with the song time it was sent at; the latest one stays.
struct TSetting {
    std::int32_t Time = 0;
    TShortMessage Message {};
};

struct TChannel {
    std::array<std::optional<TSetting>, FirstModeController> Controllers;
    std::optional<TSetting> Program;
    std::optional<TSetting> PitchBend;
};

void Keep(std::optional<TSetting>& slot, const TMidiEvent& event)
{
    // The <= lets the event read later win a tie: of two values 10 and 90 at time 480 in one
    // track, 90 stays.
    if (!slot || slot->Time <= event.AbsTime)
        slot = TSetting {event.AbsTime, {event.Status, event.Data1, event.Data2}};
}

} // namespace

std::vector<TShortMessage> ChannelStateMessages(const TMidiFile& song)
{
    std::array<TChannel, 16> channels;
    for (int t = 0; t < song.TrackCount(); ++t) {
        const TMidiTrack& track = *song.TrackAt(t);
        for (int i = 0; i < track.NextIndex && i < track.EventTotal(); ++i) {
            const TMidiEvent event = *track.EventAt(i);
            // The low half of the status byte is the channel, the high half the kind: 0xB3 is a
            // controller on channel 3.
            TChannel& channel = channels[event.Status & 0x0F];
            switch (event.Status & 0xF0) {
            case 0xB0:
                if (event.Data1 < FirstModeController)
                    Keep(channel.Controllers[event.Data1], event);
                break;
            case 0xC0: Keep(channel.Program, event); break;
            case 0xE0: Keep(channel.PitchBend, event); break;
            default: break;
            }
        }
    }
    std::vector<TShortMessage> messages;
    for (const TChannel& channel : channels) {
        for (const auto& controller : channel.Controllers)
            if (controller)
                messages.push_back(controller->Message);
        // Pointers, because a braced list of the optionals themselves would copy them.
        for (const auto* setting : {&channel.Program, &channel.PitchBend})
            if (*setting)
                messages.push_back((*setting)->Message);
    }
    return messages;
}
