/*
 * Turns MIDI messages of two sources into lit keys, at once through Show or later through ShowAt.
 * ShowAt keeps pending sorted by time, Arm sets the timer for its first entry, and ShowDue passes
 * what is due through Show and arms again. A change to pending must be followed by Arm, or the
 * timer waits for the wrong entry.
 */
#include "application/KeyLighting.h"

#include "platform/ChannelMessage.h"
#include "platform/ExceptionHandler.h"

#include <algorithm>

TKeyLighting::TKeyLighting(TPianoKeyboard& shown, TPianoColor lit) : keyboard(shown), colour(lit)
{
    due.setSingleShot(true);
    due.setTimerType(Qt::PreciseTimer);
    connect(&due, &QTimer::timeout, this, [this] { platform::RunGuarded([this] { ShowDue(); }); });
}

void TKeyLighting::Show(TNoteSource source, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    switch (status & 0xF0) {
    case 0x80: Hold(source, data1, false); break;
    case 0x90: Hold(source, data1, data2 > 0); break;
    case 0xB0:
        if (platform::TurnsMonoOn(status, data1))
            ReleaseAll(source);
        break;
    default: break;
    }
}

void TKeyLighting::ShowAt(std::chrono::steady_clock::time_point when, TNoteSource source, std::uint8_t status,
    std::uint8_t data1, std::uint8_t data2)
{
    if (status < 0x80 || status >= 0xC0)
        return; // nothing it could show
    // After everything due no later: the order of one moment's messages stays.
    const auto after = std::upper_bound(pending.begin(), pending.end(), when,
        [](std::chrono::steady_clock::time_point at, const TPending& waiting) { return at < waiting.When; });
    pending.insert(after, {when, source, status, data1, data2});
    Arm();
}

void TKeyLighting::ReleaseAll(TNoteSource source)
{
    std::erase_if(pending, [source](const TPending& waiting) { return waiting.Source == source; });
    Arm();
    for (std::uint8_t note = 0; note < 128; ++note)
        Hold(source, note, false);
}

void TKeyLighting::ShowDue()
{
    const auto now = std::chrono::steady_clock::now();
    while (!pending.empty() && pending.front().When <= now) {
        // Copied and taken off the queue first, since Show can reach ReleaseAll, which erases from
        // pending.
        const TPending next = pending.front();
        pending.pop_front();
        Show(next.Source, next.Status, next.Data1, next.Data2);
    }
    Arm();
}

void TKeyLighting::Arm()
{
    if (pending.empty()) {
        due.stop();
        return;
    }
    // Rounded up so that the timer does not fire too early: 0.4 ms left waits 1 ms, where rounding
    // down would give 0 and rearm repeatedly. A moment already past waits 0.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(pending.front().When - std::chrono::steady_clock::now());
    due.start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count())));
}

void TKeyLighting::Hold(TNoteSource source, std::uint8_t note, bool down)
{
    auto& holders = held[note & 0x7F];
    const bool wasLit = holders[0] || holders[1];
    holders[static_cast<std::size_t>(source)] = down;
    const bool lit = holders[0] || holders[1];
    // A repeated note-on is sent again though the key is lit; when one source lets go while the
    // other holds, nothing is sent.
    if (lit != wasLit || (down && lit))
        keyboard.ShowMidiEvent(lit ? 0x90 : 0x80, note, lit ? 127 : 0, colour);
}
