#include "devices/FluidSynthDriver.h"

#include "devices/AudioLibraries.h"
#include "devices/JackLife.h"
#include "devices/MidiOutSystem.h"
#include "devices/PipeWireStream.h"
#include "devices/PulseStream.h"
#include "devices/Silence.h"
#include "devices/SynthFeed.h"
#include "devices/SynthHandover.h"

#include <fluidsynth.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace devices {

namespace {

std::mutex soundFontLock; // guards the two below
std::string& ChosenSoundFont()
{
    static std::string chosen;
    return chosen;
}
TSoundEffects& ChosenEffects()
{
    static TSoundEffects chosen;
    return chosen;
}

constexpr std::uint32_t SystemReset = 0xFF; // as a short message: every sound off, every channel as at power-on

// An opening waits this long at most for the audio stream it starts: no server found is
// known by then, and a server that hangs holds up the window no longer.
constexpr auto OpenWait = std::chrono::milliseconds(500);
// A stream's start that takes longer hangs on a server held still (after PulseAudio's own
// limit, ALSA's default device may lead to the same server): no audio until it answers.
constexpr auto StartLimit = std::chrono::milliseconds(3000);
// After a SoundFont has taken over, the one before sounds its notes to their ends and then
// its reverb's tail, but no longer than the limit: a note held for ever is cut there.
constexpr auto ReverbTail = std::chrono::milliseconds(1500);
constexpr auto HandoverLimit = std::chrono::seconds(10);

// The driver's two synthesizers, shared with every stream that plays them: a stream's start
// that hangs may outlive the driver.
struct TSynthesizers {
    // Written by the loader thread, then by the thread of each new SoundFont, one after the other.
    std::unique_ptr<TFluidSynth> Loaded;
    std::unique_ptr<TFluidSynth> LiveLoaded;
    TSynthSlot Song; // the song's synthesizer, once it is ready
    TSynthSlot Live; // what is played live, on a sound server
};

// The synthesizer's audio on the sound server, with the feeds it plays. It runs from the
// first opening for the driver's life: a stream that the server has only just started can
// take it a second to settle, which would hold up every "Anhalten" and the start of every
// song; closed, it plays silence.
//
// On PulseAudio (and PipeWire's pulse server) there are two paths, each a synthesizer on
// a stream of its own: the song, known in advance, on a deep stream that rides out late
// wake-ups of this machine and cycles the server misses; what is played live (a clicked
// key, a MIDI keyboard) on a shallow one that sounds at once, on PipeWire through its own
// protocol. On ALSA and JACK both go through one synthesizer on FluidSynth's own driver.
class TSynthStream {
public:
    // liveSynthRate: the rate the live synthesizer was made at, once it has been.
    TSynthStream(std::shared_ptr<const TSynthesizers> playing, std::optional<int> liveSynthRate)
        : synths(std::move(playing)), song(synths->Song), live(synths->Live), liveMadeAt(liveSynthRate),
          settings(new_fluid_settings()) {}
    ~TSynthStream()
    {
        LetGo(audio, jackLife);
        delete_fluid_settings(settings);
    }
    TSynthStream(const TSynthStream&) = delete;
    TSynthStream& operator=(const TSynthStream&) = delete;

    // PulseAudio first, through streams of our own that hold time on a busy machine; then
    // FluidSynth's own drivers for ALSA and JACK, JACK at its server's rate. False when
    // none takes the stream.
    bool Start()
    {
        rate = TFluidSynth::SampleRate;
        songFeed = std::make_unique<TSynthFeed>(song, std::int64_t {SynthScheduleDelayMs} * 1'000'000, rate);
        deep = std::make_unique<TPulseStream>(*songFeed, rate, SongBufferMs * rate / 1000, "Korvanel GM Synthesizer");
        if (deep->Start() && StartShallow())
            return true;
        deep.reset();
        shallow.reset();
        liveFeed.reset();
        liveRate = rate;
        fluid_settings_setint(settings, "audio.period-size", SynthPeriodFrames);
        fluid_settings_setint(settings, "audio.periods", SynthPeriods);
        for (const char* driver : {"alsa", "jack"}) {
            if (std::string_view(driver) == "jack") { // at its server's rate
                jackLife = TJackLife::Now();
                const int serverRate = jackLife ? jackLife->SampleRate() : 0;
                if (serverRate <= 0)
                    break;
                rate = serverRate;
            }
            songFeed = std::make_unique<TSynthFeed>(song, std::int64_t {SynthScheduleDelayMs} * 1'000'000, rate);
            fluid_settings_setnum(settings, "synth.sample-rate", rate);
            fluid_settings_setstr(settings, "audio.driver", driver);
            audio.reset(new_fluid_audio_driver2(settings, RenderPeriod, songFeed.get()));
            if (audio)
                return true;
        }
        return false;
    }

