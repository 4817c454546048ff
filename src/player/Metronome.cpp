/*
 * Works out where a song's beats fall. The constructor turns the time signatures into a list of
 * metres in tick order, each with its beat length and beats per bar; Between walks that list and
 * computes the beats of a tick range from it. A division that is not positive or has the time code
 * bit set leaves the list empty, so there are no beats.
 */
#include "player/Metronome.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::uint8_t MetaStatus = 0xFF;
constexpr std::uint8_t TimeSignature = 0x58;
constexpr std::int32_t TimeCodeDivision = 0x8000; // the division's top bit
constexpr int LongestDenominatorPower = 6;        // a 64th note: shorter is no beat anyone counts

} // namespace

TMetronome::TMetronome(const TMidiFile& song)
{
    const std::int32_t division = song.GetSongHeader().Division;
    if (division <= 0 || (division & TimeCodeDivision) != 0)
        return;
    const double quarter = division;
    const auto metre = [quarter](std::int64_t tick, int numerator, int denominatorPower) {
        // Compound time counts dotted beats: 6/8 at division 480 has eighths of 240 ticks, giving
        // 2 beats of 720. 3/8 stays at three beats of 240.
        const bool compound = numerator >= 6 && numerator % 3 == 0 && denominatorPower >= 3;
        const double note = quarter * 4.0 / std::pow(2.0, denominatorPower);
        return TMetre {tick, std::max(1.0, compound ? 3 * note : note), compound ? numerator / 3 : numerator}; // a tick at least
    };
    std::vector<std::pair<std::int64_t, TMetre>> found; // by tick, then in track order
    for (int t = 0; t < song.TrackCount(); ++t) {
        const TMidiTrack& track = *song.TrackAt(t);
        for (int n = 0; n < track.MetaEventTotal(); ++n) {
            const PMidiEvent event = track.EventAt(track.MetaEventIndex(n));
            const std::string_view data = event->Text();
            if (event->Status != MetaStatus || event->Data1 != TimeSignature || data.size() < 2)
                continue;
            const int numerator = static_cast<std::uint8_t>(data[0]);
            const int power = static_cast<std::uint8_t>(data[1]);
            if (numerator > 0 && power <= LongestDenominatorPower)
                found.emplace_back(event->AbsTime, metre(event->AbsTime, numerator, power));
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // 4/4 holds until the first signature; one at tick 0 replaces it.
    metres.push_back(metre(0, 4, 2));
    for (const auto& [tick, each] : found) {
        if (metres.back().Tick == tick)
            metres.back() = each; // the last at a tick wins
        else
            metres.push_back(each);
    }
}

std::vector<TBeat> TMetronome::Between(std::int64_t fromTick, std::int64_t toTick) const
{
    std::vector<TBeat> beats;
    for (std::size_t m = 0; m < metres.size(); ++m) {
        const TMetre& metre = metres[m];
        // A metre ends where the next begins, even in mid-bar, and the new one counts from its own
        // downbeat. The end is exclusive, so adjoining ranges do not repeat a beat.
        const std::int64_t end = std::min(toTick, m + 1 < metres.size() ? metres[m + 1].Tick : toTick);
        const auto tickOf = [&](std::int64_t k) { return metre.Tick + std::llround(static_cast<double>(k) * metre.BeatTicks); };
        // Starts one beat early because tickOf rounds: with beats of 3.75 ticks, beat 1 lands on
        // tick 4, yet from tick 4 the ceiling gives 2 and would miss it.
        std::int64_t k = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(static_cast<double>(fromTick - metre.Tick) / metre.BeatTicks)) - 1);
        for (; tickOf(k) < end; ++k)
            if (tickOf(k) >= fromTick)
                beats.push_back({tickOf(k), k % metre.BeatsPerBar == 0});
    }
    return beats;
}
