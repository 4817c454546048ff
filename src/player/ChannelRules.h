#pragma once

// What the listener chose about the song's channels: muted ones, soloed ones and a
// transposition. Applied to every message as it leaves for the device, while playing
// and while writing the song as sound, so that both give the same music.

#include "player/ShortMessage.h"

#include <array>
#include <cstdint>
#include <functional>
using TMessageSink = std::function<void(const TShortMessage&)>;

class TChannelRules {
public:
    static constexpr int ChannelCount = 16;
    static constexpr std::uint8_t DrumChannel = 9; // channel 10: keys are instruments, not pitches
    static constexpr int MostSemitones = 12;

    bool Muted(int channel) const { return muted[Index(channel)]; }
    bool Solo(int channel) const { return solo[Index(channel)]; }
    // Sounds: not muted, and soloed where any channel is.
    bool Audible(int channel) const;
    // Semitones every channel but the drums is shifted by: -12 to 12.
    int Transposition() const { return transposition; }

    // Each change hands send what makes it heard at once: the notes that may no longer
    // sound end, and on a transposition the sounding notes sound again at their new pitch.
    void SetMuted(int channel, bool value, const TMessageSink& send);
    void SetSolo(int channel, bool value, const TMessageSink& send);
    void SetTransposition(int semitones, const TMessageSink& send); // clamped to ±MostSemitones
    // Every choice back to none (a new song); the sounding notes are forgotten.
    void Clear();

    // Hands send the message as the rules let it out: notes of a silent channel stay
    // back, notes shift, a note ends at the pitch it started on; everything else passes.
    void Pass(const TShortMessage& message, const TMessageSink& send);
    // Every sound has ended (all notes off went out): no note needs ending any more.
    void Silenced();

private:
    static std::size_t Index(int channel) { return static_cast<std::size_t>(channel) & 15; }
    // The pitch a key of the channel sounds at now; -1 outside the MIDI range.
    int Shifted(std::uint8_t channel, std::uint8_t key) const;
    void EndSilentNotes(const TMessageSink& send);

    // A note the rules let out and that has not ended: key to the pitch it sounds at.
    struct TSounding {
        std::int8_t Pitch = -1; // -1: not sounding
        std::uint8_t Velocity = 0;
    };

    std::array<bool, ChannelCount> muted {};
    std::array<bool, ChannelCount> solo {};
    int transposition = 0;
    std::array<std::array<TSounding, 128>, ChannelCount> sounding {};
};
