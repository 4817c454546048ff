#include "application/SongOutput.h"

#include "application/ChannelsWindow.h"
#include "application/KeyLighting.h"
#include "application/OutputSession.h"

TSongOutput::TSongOutput(TOutputSession& output_, TKeyLighting& keys_, TChannelsWindow& channels_)
    : output(output_), keys(keys_), channels(channels_)
{
}

// Every message of the song passes here as the channel rules let it out: a key lights at
// the pitch heard, when it is heard (where the device plays a while after the moment, that
// much later).
void TSongOutput::Send(const TShortMessage& message, std::optional<std::chrono::steady_clock::time_point> moment)
{
    if ((message[0] & 0xF0) == 0xC0)
        channels.ShowProgram(message[0] & 0x0F, message[1]);
    const auto delay = output.HeardDelay();
    if (delay > delay.zero())
        keys.ShowAt(moment.value_or(std::chrono::steady_clock::now()) + delay, TNoteSource::Song, message[0], message[1], message[2]);
    else
        keys.Show(TNoteSource::Song, message[0], message[1], message[2]);
    TMidiOutput* device = output.Device();
    if (!device)
        return;
    if (moment)
        device->SendShortAt(message[0], message[1], message[2], *moment);
    else
        device->SendShort(message[0], message[1], message[2]);
}

void TSongOutput::DropQueued()
{
    if (TMidiOutput* device = output.Device())
        device->Reset();
}

std::chrono::nanoseconds TSongOutput::HeardDelay() const
{
    return output.HeardDelay();
}

void TSongOutput::CatchUp(const std::function<void()>& send)
{
    if (TMidiOutput* device = output.Device())
        device->CatchUp(send);
    else
        send();
}

void TSongOutput::Silence()
{
    if (TMidiOutput* device = output.Device())
        device->Silence();
}

// MIDI's system reset, which the built-in synthesizer takes as "every channel as at power-on".
void TSongOutput::ResetChannels()
{
    if (TMidiOutput* device = output.Device())
        device->SendShort(0xFF, 0, 0);
}
