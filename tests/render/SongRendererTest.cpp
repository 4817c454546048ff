// A song written as sound through the real synthesizer into real files, read back with
// libsndfile.

#include "render/SongRenderer.h"

#include "player/TempoMap.h"

#include "Pitch.h"
#include "SongFiles.h"
#include "SoundFonts.h"
#include "SoundServers.h"

#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace render;
using smf::TrackWriter;

namespace {

struct Sound {
    SF_INFO Info {};
    std::vector<float> Left; // the first channel
};

Sound ReadSound(const std::string& path)
{
    Sound sound;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sound.Info);
    if (!file)
        return sound;
    std::vector<float> frames(static_cast<std::size_t>(sound.Info.frames * sound.Info.channels));
    sf_readf_float(file, frames.data(), sound.Info.frames);
    sf_close(file);
    for (std::size_t i = 0; i < frames.size(); i += static_cast<std::size_t>(sound.Info.channels))
        sound.Left.push_back(frames[i]);
    return sound;
}

// Woodblock hits on the drum channel at irregular ticks across two tempos, a second of
// silence between the third and the fourth, and a long reverberant note at the end.
constexpr std::uint16_t Division = 480;
const std::vector<std::uint32_t> HitTicks {0, 700, 1100, 3300, 3500, 4400};

smf::Bytes HitsSong()
{
    TrackWriter tempo;
    tempo.Tempo(0, 500000).Tempo(2000, 750000);
    TrackWriter hits;
    std::uint32_t last = 0;
    hits.Short(0, 0xB9, 91, 127).Short(0, 0xC0, 19).Short(0, 0xB0, 91, 127); // reverb; a church organ
    for (const std::uint32_t tick : HitTicks) {
        hits.Short(tick - last, 0x99, 76, 127).Short(30, 0x89, 76, 0);
        last = tick + 30;
    }
    hits.Short(200, 0x90, 60, 100).Short(480, 0x80, 60, 0).End(0);
    smf::Bytes file = smf::Header(1, 2, Division);
    return smf::Join({file, tempo.Chunk(), hits.Chunk()});
}

