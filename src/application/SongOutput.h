#pragma once

// Where the transport sends the song: the output device, lighting the keys and showing the
// channels' programs on the way.

#include "player/Transport.h"

class TChannelsWindow;
class TKeyLighting;
class TOutputSession;

class TSongOutput : public TTransportOutput {
public:
    TSongOutput(TOutputSession& output, TKeyLighting& keys, TChannelsWindow& channels); // all borrowed

    void Send(const TShortMessage& message, std::optional<std::chrono::steady_clock::time_point> moment) override;
    void DropQueued() override;
    void Silence() override;
    std::chrono::nanoseconds HeardDelay() const override;
    void CatchUp(const std::function<void()>& send) override;
    void ResetChannels() override;

private:
    TOutputSession& output;
    TKeyLighting& keys;
    TChannelsWindow& channels;
};