    // The song's messages.
    TSynthFeed& SongFeed() { return *songFeed; }
    // What is played live: ahead of everything the song has queued.
    TSynthFeed& LiveFeed() { return liveFeed ? *liveFeed : *songFeed; }
    // What the song's stream holds and has not played is dropped: a stop is heard at once.
    void Flush()
    {
        if (deep)
            deep->Flush();
    }
    // The song's feed takes no message until the song's stream is flushed (CatchUp), which
    // then plays first what was sent meanwhile: none of it is lost in the flush. Only the
    // deep stream holds sound to drop.
    void HoldBack()
    {
        if (deep)
            songFeed->HoldBack();
    }
    void CatchUp()
    {
        if (deep && !deep->Flush())
            songFeed->TakeAgain(); // nothing to drop: the feed plays on as it was
    }
    // False once the sound server it played on has gone (a desktop restarts it now and
    // then): a stream made anew finds the server that took its place.
    bool Connected() const
    {
        if (deep)
            return deep->Connected() && shallow->Connected();
        return !jackLife || !jackLife->Ended();
    }
    // From a message's moment to its sound: the feed's delay, then the song's stream's
    // latency (as the server reports it, smoothed; the driver's buffer on ALSA and JACK).
    std::int64_t HeardDelayNs() const
    {
        const std::int64_t buffer = deep ? deep->LatencyNs() : std::int64_t {SynthPeriods} * SynthPeriodFrames * 1'000'000'000 / rate;
        return std::int64_t {SynthScheduleDelayMs} * 1'000'000 + buffer;
    }
    // Frames a second the song's stream plays: its synthesizer must render at it.
    int Rate() const { return rate; }
    // The same for what is played live.
    int LiveRate() const { return liveRate; }

private:
    // On PipeWire through its own protocol, where a note waits for no buffer of its pulse
    // server; else on the pulse server. On PipeWire at the graph's own rate: nothing is
    // resampled on the way, and a cycle is a whole number of the synthesizer's blocks, so a
    // note waits for neither. A live synthesizer made already keeps its rate, which either
    // server resamples.
    bool StartShallow()
    {
        static constexpr const char* Name = "Korvanel GM Synthesizer (live)";
        if (const std::optional<std::uint32_t> cookie = deep->PipeWireCookie()) {
            const int graphRate = deep->ServerRate();
            liveRate = liveMadeAt.value_or(graphRate >= TFluidSynth::LowestRate && graphRate <= TFluidSynth::HighestRate ? graphRate : rate);
            liveFeed = std::make_unique<TSynthFeed>(live, 0, liveRate);
            shallow = std::make_unique<TPipeWireStream>(*liveFeed, liveRate, Name, *cookie);
            if (shallow->Start())
                return true;
            shallow.reset(); // before the feed it renders
        }
        liveRate = liveMadeAt.value_or(rate);
        liveFeed = std::make_unique<TSynthFeed>(live, 0, liveRate);
        shallow = std::make_unique<TPulseStream>(*liveFeed, liveRate, TPulseStream::ShallowBufferFrames, Name);
        return shallow->Start();
    }

    // Audio thread.
    static int RenderPeriod(void* data, int frames, int, float*[], int outputCount, float* outputs[])
    {
        if (outputCount < 2)
            return FLUID_FAILED;
        static_cast<TSynthFeed*>(data)->RenderNow(outputs[0], outputs[1], frames);
        return FLUID_OK;
    }