class SongRendererTest : public testing::Test {
protected:
    void SetUp() override
    {
        folder = MakeTempFolder("korvanel-render");
        std::ofstream(folder + "/song.mid", std::ios::binary).write(reinterpret_cast<const char*>(song.data()), long(song.size()));
        options.SoundFont = GeneralMidiSoundFonts()[0].Path;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::vector<std::string> FilesInFolder() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The frame each hit is due at, by the tempo map.
    std::vector<double> HitFrames(double tempoFactor = 1.0) const
    {
        TMidiFile loaded;
        loaded.SetFileName(folder + "/song.mid");
        loaded.LoadSong();
        const TTempoMap map(loaded);
        std::vector<double> frames;
        for (const std::uint32_t tick : HitTicks)
            frames.push_back(map.MsAt(tick) / tempoFactor * RenderRate / 1000);
        return frames;
    }

    bool Render(const std::string& target)
    {
        return RenderSong(folder + "/song.mid", target, options, nullptr, cancel);
    }

    smf::Bytes song = HitsSong();
    std::string folder;
    TRenderOptions options;
    std::atomic<bool> cancel {false};
};

struct FormatCase {
    const char* name;
    const char* extension;
    TSampleFormat format;
    int fileFormat; // libsndfile's
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class RenderedFormat : public SongRendererTest, public testing::WithParamInterface<FormatCase> {};

TEST_P(RenderedFormat, HoldsEveryHitInTheBlockOfItsTimeAndTheTailToItsEnd)
{
    const FormatCase& c = GetParam();
    options.Format = c.format;
    options.TempoFactor = 1.25;
    const std::string target = folder + "/song" + c.extension;
    ASSERT_TRUE(Render(target));
    std::vector<std::string> expected {std::string("song") + c.extension, "song.mid"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesInFolder(), expected);
    const Sound sound = ReadSound(target);
    EXPECT_EQ(sound.Info.format, c.fileFormat);
    EXPECT_EQ(sound.Info.channels, 2);
    EXPECT_EQ(sound.Info.samplerate, 44100);
    const std::vector<double> hits = HitFrames(options.TempoFactor);

    // Each hit starts in the block its time is nearest: far louder than just before it.
    for (std::size_t n = 0; n < hits.size(); ++n) {
        const auto block = static_cast<long>(std::lround(hits[n] / RenderBlockFrames) * RenderBlockFrames);
        float before = 0;
        for (long i = std::max(0L, block - 300); i < block; ++i)
            before = std::max(before, std::abs(sound.Left[std::size_t(i)]));
        float within = 0;
        for (long i = block; i < block + 2 * RenderBlockFrames; ++i)
            within = std::max(within, std::abs(sound.Left[std::size_t(i)]));
        EXPECT_GT(within, 4 * before + 0.01f) << "hit " << n << " at frame " << hits[n];
    }
    // Silence where the song is silent: between the third hit's end and the fourth.
    const auto quietFrom = static_cast<std::size_t>(hits[2] + 0.4 * RenderRate);
    EXPECT_LT(Rms(sound.Left, quietFrom, static_cast<std::size_t>(hits[3]) - 512), 1e-3);
    // The file goes on past the last event while the organ and its reverb die away, and ends
    // once they have: its last tenth of a second is silent, the one before it not yet.
    const double lastEvent = hits.back() + (200.0 + 30 + 480) * 750.0 / Division / options.TempoFactor * RenderRate / 1000;
    const auto frames = static_cast<double>(sound.Left.size());
    EXPECT_GT(frames, lastEvent + 0.1 * RenderRate);
    EXPECT_LT(frames, lastEvent + LongestTailSeconds * RenderRate);
    EXPECT_GT(Rms(sound.Left, std::size_t(lastEvent), std::size_t(lastEvent) + 2205), 1e-3);
    EXPECT_LT(Rms(sound.Left, sound.Left.size() - 4410, sound.Left.size()), 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Formats, RenderedFormat,
    testing::Values(FormatCase {"Wav16", ".wav", TSampleFormat::Pcm16, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        FormatCase {"Wav24", ".wav", TSampleFormat::Pcm24, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        FormatCase {"WavFloat", ".WAV", TSampleFormat::Float, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        FormatCase {"Flac", ".flac", TSampleFormat::Pcm16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        FormatCase {"OggVorbis", ".ogg", TSampleFormat::Pcm16, SF_FORMAT_OGG | SF_FORMAT_VORBIS}),
    [](const auto& param) { return param.param.name; });

// Fifteen channels strike the same brass chord at full velocity, volume and expression at
// once, four times: their voices add up in phase far over full scale.
smf::Bytes LoudSong()
{
    TrackWriter chords;
    for (std::uint8_t c = 0; c < 16; ++c)
        if (c != 9)
            chords.Short(0, std::uint8_t(0xC0 | c), 61).Short(0, std::uint8_t(0xB0 | c), 7, 127).Short(0, std::uint8_t(0xB0 | c), 11, 127);
    for (int strike = 0; strike < 4; ++strike) {
        for (std::uint8_t c = 0; c < 16; ++c)
            for (const std::uint8_t note : {std::uint8_t {48}, std::uint8_t {55}, std::uint8_t {60}, std::uint8_t {64}})
                if (c != 9)
                    chords.Short(0, std::uint8_t(0x90 | c), note, 127);
        for (std::uint8_t c = 0; c < 16; ++c)
            chords.Short(c == 0 ? 480 : 0, std::uint8_t(0xB0 | c), 123, 0);
    }
    return smf::Join({smf::Header(0, 1, 480), chords.End().Chunk()});
}

float Peak(const std::vector<float>& samples)
{
    float peak = 0;
    for (const float sample : samples)
        peak = std::max(peak, std::abs(sample));
    return peak;
}

// Files of whole numbers hold the loud song limited, loud but below full scale; float
// samples hold it as the synthesizer made it, its peaks far over full scale.
TEST_F(SongRendererTest, ALoudSongNeverReachesFullScaleAndFloatsKeepItsPeaks)
{
    song = LoudSong();
    std::ofstream(folder + "/song.mid", std::ios::binary).write(reinterpret_cast<const char*>(song.data()), long(song.size()));
    for (const SoundFontCase& font : GeneralMidiSoundFonts()) {
        options.SoundFont = font.Path;
        const struct {
            const char* extension;
            TSampleFormat format;
            float fullScale; // the least sample that stands at full scale
        } cases[] = {
            {".wav", TSampleFormat::Pcm16, 32767.0f / 32768},
            {".wav", TSampleFormat::Pcm24, 8388607.0f / 8388608},
            {".flac", TSampleFormat::Pcm16, 32767.0f / 32768},
            {".ogg", TSampleFormat::Pcm16, 32767.0f / 32768},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(font.Name + c.extension + " " + std::to_string(int(c.format)));
            options.Format = c.format;
            ASSERT_TRUE(Render(folder + "/loud" + c.extension));
            const Sound sound = ReadSound(folder + "/loud" + c.extension);
            EXPECT_LT(Peak(sound.Left), c.fullScale);
            EXPECT_GT(Rms(sound.Left, 0, std::size_t(RenderRate)), 0.1);
        }
        options.Format = TSampleFormat::Float;
        ASSERT_TRUE(Render(folder + "/loud.wav"));
        EXPECT_GT(Peak(ReadSound(folder + "/loud.wav").Left), 1.5f) << font.Name;
    }
}

// Below the ceiling nothing is limited, nor later than its time: a 16-bit file holds the
// same samples as a float one, but for the rounding to 16 bits.
TEST_F(SongRendererTest, AQuietSongIsWrittenAsTheSynthesizerMakesIt)
{
    const std::string whole = folder + "/whole.wav", floats = folder + "/floats.wav";
    ASSERT_TRUE(Render(whole));
    options.Format = TSampleFormat::Float;
    ASSERT_TRUE(Render(floats));
    const Sound rounded = ReadSound(whole), exact = ReadSound(floats);
    ASSERT_EQ(rounded.Left.size(), exact.Left.size());
    ASSERT_GT(Peak(exact.Left), 0.05f);
    for (std::size_t i = 0; i < exact.Left.size(); ++i)
        ASSERT_NEAR(rounded.Left[i], exact.Left[i], 1.0 / 32768) << i;
}

// Songwrite writes its notes' velocity as 0xCC: sent as a MIDI message, 0x4C, which sounds.
TEST_F(SongRendererTest, NotesWithDataBytesAbove127Sound)
{
    TrackWriter notes;
    notes.Short(0, 0xC0, 71).Short(0, 0x90, 69, 0xCC).Short(960, 0x80, 69, 0xCC).End();
    song = smf::Join({smf::Header(0, 1, 480), notes.Chunk()});
    std::ofstream(folder + "/song.mid", std::ios::binary).write(reinterpret_cast<const char*>(song.data()), long(song.size()));
    ASSERT_TRUE(Render(folder + "/notes.wav"));
    const Sound sound = ReadSound(folder + "/notes.wav");
    ASSERT_GT(sound.Left.size(), std::size_t(RenderRate));
    const std::vector<float> first(sound.Left.begin() + RenderRate / 5, sound.Left.begin() + RenderRate * 4 / 5);
    EXPECT_GT(Rms(first), 0.003); // silence is below 0.001
    EXPECT_NEAR(EstimatePitch(first, RenderRate), 440, 4.4);
}

// Two clarinets one after the other: channel 0 plays A4 for the first second, channel 1 A3
// for the next, then half a second later a drum hit. What sounds follows the channels muted, soloed and
// transposed, by level and by pitch.
TEST_F(SongRendererTest, WritesTheChannelsAsTheyAreMutedSoloedAndTransposed)
{
    TrackWriter clarinets;
    clarinets.Short(0, 0xC0, 71).Short(0, 0xC1, 71).Short(0, 0x90, 69, 100).Short(960, 0x80, 69, 0);
    clarinets.Short(0, 0x91, 57, 100).Short(960, 0x81, 57, 0).Short(480, 0x99, 38, 120).Short(240, 0x89, 38, 0).End();
    song = smf::Join({smf::Header(0, 1, 480), clarinets.Chunk()});
    std::ofstream(folder + "/song.mid", std::ios::binary).write(reinterpret_cast<const char*>(song.data()), long(song.size()));
    auto second = [](const Sound& sound, double from) { // 0.6 s from there on
        const auto first = static_cast<long>(from * RenderRate);
        return std::vector<float>(sound.Left.begin() + first, sound.Left.begin() + first + long(0.6 * RenderRate));
    };
    const struct {
        const char* name;
        std::function<void(TChannelRules&)> choose;
        double firstPitch, secondPitch; // 0: silent
        bool drums;
    } cases[] = {
        {"as written", [](TChannelRules&) {}, 440, 220, true},
        {"channel 2 muted", [](TChannelRules& r) { r.SetMuted(1, true, {}); }, 440, 0, true},
        {"channel 2 soloed", [](TChannelRules& r) { r.SetSolo(1, true, {}); }, 0, 220, false},
        {"an octave up", [](TChannelRules& r) { r.SetTransposition(12, {}); }, 880, 440, true},
        {"two semitones down", [](TChannelRules& r) { r.SetTransposition(-2, {}); }, 392, 196, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        options.Rules = TChannelRules {};
        c.choose(options.Rules);
        const std::string target = folder + "/channels.wav";
        ASSERT_TRUE(Render(target));
        const Sound sound = ReadSound(target);
        ASSERT_GT(sound.Left.size(), std::size_t(2.6 * RenderRate));
        for (const auto& [from, pitch] : {std::pair {0.2, c.firstPitch}, std::pair {1.3, c.secondPitch}}) {
            const std::vector<float> part = second(sound, from); // past the last note's release
            if (pitch == 0) {
                EXPECT_LT(Rms(part), 1e-3) << "from " << from << " s";
            } else {
                EXPECT_GT(Rms(part), 0.01) << "from " << from << " s";
                EXPECT_NEAR(EstimatePitch(part, RenderRate), pitch, pitch * 0.01) << "from " << from << " s";
            }
        }
        const auto hit = static_cast<long>(2.5 * RenderRate);
        const double drums = Rms(std::vector<float>(sound.Left.begin() + hit, sound.Left.begin() + hit + 4410));
        EXPECT_EQ(drums > 0.01, c.drums) << drums;
    }
}

// The song ends on a note sent to the reverb: with the reverb on, its tail is written after
// it; off, the file ends soon after the note.
TEST_F(SongRendererTest, TheReverbAsItIsSetMakesTheTail)
{
    std::vector<double> seconds;
    for (const bool reverb : {true, false}) {
        options.Effects = {.Reverb = reverb, .ReverbLevel = 1.0, .RoomSize = 0.9};
        ASSERT_TRUE(Render(folder + "/song.wav"));
        const Sound sound = ReadSound(folder + "/song.wav");
        seconds.push_back(static_cast<double>(sound.Info.frames) / RenderRate);
    }
    EXPECT_GT(seconds[0], seconds[1] + 1.0);
}

TEST_F(SongRendererTest, CancelledHalfWayLeavesNothingAndTheOldFileAsItWas)
{
    const std::string target = folder + "/song.wav";
    std::ofstream(target) << "an older file";
    double last = 0;
    EXPECT_FALSE(RenderSong(folder + "/song.mid", target, options, [&](double done) {
        last = done;
        if (done >= 0.5)
            cancel = true;
    }, cancel));
    EXPECT_GE(last, 0.5);
    EXPECT_LT(last, 1.0);
    EXPECT_EQ(FilesInFolder(), (std::vector<std::string> {"song.mid", "song.wav"}));
    std::ifstream kept(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "an older file");
}

// Every failure says what failed and leaves no file behind.
TEST_F(SongRendererTest, FailuresSayWhatFailedAndLeaveNothing)
{
    struct Case {
        const char* name;
        std::function<void()> render;
        const char* says;
    };
    const std::string songFile = folder + "/song.mid";
    std::ofstream(folder + "/broken.mid") << "not a song at all";
    const std::vector<Case> cases {
        {"a folder that cannot be written", [&] { Render("/proc/korvanel-song.wav"); }, "Cannot write /proc/korvanel-song.wav"},
        {"a type it does not write", [&] { Render(folder + "/song.mp3"); }, "must end in .wav, .flac or .ogg"},
        {"the song itself", [&] { RenderSong(songFile, songFile, options, nullptr, cancel); }, "over itself"},
        {"a song that is no song", [&] { RenderSong(folder + "/broken.mid", folder + "/b.wav", options, nullptr, cancel); },
            "could not be read: Invalid midi format!"},
        {"a missing SoundFont", [&] {
             options.SoundFont = folder + "/none.sf2";
             Render(folder + "/song.wav");
         }, "could not be loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.render();
            ADD_FAILURE() << "rendered";
        } catch (const ERenderError& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
        EXPECT_EQ(FilesInFolder(), (std::vector<std::string> {"broken.mid", "song.mid"}));
    }
}

// A full disk, as a limit on the size of the process's files makes it without root.
TEST_F(SongRendererTest, AFullDiskSaysSoAndLeavesNothing)
{
    rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN); // the write fails rather than the process
    rlimit small = saved;
    small.rlim_cur = 64 << 10;
    setrlimit(RLIMIT_FSIZE, &small);
    std::string message;
    try {
        Render(folder + "/song.wav");
    } catch (const ERenderError& error) {
        message = error.what();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_NE(message.find("Writing " + folder + "/song.wav failed: File too large"), std::string::npos) << message;
    EXPECT_EQ(FilesInFolder(), (std::vector<std::string> {"song.mid"}));
}

} // namespace
