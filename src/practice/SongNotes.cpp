/*
 * Turns a MIDI song's tracks into one list of notes in milliseconds and the parts they belong to.
 * Each track gets its own reader, which pairs note-ons with note-offs through a queue per channel
 * and key, while the readers append to one shared result. A note's Part is a channel until its
 * track is done and an index into Parts afterwards, so the sort by part has to follow the last
 * track.
 */
#include "practice/SongNotes.h"

#include "song/SongText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <tuple>

namespace {

constexpr std::uint8_t NoteOff = 0x80;
constexpr std::uint8_t NoteOn = 0x90;
constexpr std::uint8_t ProgramChange = 0xC0;
constexpr int NoProgram = -1;

// The tick's song time in whole ms, rounded down and kept within int.
int MsAt(const TTempoMap& map, std::int32_t tick)
{
    const double ms = std::floor(map.MsAt(std::max(0, tick)));
    // Clamped while still a double, because converting a value beyond int's range is undefined.
    return static_cast<int>(std::clamp(ms, 0.0, double(std::numeric_limits<int>::max())));
}

// The notes of one track. Until the track ends a note's Part holds its channel; then each
// channel with a note becomes a part of the song.
class TTrackReader {
public:
    // Program 0 is a real program, so a channel without a change needs -1 instead of a zeroed
    // entry.
    TTrackReader(const TTempoMap& map_, TSongNotes& out_) : map(map_), out(out_) { programs.fill(NoProgram); }

    void Read(const TMidiTrack& track, int trackIndex, std::string name)
    {
        // Earlier tracks' notes already hold part indices; MakeParts converts from this index on.
        firstNote = out.Notes.size();
        std::vector<TShortEvent> events(4096);
        for (int first = 0, taken = 0; first < track.EventTotal(); first += taken) {
            taken = track.ShortEventsAt(first, events);
            for (const TShortEvent& event : std::span(events).first(static_cast<std::size_t>(taken)))
                Take(event);
        }
        EndSounding(MsAt(map, track.LastEventTime()));
        MakeParts(trackIndex, name);
    }

private:
    // The notes sounding on one key of one channel, oldest first from Head on.
    struct TKeyQueue {
        // Indices stay right when out.Notes grows and moves its elements, as pointers would not.
        std::vector<std::size_t> Notes; // indices into out.Notes
        std::size_t Head = 0;
    };

    void Take(const TShortEvent& event)
    {
        const std::uint8_t kind = event.Status & 0xF0;
        const std::uint8_t channel = event.Status & 0x0F;
        if (kind == ProgramChange && programs[channel] == NoProgram)
            programs[channel] = event.Data1;
        if ((kind != NoteOn && kind != NoteOff) || event.Data1 > 127)
            return;
        if (kind == NoteOn && event.Data2 > 0)
            Start(channel, event);
        else
            End(channel, event);
    }

    void Start(std::uint8_t channel, const TShortEvent& event)
    {
        withNotes[channel] = true;
        // Taken before the push_back below, so the size is the index of the note about to be
        // added.
        Queue(channel, event.Data1).Notes.push_back(out.Notes.size());
        const int ms = MsAt(map, event.AbsTime);
        out.Notes.push_back({channel, event.Data1, event.Data2, ms, ms});
    }

    void End(std::uint8_t channel, const TShortEvent& event)
    {
        TKeyQueue& queue = Queue(channel, event.Data1);
        if (queue.Head == queue.Notes.size())
            return; // nothing sounds there
        // With note-ons at 100 and 200 ms on one key, the first note-off ends the note from 100
        // and the second the one from 200.
        TPracticeNote& note = out.Notes[queue.Notes[queue.Head++]];
        note.EndMs = std::max(note.StartMs, MsAt(map, event.AbsTime));
        if (queue.Head == queue.Notes.size()) { // nothing left sounding: the queue starts again
            queue.Notes.clear();
            queue.Head = 0;
        }
    }

    void EndSounding(int endMs)
    {
        for (TKeyQueue& queue : queues) {
            for (std::size_t n = queue.Head; n < queue.Notes.size(); ++n)
                out.Notes[queue.Notes[n]].EndMs = std::max(out.Notes[queue.Notes[n]].StartMs, endMs);
        }
    }

    void MakeParts(int trackIndex, const std::string& name)
    {
        // With two parts already in the song, notes on channels 0 and 9 give partOf[0] = 2 and
        // partOf[9] = 3. Entries of channels without notes stay 0 and are not read.
        std::array<int, 16> partOf {};
        for (std::size_t channel = 0; channel < 16; ++channel) {
            if (!withNotes[channel])
                continue;
            partOf[channel] = static_cast<int>(out.Parts.size());
            out.Parts.push_back({trackIndex, static_cast<std::uint8_t>(channel), name, programs[channel]});
        }
        for (TPracticeNote& note : std::span(out.Notes).subspan(firstNote))
            note.Part = partOf[static_cast<std::size_t>(note.Part)];
    }

    // Take drops keys above 127, so the highest index is 15 * 128 + 127 = 2047, the last queue.
    TKeyQueue& Queue(std::uint8_t channel, std::uint8_t key) { return queues[std::size_t {channel} * 128 + key]; }

    const TTempoMap& map;
    TSongNotes& out;
    std::size_t firstNote = 0;
    std::vector<TKeyQueue> queues = std::vector<TKeyQueue>(16 * 128);
    std::array<int, 16> programs;
    std::array<bool, 16> withNotes {};
};

} // namespace

TSongNotes ReadSongNotes(const TMidiFile& song, const TTempoMap& map)
{
    TSongNotes notes;
    if (!map.Moves())
        return notes;
    const song::TTextEncoding encoding = song::SongEncoding(song);
    for (int t = 0; t < song.TrackCount(); ++t) {
        const TMidiTrack& track = *song.TrackAt(t);
        // A fresh reader per track, so a note-off or program change in one track does not touch
        // another's notes.
        TTrackReader(map, notes).Read(track, t, song::ToUtf8(track.TitleText(), encoding));
    }
    std::stable_sort(notes.Notes.begin(), notes.Notes.end(), [](const TPracticeNote& a, const TPracticeNote& b) {
        return std::tie(a.StartMs, a.Part, a.Key) < std::tie(b.StartMs, b.Part, b.Key);
    });
    return notes;
}
