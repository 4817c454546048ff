#pragma once

// Measures rendered or recorded sound.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

inline double Rms(const std::vector<float>& samples, std::size_t from = 0, std::size_t to = 0)
{
    if (to == 0 || to > samples.size())
        to = samples.size();
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

// The loudest fifth of a second of a recording at 44.1 kHz: a note.
inline std::vector<float> Loudest(const std::vector<float>& samples)
{
    std::size_t best = 0;
    double bestRms = 0;
    for (std::size_t start = 0; start + 8820 <= samples.size(); start += 2205)
        if (const double rms = Rms(samples, start, start + 8820); rms > bestRms) {
            bestRms = rms;
            best = start;
        }
    return {samples.begin() + long(best), samples.begin() + long(std::min(best + 8820, samples.size()))};
}

// The fundamental between 50 and 2000 Hz by normalised autocorrelation, refined between
// neighbouring lags.
inline double EstimatePitch(const std::vector<float>& samples, double rate)
{
    const auto minLag = static_cast<std::size_t>(rate / 2000);
    const auto maxLag = static_cast<std::size_t>(rate / 50);
    if (samples.size() < 2 * maxLag)
        return 0;
    const std::size_t n = samples.size() - maxLag - 1; // lags reach maxLag + 1
    auto correlation = [&](std::size_t lag) {
        double sum = 0, energy = 0;
        for (std::size_t i = 0; i < n; ++i) {
            sum += double(samples[i]) * samples[i + lag];
            energy += double(samples[i + lag]) * samples[i + lag];
        }
        return energy > 0 ? sum / std::sqrt(energy) : 0.0;
    };
    std::vector<double> values(maxLag + 2, 0.0);
    for (std::size_t lag = minLag; lag <= maxLag + 1; ++lag)
        values[lag] = correlation(lag);
    // The first peak that comes close to the highest one is the period; later ones are its multiples.
    double best = 0;
    for (std::size_t lag = minLag + 1; lag <= maxLag; ++lag)
        best = std::max(best, values[lag]);
    for (std::size_t lag = minLag + 1; lag <= maxLag; ++lag) {
        if (values[lag] >= 0.9 * best && values[lag] >= values[lag - 1] && values[lag] >= values[lag + 1]) {
            const double a = values[lag - 1], b = values[lag], c = values[lag + 1];
            const double denominator = a - 2 * b + c;
            const double shift = denominator != 0 ? 0.5 * (a - c) / denominator : 0.0;
            return rate / (double(lag) + shift);
        }
    }
    return 0;
}
