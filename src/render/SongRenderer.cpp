#include "render/SongRenderer.h"

#include "devices/FluidSynthDriver.h"
#include "devices/MidiOutSystem.h"
#include "devices/PeakLimiter.h"
#include "devices/Synthesizer.h"
#include "platform/ChannelMessage.h"
#include "player/TempoMap.h"
#include "song/MidiFile.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace render {

namespace {

constexpr std::size_t ChunkFrames = 4096; // written to the file at once
constexpr double SilentPeak = 1e-4;       // -80 dB: the tail has died away, once a tenth of a second is

std::unique_ptr<TMidiFile> ReadSong(const std::string& songFile)
{
    auto song = std::make_unique<TMidiFile>();
    song->SetFileName(songFile);
    try {
        song->LoadSong();
    } catch (const std::exception& error) {
        throw ERenderError("The song " + songFile + " could not be read: " + error.what());
    }
    return song;
}

bool SameFile(const std::string& a, const std::string& b)
{
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

// Walks the song's channel messages in the order the player sends them: by the block
// their time falls in, and within a block track by track.
class TEventWalk {
public:
    TEventWalk(const TMidiFile& walked, const TTempoMap& songTime, double tempoFactor)
        : song(walked), map(songTime), framesPerMs(RenderRate / 1000.0 / tempoFactor),
          next(static_cast<std::size_t>(walked.TrackCount()), 0)
    {
        for (int t = 0; t < song.TrackCount(); ++t)
            lastFrame = std::max(lastFrame, FrameOf(song.TrackAt(t)->LastEventTime()));
    }

    // Hands send every message whose nearest block boundary is at or before frame.
    template <typename Send>
    void SendDue(std::int64_t frame, Send send)
    {
        const double limit = static_cast<double>(frame) + RenderBlockFrames / 2.0;
        for (int t = 0; t < song.TrackCount(); ++t) {
            const TMidiTrack& track = *song.TrackAt(t);
            int& index = next[static_cast<std::size_t>(t)];
            for (; index < track.EventTotal() && FrameOf(track.AbsTimeAt(index)) < limit; ++index)
                if (IsChannelStatus(track.StatusAt(index))) {
                    const TMidiEvent event = *track.EventAt(index);
                    send(TShortMessage {event.Status, event.Data1, event.Data2});
                }
        }
    }

    // The block boundary at which SendDue sends the next message; past the end without one.
    std::int64_t NextBoundary() const
    {
        double soonest = std::numeric_limits<double>::infinity();
        for (int t = 0; t < song.TrackCount(); ++t)
            if (const int index = next[static_cast<std::size_t>(t)]; index < song.TrackAt(t)->EventTotal())
                soonest = std::min(soonest, FrameOf(song.TrackAt(t)->AbsTimeAt(index)));
        if (soonest == std::numeric_limits<double>::infinity())
            return std::numeric_limits<std::int64_t>::max();
        // The first boundary that the event lies less than half a block before.
        return (static_cast<std::int64_t>(std::floor((soonest - RenderBlockFrames / 2.0) / RenderBlockFrames)) + 1) * RenderBlockFrames;
    }

    // Where the last event falls, in frames.
    double LastFrame() const { return lastFrame; }

private:
    double FrameOf(std::int32_t tick) const { return map.MsAt(std::max(0, tick)) * framesPerMs; }

    const TMidiFile& song;
    const TTempoMap& map;
    const double framesPerMs;
    std::vector<int> next; // by track: its next event
    double lastFrame = 0;
};

// What the synthesizer renders, on its way into the file: through the limiter where the
// file cannot hold sound beyond full scale, with the limiter's delay taken out.
class TSoundWriter {
public:
    TSoundWriter(devices::TFluidSynth& synthesizer, TAudioFile& written)
        : synth(synthesizer), file(written)
    {
        if (!file.HoldsFloats()) {
            limiter.emplace(RenderRate, devices::TPeakLimiter::FileLookAheadSeconds);
            delayLeft = static_cast<std::size_t>(limiter->LatencyFrames());
        }
    }

    // Renders span frames (at most ChunkFrames) and writes them; gives their peak as the
    // synthesizer rendered them.
    float Write(std::size_t span)
    {
        synth.Render(left.data(), right.data(), static_cast<int>(span));
        float peak = 0;
        for (std::size_t i = 0; i < span; ++i)
            peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
        if (limiter)
            limiter->Process(left.data(), right.data(), static_cast<int>(span));
        const std::size_t skipped = std::min(span, delayLeft);
        delayLeft -= skipped;
        for (std::size_t i = skipped; i < span; ++i) {
            chunk[2 * (i - skipped)] = left[i];
            chunk[2 * (i - skipped) + 1] = right[i];
        }
        file.Write(chunk.data(), span - skipped);
        return peak;
    }

    // Writes what the limiter still holds: the file is as long as what was rendered.
    void Finish()
    {
        if (limiter)
            Write(static_cast<std::size_t>(limiter->LatencyFrames()));
    }

private:
    devices::TFluidSynth& synth;
    TAudioFile& file;
    std::optional<devices::TPeakLimiter> limiter;
    std::size_t delayLeft = 0; // frames the limiter has yet to hold back
    std::vector<float> left = std::vector<float>(ChunkFrames), right = std::vector<float>(ChunkFrames);
    std::vector<float> chunk = std::vector<float>(2 * ChunkFrames);
};

} // namespace

bool RenderSong(const std::string& songFile, const std::string& target, const TRenderOptions& options,
    const std::function<void(double)>& progress, const std::atomic<bool>& cancel)
{
    if (SameFile(songFile, target))
        throw ERenderError("The song cannot be written over itself: choose another name.");
    const std::unique_ptr<TMidiFile> song = ReadSong(songFile);
    const TTempoMap map(*song);
    if (!map.Moves())
        throw ERenderError("The song " + songFile + " has no time to play in (its division is 0).");
    std::unique_ptr<devices::TFluidSynth> synth;
    try {
        const std::string soundFont = options.SoundFont.empty() ? devices::FindSoundFont() : options.SoundFont;
        synth = std::make_unique<devices::TFluidSynth>(soundFont, RenderRate, options.Threads);
    } catch (const std::exception& error) {
        throw ERenderError(error.what());
    }
    synth->SetGain(options.Gain);
    synth->SetEffects(options.Effects);
    TAudioFile file(target, RenderRate, options.Format);

    TEventWalk events(*song, map, options.TempoFactor);
    TChannelRules rules = options.Rules;
    rules.Silenced(); // what sounded in the window plays no part here
    const TMessageSink toSynth = [&synth](const TShortMessage& message) {
        synth->SendShort(devices::ValidShortMessage(platform::PackShortMessage(message[0], message[1], message[2])));
    };
    const double lastFrame = events.LastFrame();
    const double endFrame = lastFrame + LongestTailSeconds * RenderRate;
    TSoundWriter writer(*synth, file);
    std::int64_t silentFrames = 0;
    double reported = -1;
    // Up to the next message's block at once: FluidSynth renders in blocks of 64 frames
    // whatever it is asked for, and fewer calls cost less.
    for (std::int64_t frame = 0; static_cast<double>(frame) < endFrame && silentFrames < RenderRate / 10;) {
        if (cancel.load(std::memory_order_relaxed))
            return false; // the file removes its temporary self
        events.SendDue(frame, [&](const TShortMessage& message) { rules.Pass(message, toSynth); });
        const auto span = static_cast<std::size_t>(std::clamp<std::int64_t>(events.NextBoundary() - frame, RenderBlockFrames, ChunkFrames));
        const float peak = writer.Write(span);
        frame += static_cast<std::int64_t>(span);
        const bool pastTheEvents = static_cast<double>(frame) > lastFrame;
        silentFrames = pastTheEvents && synth->ActiveVoices() == 0 && peak < SilentPeak ? silentFrames + static_cast<std::int64_t>(span) : 0;
        const double done = std::min(1.0, static_cast<double>(frame) / std::max(1.0, lastFrame));
        if (progress && done - reported >= 0.005) {
            progress(done);
            reported = done;
        }
    }
    writer.Finish();
    file.Commit();
    if (progress)
        progress(1.0);
    return true;
}

} // namespace render
