// How loud a song is written as sound, and what the limiter costs.
//
//   sound_levels ours SONG SF OUT     writes SONG into OUT with SoundFont SF at device 0's
//                                     gain (OUT's name ends in .wav; .f.wav for float samples)
//   sound_levels measure FILE         prints the peak and RMS of FILE in dBFS and the frames
//                                     at full scale (clipped): "peak rms clipped seconds"
//   sound_levels write-loud FILE      a generated loud minute: sixteen notes at full velocity
//   sound_levels cost SF              renders a loud generated minute with SoundFont SF and
//                                     prints the synthesizer's time and the limiter's on it,
//                                     at four times device 0's gain, loud enough to be limited

#include "render/SongRenderer.h"

#include "devices/PeakLimiter.h"
#include "devices/Synthesizer.h"

#include "SmfWriter.h"

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

double Db(double level)
{
    return 20 * std::log10(std::max(level, 1e-12));
}

int Measure(const char* path)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (!file) {
        std::fprintf(stderr, "%s: %s\n", path, sf_strerror(nullptr));
        return 1;
    }
    // Full scale as the file stores it: 32767 of 32768 in 16 bits, and so on; 1 in floats.
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    const double fullScale = subtype == SF_FORMAT_PCM_16 ? 32767.0 / 32768
        : subtype == SF_FORMAT_PCM_24                    ? 8388607.0 / 8388608
                                                         : 1.0;
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    std::vector<float> frames(4096 * static_cast<std::size_t>(info.channels));
    double peak = 0, squares = 0;
    long long samples = 0, clipped = 0;
    for (sf_count_t read; (read = sf_readf_float(file, frames.data(), 4096)) > 0;) {
        for (sf_count_t f = 0; f < read; ++f) {
            bool atFullScale = false;
            for (int c = 0; c < info.channels; ++c) {
                const double x = std::abs(frames[static_cast<std::size_t>(f * info.channels + c)]);
                peak = std::max(peak, x);
                squares += x * x;
                atFullScale = atFullScale || x >= fullScale;
            }
            samples += info.channels;
            clipped += int {atFullScale};
        }
    }
    sf_close(file);
    std::printf("%.2f %.2f %lld %.1f\n", Db(peak), Db(std::sqrt(squares / static_cast<double>(std::max(1LL, samples)))), clipped,
        static_cast<double>(info.frames) / info.samplerate);
    return 0;
}

// Fifteen channels striking the same brass chord at full velocity, volume and expression
// at once every half second: their voices add up in phase.
smf::Bytes LoudMinute()
{
    smf::TrackWriter track;
    for (std::uint8_t c = 0; c < 16; ++c)
        if (c != 9)
            track.Short(0, static_cast<std::uint8_t>(0xC0 | c), 61).Short(0, static_cast<std::uint8_t>(0xB0 | c), 7, 127).Short(0, static_cast<std::uint8_t>(0xB0 | c), 11, 127);
    for (int beat = 0; beat < 120; ++beat) {
        for (std::uint8_t c = 0; c < 16; ++c)
            for (const int note : {48, 55, 60, 64})
                if (c != 9)
                    track.Short(0, static_cast<std::uint8_t>(0x90 | c), static_cast<std::uint8_t>(note), 127);
        track.Short(480, 0xB0, 123, 0);
        for (std::uint8_t c = 1; c < 16; ++c)
            track.Short(0, static_cast<std::uint8_t>(0xB0 | c), 123, 0);
    }
    return smf::Join({smf::Header(0, 1, 480), track.End().Chunk()});
}

int Cost(const char* soundFont)
{
    devices::TFluidSynth synth(soundFont, render::RenderRate);
    synth.SetGain(4 * devices::SynthFullVolumeGain); // loud enough that the limiter reduces the gain
    devices::TPeakLimiter live(render::RenderRate, 0);
    devices::TPeakLimiter file(render::RenderRate, devices::TPeakLimiter::FileLookAheadSeconds);
    constexpr int Period = 512;
    std::vector<float> left(Period), right(Period), copyLeft(Period), copyRight(Period);
    using Clock = std::chrono::steady_clock;
    Clock::duration synthTime {}, liveTime {}, fileTime {};
    long long limited = 0;
    const int periods = 60 * render::RenderRate / Period;
    for (int p = 0; p < periods; ++p) {
        if (p % 40 == 0) // a chord every 0.46 s, full velocity
            for (std::uint32_t n = 0; n < 16; ++n)
                synth.SendShort(0x90 | (36 + 3 * n) << 8 | 127u << 16);
        const auto start = Clock::now();
        synth.Render(left.data(), right.data(), Period);
        synthTime += Clock::now() - start;
        for (int i = 0; i < Period; ++i)
            limited += int {std::abs(left[static_cast<std::size_t>(i)]) > devices::TPeakLimiter::Ceiling};
        copyLeft = left;
        copyRight = right;
        const auto second = Clock::now();
        live.Process(left.data(), right.data(), Period);
        const auto third = Clock::now();
        file.Process(copyLeft.data(), copyRight.data(), Period);
        liveTime += third - second;
        fileTime += Clock::now() - third;
    }
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::printf("a loud minute (%lld samples above the ceiling): synthesizer %.1f ms; limiter live %.2f ms (%.2f %%), "
                "file %.2f ms (%.2f %%), %.1f ns a frame live\n",
        limited, ms(synthTime), ms(liveTime), 100 * ms(liveTime) / ms(synthTime), ms(fileTime),
        100 * ms(fileTime) / ms(synthTime), ms(liveTime) * 1e6 / (60.0 * render::RenderRate));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "ours") == 0) {
        render::TRenderOptions options;
        options.SoundFont = argv[3];
        const std::string out = argv[4];
        if (out.size() > 6 && out.compare(out.size() - 6, 6, ".f.wav") == 0)
            options.Format = render::TSampleFormat::Float;
        const std::atomic<bool> never {false};
        return render::RenderSong(argv[2], out, options, nullptr, never) ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "measure") == 0)
        return Measure(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "write-loud") == 0) {
        const smf::Bytes song = LoudMinute();
        std::FILE* file = std::fopen(argv[2], "wb");
        const bool written = file && std::fwrite(song.data(), 1, song.size(), file) == song.size();
        return file && std::fclose(file) == 0 && written ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "cost") == 0)
        return Cost(argv[2]);
    std::fprintf(stderr, "usage: sound_levels ours SONG SF OUT | measure FILE | write-loud FILE | cost SF\n");
    return 2;
}
