/*
 * Filters channel messages by mute, solo and transposition on their way to a sink. Pass records,
 * under the song's own key, the pitch a started note went out at, and the note's release or key
 * pressure looks it up there. The setters store the new choice first, then walk the same table to
 * end or restart the notes it affects. Silenced and Clear empty the table without sending
 * anything.
 */
#include "player/ChannelRules.h"

#include <algorithm>
#include <vector>

namespace {

constexpr std::uint8_t NoteOff = 0x80;
constexpr std::uint8_t NoteOn = 0x90;
constexpr std::uint8_t KeyPressure = 0xA0;

TShortMessage Message(std::uint8_t kind, std::uint8_t channel, int pitch, std::uint8_t data2)
{
    return {static_cast<std::uint8_t>(kind | channel), static_cast<std::uint8_t>(pitch), data2};
}

} // namespace

bool TChannelRules::Audible(int channel) const
{
    // Mute is tested first, so a channel both muted and soloed stays silent.
    if (muted[Index(channel)])
        return false;
    const bool anySolo = std::find(solo.begin(), solo.end(), true) != solo.end();
    return !anySolo || solo[Index(channel)];
}

void TChannelRules::SetMuted(int channel, bool value, const TMessageSink& send)
{
    muted[Index(channel)] = value;
    EndSilentNotes(send);
}

void TChannelRules::SetSolo(int channel, bool value, const TMessageSink& send)
{
    solo[Index(channel)] = value;
    EndSilentNotes(send);
}

// Every note ends first, then sounds again: no new pitch is cut by an old one's end.
void TChannelRules::SetTransposition(int semitones, const TMessageSink& send)
{
    semitones = std::clamp(semitones, -MostSemitones, MostSemitones);
    if (semitones == transposition)
        return;
    transposition = semitones;
    // With keys 60 and 62 held, a shift from 0 to +2 moves 60 to 62; sent at once, that note-on
    // would be cut by the old 62's end.
    std::vector<TShortMessage> again;
    for (std::uint8_t channel = 0; channel < ChannelCount; ++channel) {
        if (channel == DrumChannel)
            continue;
        for (std::uint8_t key = 0; key < 128; ++key) {
            TSounding& note = sounding[channel][key];
            if (note.Pitch < 0)
                continue;
            send(Message(NoteOff, channel, note.Pitch, 0));
            // Key 120 at +12 gives 132, out of range, so it becomes -1: the note is not struck
            // again, and shifting back does not revive it.
            note.Pitch = static_cast<std::int8_t>(Shifted(channel, key));
            if (note.Pitch >= 0)
                again.push_back(Message(NoteOn, channel, note.Pitch, note.Velocity));
        }
    }
    for (const TShortMessage& message : again)
        send(message);
}

void TChannelRules::Clear()
{
    *this = TChannelRules {};
}

void TChannelRules::Pass(const TShortMessage& message, const TMessageSink& send)
{
    const std::uint8_t kind = message[0] & 0xF0;
    const std::uint8_t channel = message[0] & 0x0F;
    if (kind != NoteOn && kind != NoteOff && kind != KeyPressure) {
        send(message);
        return;
    }
    const std::uint8_t key = message[1] & 0x7F;
    TSounding& note = sounding[channel][key];
    // A note-on with velocity 0 is a release in MIDI, so it goes on to the ending path below and
    // keeps its status.
    if (kind == NoteOn && message[2] != 0) {
        const int pitch = Audible(channel) ? Shifted(channel, key) : -1;
        if (pitch < 0)
            return;
        note = {static_cast<std::int8_t>(pitch), message[2]};
        send(Message(NoteOn, channel, pitch, message[2]));
        return;
    }
    // A note's end and its key pressure go to the pitch it sounds at; one the rules do not
    // know of (it began before a silence) goes where its key would sound now, unless its
    // channel is silent.
    const int pitch = note.Pitch >= 0 ? note.Pitch : Audible(channel) ? Shifted(channel, key) : -1;
    if (pitch < 0)
        return;
    // Key pressure leaves the note sounding, so its entry must stay for the release to find.
    if (kind != KeyPressure)
        note.Pitch = -1;
    send(Message(kind, channel, pitch, message[2]));
}

void TChannelRules::Silenced()
{
    for (auto& channel : sounding)
        channel.fill(TSounding {});
}

int TChannelRules::Shifted(std::uint8_t channel, std::uint8_t key) const
{
    const int pitch = channel == DrumChannel ? key : key + transposition;
    return pitch >= 0 && pitch < 128 ? pitch : -1;
}

// Checks every channel, because soloing one can silence the others. A channel made audible again
// gets nothing here: its held-back notes were not recorded.
void TChannelRules::EndSilentNotes(const TMessageSink& send)
{
    for (std::uint8_t channel = 0; channel < ChannelCount; ++channel) {
        if (Audible(channel))
            continue;
        for (TSounding& note : sounding[channel])
            if (note.Pitch >= 0) {
                send(Message(NoteOff, channel, note.Pitch, 0));
                note.Pitch = -1;
            }
    }
}