    const std::shared_ptr<const TSynthesizers> synths;
    const TSynthSlot& song; // the synthesizers', as is live
    const TSynthSlot& live;
    const std::optional<int> liveMadeAt;
    int rate = TFluidSynth::SampleRate;
    int liveRate = TFluidSynth::SampleRate;
    std::unique_ptr<TSynthFeed> songFeed;
    std::unique_ptr<TSynthFeed> liveFeed; // on a sound server only
    std::unique_ptr<TPulseStream> deep;   // the song's, on a sound server
    std::unique_ptr<TAudioStream> shallow; // what is played live, on a sound server
    fluid_settings_t* settings = nullptr;  // owned: the stream's own settings
    // ALSA's or JACK's stream.
    std::unique_ptr<fluid_audio_driver_t, decltype(&delete_fluid_audio_driver)> audio {nullptr, delete_fluid_audio_driver};
    std::optional<TJackLife> jackLife;      // of the server JACK's stream plays on
};

// A stream started on a thread of its own, so that a server that hangs holds up no caller.
// Abandoned while it hangs, the thread ends what it made by itself.
class TStreamStart {
public:
    static std::shared_ptr<TStreamStart> Begin(std::shared_ptr<const TSynthesizers> synths, std::optional<int> liveRate)
    {
        auto start = std::make_shared<TStreamStart>();
        std::thread([start, synths = std::move(synths), liveRate]() mutable {
            auto made = std::make_shared<TSynthStream>(std::move(synths), liveRate);
            start->Finish(made->Start() ? std::move(made) : nullptr);
        }).detach();
        return start;
    }

    // Returns once the start is done, or at the latest so long after it began.
    void WaitAtMost(std::chrono::milliseconds sinceBegun)
    {
        std::unique_lock lock(guard);
        finished.wait_until(lock, begun + sinceBegun, [this] { return done.load(std::memory_order_relaxed); });
    }
    bool Done() const noexcept { return done.load(std::memory_order_acquire); }
    // Any thread: the stream once started; nullptr before, and where none started.
    TSynthStream* Stream() const noexcept { return started.load(std::memory_order_acquire); }
    // Still starting past StartLimit.
    bool Hanging() const noexcept { return !Done() && std::chrono::steady_clock::now() - begun > StartLimit; }

private:
    void Finish(std::shared_ptr<TSynthStream> made)
    {
        {
            const std::lock_guard lock(guard);
            stream = std::move(made);
            started.store(stream.get(), std::memory_order_release);
            done.store(true, std::memory_order_release);
        }
        finished.notify_all();
    }

    const std::chrono::steady_clock::time_point begun = std::chrono::steady_clock::now();
    std::mutex guard;
    std::condition_variable finished;
    std::shared_ptr<TSynthStream> stream; // written once, under the guard
    std::atomic<TSynthStream*> started {nullptr};
    std::atomic<bool> done {false};
};

// The open device: it feeds the stream its start gave, which lives at least as long; until
// then what it is sent is dropped.
class TSynthPort : public TMidiOutPort {
public:
    TSynthPort(std::shared_ptr<const TStreamStart> openedOn, const std::atomic<std::uint32_t>& driverState)
        : start(std::move(openedOn)), state(driverState) {}

    // No note of this opening may sound into the next one: what waits is dropped, what the
    // song's stream holds too, and the synthesizers are reset at once.
    ~TSynthPort() override
    {
        TSynthStream* stream = start->Stream();
        if (!stream)
            return;
        stream->SongFeed().Discard();
        stream->SongFeed().SendLive(SystemReset);
        if (&stream->LiveFeed() != &stream->SongFeed())
            stream->LiveFeed().SendLive(SystemReset);
        stream->Flush();
    }

