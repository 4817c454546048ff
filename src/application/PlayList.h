#pragma once

// The songs to play one after another: their order, the one playing, which comes next and
// which before (by repeat and shuffle), and those that could not be read. Knows no window
// and no player.

#include <QString>

#include <functional>
#include <optional>
#include <vector>

enum class TRepeat { None, Song, List };

struct TPlayListEntry {
    QString Path;
    QString Title;      // the sequence name, else the file name
    int LengthMs = -1;  // -1 where it is not known
    bool Bad = false;   // could not be read: skipped
};

class TPlayList {
public:
    // Puts the numbers 0 to n-1 of a shuffled order into some order.
    using TShuffler = std::function<void(std::vector<int>&)>;
    explicit TPlayList(TShuffler shuffler = {}); // {} for a random order

    const std::vector<TPlayListEntry>& Entries() const { return entries; }
    int Count() const { return static_cast<int>(entries.size()); }
    bool Empty() const { return entries.empty(); }
    // The entry playing or about to, -1 for none.
    int Current() const { return current; }
    void SetCurrent(int index);

    // Replaces the songs; the first becomes current.
    void SetEntries(std::vector<TPlayListEntry> songs);
    void Remove(int index);
    // The entries in their new order: order[i] is the index before of the i-th entry now.
    // False, and nothing changed, where order is no such rearrangement.
    bool Reorder(const std::vector<int>& order);
    void MarkBad(int index);

    TRepeat Repeat() const { return repeat; }
    void SetRepeat(TRepeat value) { repeat = value; }
    bool Shuffle() const { return shuffle; }
    // A new order of play, beginning with the current entry.
    void SetShuffle(bool value);

    // The entry that plays after the current one ends by itself; none at the end of the list
    // but with TRepeat::List, and the current one again with TRepeat::Song.
    std::optional<int> AfterEnd() const;
    // The entry the user's "next" or "previous" goes to: with any repeat but List, none
    // beyond either end. Bad entries are passed over.
    std::optional<int> Next() const { return Step(1); }
    std::optional<int> Previous() const { return Step(-1); }

private:
    std::optional<int> Step(int direction) const;
    void MakeOrder();

    TShuffler shuffler;
    std::vector<TPlayListEntry> entries;
    std::vector<int> order; // the entries' indices in the order of play
    int current = -1;
    bool followerIsCurrent = false; // the current entry was removed: this one came after it (-1: none did)
    TRepeat repeat = TRepeat::None;
    bool shuffle = false;
};
