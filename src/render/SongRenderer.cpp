#include "render/SongRenderer.h"

#include "devices/FluidSynthDriver.h"
#include "devices/Synthesizer.h"
#include "player/TempoMap.h"
#include "song/MidiFile.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

namespace render {

namespace {

constexpr std::size_t ChunkFrames = 4096; // written to the file at once
constexpr double SilentPeak = 1e-4;       // -80 dB: the tail has died away
constexpr int SilentBlocksToEnd = RenderRate / 10 / RenderBlockFrames;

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
                if (const std::uint8_t status = track.StatusAt(index); status >= 0x80 && status < 0xF0) {
                    const TMidiEvent event = *track.EventAt(index);
                    send(std::uint32_t {event.Status} | std::uint32_t {event.Data1} << 8 | std::uint32_t {event.Data2} << 16);
                }
        }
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
    TAudioFile file(target, RenderRate, options.Format);

    TEventWalk events(*song, map, options.TempoFactor);
    const double lastFrame = events.LastFrame();
    const double endFrame = lastFrame + LongestTailSeconds * RenderRate;
    std::vector<float> left(RenderBlockFrames), right(RenderBlockFrames), chunk;
    chunk.reserve(2 * ChunkFrames);
    int silentBlocks = 0;
    double reported = -1;
    for (std::int64_t frame = 0; static_cast<double>(frame) < endFrame; frame += RenderBlockFrames) {
        events.SendDue(frame, [&](std::uint32_t message) { synth->SendShort(message); });
        synth->Render(left.data(), right.data(), RenderBlockFrames);
        float peak = 0;
        for (int i = 0; i < RenderBlockFrames; ++i) {
            chunk.push_back(left[std::size_t(i)]);
            chunk.push_back(right[std::size_t(i)]);
            peak = std::max({peak, std::abs(left[std::size_t(i)]), std::abs(right[std::size_t(i)])});
        }
        const bool pastTheEvents = static_cast<double>(frame) > lastFrame;
        silentBlocks = pastTheEvents && synth->ActiveVoices() == 0 && peak < SilentPeak ? silentBlocks + 1 : 0;
        const bool last = silentBlocks >= SilentBlocksToEnd;
        if (chunk.size() >= 2 * ChunkFrames || last) {
            if (cancel.load(std::memory_order_relaxed))
                return false; // the file removes its temporary self
            file.Write(chunk.data(), chunk.size() / 2);
            chunk.clear();
            const double done = std::min(1.0, static_cast<double>(frame) / std::max(1.0, lastFrame));
            if (progress && done - reported >= 0.005) {
                progress(done);
                reported = done;
            }
        }
        if (last)
            break;
    }
    if (!chunk.empty())
        file.Write(chunk.data(), chunk.size() / 2);
    file.Commit();
    if (progress)
        progress(1.0);
    return true;
}

} // namespace render