    void SendShort(std::uint32_t message) noexcept override
    {
        if (TSynthStream* stream = start->Stream())
            stream->SongFeed().Send(message);
    }
    void SendShortAt(std::uint32_t message, std::int64_t dueNs) noexcept override
    {
        if (TSynthStream* stream = start->Stream())
            stream->SongFeed().Send(message, dueNs);
    }
    void SendLive(std::uint32_t message) noexcept override
    {
        if (TSynthStream* stream = start->Stream())
            stream->LiveFeed().SendLive(message);
    }
    // What waits is dropped and the song's notes end at once, before what the song's stream
    // holds is dropped: what the stream is given next is silent, however soon it comes.
    void Reset() noexcept override
    {
        TSynthStream* stream = start->Stream();
        if (!stream)
            return;
        stream->SongFeed().Discard();
        for (const std::uint32_t message : SilenceMessages())
            stream->SongFeed().SendLive(message);
        stream->Flush();
    }
    // The song's synthesizer plays on; only what its stream holds is dropped.
    void HoldBack() noexcept override
    {
        if (TSynthStream* stream = start->Stream())
            stream->HoldBack();
    }
    void CatchUp() noexcept override
    {
        if (TSynthStream* stream = start->Stream())
            stream->CatchUp();
    }

    std::uint32_t SendLong(const std::uint8_t* data, std::size_t size) override
    {
        TSynthStream* stream = start->Stream();
        if (!stream)
            return MMSYSERR_NOERROR; // dropped, as every message is without a stream
        return stream->SongFeed().SendSysex(data, size) ? MMSYSERR_NOERROR : MMSYSERR_INVALPARAM;
    }

    std::int64_t HeardDelayNs() const noexcept override
    {
        const TSynthStream* stream = start->Stream();
        return stream ? stream->HeardDelayNs() : 0;
    }
    // A stream whose server has gone plays on into silence, so that the song's time goes on:
    // rendering alone does not make it heard.
    bool Sounding() const noexcept override
    {
        TSynthStream* stream = start->Stream();
        return stream && stream->Connected() && stream->SongFeed().Sounding();
    }

    // No audio where the start failed or hangs, or once the stream's server has gone:
    // opening again finds the one there now.
    std::uint32_t State() const noexcept override
    {
        if (const TSynthStream* stream = start->Stream())
            return stream->Connected() ? state.load(std::memory_order_acquire) : MIDIERR_NOAUDIO;
        return start->Done() || start->Hanging() ? MIDIERR_NOAUDIO : MIDIERR_STILLLOADING;
    }

private:
    const std::shared_ptr<const TStreamStart> start;
    const std::atomic<std::uint32_t>& state; // the driver's
};

class TFluidSynthDriver : public TMidiOutDriver {
public:
    TFluidSynthDriver() : soundFont(SoundFontFile())
    {
        PrepareAudioLibraries();
        if (soundFont.empty())
            state = MIDIERR_NOSOUNDFONT;
    }

    // A start that hangs is left to end by itself.
    ~TFluidSynthDriver() override
    {
        ending = true;
        if (switcher.joinable())
            switcher.join();
        if (loader.joinable())
            loader.join(); // a SoundFont load cannot be cut short
    }

    int DeviceCount() override { return 1; }
    std::string DeviceName(int) override { return "Korvanel GM Synthesizer"; }

    // Succeeds while the SoundFont is still loading, and while the stream still starts past
    // OpenWait: the audio starts, the sound follows.
    std::uint32_t Open(int, std::unique_ptr<TMidiOutPort>& port) override
    {
        if (const std::uint32_t now = state; now != MMSYSERR_NOERROR && now != MIDIERR_STILLLOADING)
            return now;
        // A start that failed, or a stream whose server has gone, is tried afresh: a server
        // may be there now. Ports still open on the old one keep it until they close.
        if (start && start->Done() && !(start->Stream() && start->Stream()->Connected()))
            start.reset();
        if (!start)
            start = TStreamStart::Begin(synths, liveRateLoaded);
        start->WaitAtMost(OpenWait);
        const TSynthStream* stream = start->Stream();
        // The first opening starts the one load, at the stream's rates where they are known;
        // without a stream too, so that a SoundFont that cannot be loaded says so.
        if (!loader.joinable()) {
            liveRateLoaded = stream ? stream->LiveRate() : TFluidSynth::SampleRate;
            rateLoaded = stream ? stream->Rate() : TFluidSynth::SampleRate;
            loader = std::thread([this, rate = rateLoaded, liveRate = *liveRateLoaded] { Load(rate, liveRate); });
        }
        if (start->Done() && !stream)
            return MIDIERR_NOAUDIO;
        port = std::make_unique<TSynthPort>(start, state);
        return MMSYSERR_NOERROR;
    }

    std::uint32_t GetVolume(int, std::uint32_t& value) override
    {
        value = volume;
        return MMSYSERR_NOERROR;
    }

    // The synthesizer's gain follows the left channel; it has no balance.
    std::uint32_t SetVolume(int, std::uint32_t value) override
    {
        volume = value;
        ApplyVolume();
        return MMSYSERR_NOERROR;
    }

    std::string ErrorText(std::uint32_t code) override
    {
        if (code != MIDIERR_BADSOUNDFONT || (state != MIDIERR_BADSOUNDFONT && switchState != MIDIERR_BADSOUNDFONT))
            return {};
        const std::lock_guard lock(failureLock);
        return failure;
    }

    // The first opening loads what is asked for before it; after it, a thread of its own.
    // One asked for while another loads or hands over waits for it.
    std::uint32_t LoadSoundFont(int, const std::string& path) override
    {
        if (switchState == MIDIERR_STILLLOADING)
            return MIDIERR_STILLLOADING;
        if (!loader.joinable()) {
            soundFont = path;
            SetSoundFontFile(path);
            if (state == MIDIERR_NOSOUNDFONT)
                state = MIDIERR_STILLLOADING;
            return MMSYSERR_NOERROR;
        }
        switchState = MIDIERR_STILLLOADING;
        cutShort = true; // the handover before, if any, ends now
        switcher = std::thread([this, path, before = std::move(switcher)]() mutable {
            if (before.joinable())
                before.join();
            cutShort = false;
            Switch(path);
        });
        return MMSYSERR_NOERROR;
    }

    std::uint32_t SoundFontState(int) override { return switchState; }

    // Those of the loads to come are SoundEffects'.
    std::uint32_t SetEffects(int, const TSoundEffects& effects) override
    {
        ApplyEffects(effects);
        return MMSYSERR_NOERROR;
    }

private:
    // Loader thread. The second synthesizer shares the first one's samples.
    void Load(int rate, int liveRate)
    {
        try {
            synths->Loaded = std::make_unique<TFluidSynth>(soundFont, rate);
            synths->LiveLoaded = std::make_unique<TFluidSynth>(soundFont, liveRate);
        } catch (const std::exception& error) {
            Fail(error);
            state = MIDIERR_BADSOUNDFONT;
            return;
        }
        synths->Song.Store(synths->Loaded.get());
        synths->Live.Store(synths->LiveLoaded.get());
        ApplySettings(); // after publishing: a volume set meanwhile is not lost
        state = MMSYSERR_NOERROR;
    }

    // Switching thread: the new synthesizers take over from the ones before, which end what
    // they sound, and are freed once nobody renders them.
    void Switch(const std::string& path)
    {
        while (state == MIDIERR_STILLLOADING && !ending)
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // the first load ends first
        if (ending)
            return;
        std::unique_ptr<TFluidSynth> song;
        std::unique_ptr<TFluidSynth> live;
        try {
            song = std::make_unique<TFluidSynth>(path, rateLoaded);
            live = std::make_unique<TFluidSynth>(path, *liveRateLoaded);
        } catch (const std::exception& error) {
            Fail(error);
            switchState = MIDIERR_BADSOUNDFONT;
            return;
        }
        SetSoundFontFile(path);
        if (!synths->Loaded) { // the first load failed: these are the first
            synths->Loaded = std::move(song);
            synths->LiveLoaded = std::move(live);
            synths->Song.Store(synths->Loaded.get());
            synths->Live.Store(synths->LiveLoaded.get());
            ApplySettings();
            state = MMSYSERR_NOERROR;
            switchState = MMSYSERR_NOERROR;
            return;
        }
        TSynthHandover songHandover(*synths->Loaded, *song);
        TSynthHandover liveHandover(*synths->LiveLoaded, *live);
        synths->Song.Store(&songHandover);
        synths->Live.Store(&liveHandover);
        ApplySettings();
        switchState = MMSYSERR_NOERROR;
        AwaitSilence(*synths->Loaded, *synths->LiveLoaded);
        synths->Song.Store(song.get());
        synths->Live.Store(live.get());
        synths->Song.Vacate();
        synths->Live.Vacate();
        synths->Loaded = std::move(song); // the ones before are freed here
        synths->LiveLoaded = std::move(live);
    }

    // Until both have sounded nothing for a reverb's tail, the limit has passed, or another
    // SoundFont or the driver's end waits.
    void AwaitSilence(const TFluidSynth& song, const TFluidSynth& live) const
    {
        using namespace std::chrono;
        const auto limit = steady_clock::now() + HandoverLimit;
        auto sounded = steady_clock::now();
        for (auto now = sounded; now < limit && now - sounded < ReverbTail && !ending && !cutShort; now = steady_clock::now()) {
            if (song.ActiveVoices() > 0 || live.ActiveVoices() > 0)
                sounded = now;
            std::this_thread::sleep_for(milliseconds(20));
        }
    }

    // The volume and the effects, on both synthesizers as they are now.
    void ApplySettings()
    {
        ApplyVolume();
        ApplyEffects(SoundEffects());
    }

    // From the loading and the switching thread, while the GUI thread may read the one before.
    void Fail(const std::exception& error)
    {
        const std::lock_guard lock(failureLock);
        failure = error.what();
    }

    void ApplyVolume()
    {
        for (const TSynthSlot* slot : {&synths->Song, &synths->Live})
            if (const TSynthUse ready(*slot); ready)
                ready->SetGain(SynthFullVolumeGain * float(volume & 0xFFFF) / 65535.0f);
    }

    void ApplyEffects(const TSoundEffects& effects)
    {
        for (const TSynthSlot* slot : {&synths->Song, &synths->Live})
            if (const TSynthUse ready(*slot); ready)
                ready->SetEffects(effects);
    }

    std::string soundFont; // the first load's: changed only before it begins
    const std::shared_ptr<TSynthesizers> synths = std::make_shared<TSynthesizers>();
    std::atomic<std::uint32_t> state {MIDIERR_STILLLOADING};
    std::mutex failureLock;
    std::string failure;
    std::atomic<std::uint32_t> volume {0xFFFFFFFF};
    std::thread loader;
    std::thread switcher; // loads and hands over the SoundFont asked for last
    std::atomic<std::uint32_t> switchState {MMSYSERR_NOERROR};
    std::atomic<bool> cutShort {false}; // another SoundFont waits: the handover ends now
    std::atomic<bool> ending {false};
    int rateLoaded = TFluidSynth::SampleRate; // from the first opening on, as is liveRateLoaded
    std::optional<int> liveRateLoaded;
    std::shared_ptr<TStreamStart> start; // from the first opening on, and again after it failed or its server went
};

} // namespace

std::string FindSoundFont()
{
    static const std::array<const char*, 5> places {
        "/usr/share/sounds/sf2/default-GM.sf2",
        "/usr/share/sounds/sf3/default-GM.sf3",
        "/usr/share/sounds/sf2/FluidR3_GM.sf2",
        "/usr/share/sounds/sf2/TimGM6mb.sf2",
        "/usr/share/soundfonts/default.sf2",
    };
    for (const char* place : places) {
        std::error_code error;
        if (std::filesystem::is_regular_file(place, error))
            return place;
    }
    return {};
}

void SetSoundFontFile(std::string path)
{
    const std::lock_guard lock(soundFontLock);
    ChosenSoundFont() = std::move(path);
}

std::string SoundFontFile()
{
    const std::lock_guard lock(soundFontLock);
    return ChosenSoundFont().empty() ? FindSoundFont() : ChosenSoundFont();
}

void SetSoundEffects(const TSoundEffects& effects)
{
    const std::lock_guard lock(soundFontLock);
    ChosenEffects() = effects;
}

TSoundEffects SoundEffects()
{
    const std::lock_guard lock(soundFontLock);
    return ChosenEffects();
}

std::unique_ptr<TMidiOutDriver> CreateFluidSynthDriver()
{
    return std::make_unique<TFluidSynthDriver>();
}

} // namespace devices
