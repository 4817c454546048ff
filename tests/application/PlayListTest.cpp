// The play list's rules: which song comes after the end, next and previous, by repeat,
// shuffle and the songs that could not be read; removing and moving songs.

#include "application/PlayList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// Songs "0" to "count-1"; the bad ones marked. Shuffled, the order is reversed.
TPlayList List(int count, int current, TRepeat repeat, bool shuffle = false, std::vector<int> bad = {})
{
    // The list takes its shuffling as a function, and a reversal in place of chance makes the
    // order known: 0 to 3 become 3, 2, 1, 0, and with the current song 1 put first, 1, 3, 2, 0.
    TPlayList list([](std::vector<int>& order) { std::reverse(order.begin(), order.end()); });
    std::vector<TPlayListEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back({QString::number(i), QString::number(i)});
    list.SetEntries(entries);
    for (const int index : bad)
        list.MarkBad(index);
    list.SetCurrent(current);
    list.SetRepeat(repeat);
    // Set last, when the current song is known, as the shuffled order begins with it.
    list.SetShuffle(shuffle);
    return list;
}

std::string Text(std::optional<int> index)
{
    // As text, an index and "none" compare alike and read clearly in a failure.
    return index ? std::to_string(*index) : "none";
}

TEST(PlayList, WhatComesAfterTheEndNextAndBefore)
{
    const struct {
        const char* name;
        int count, current;
        // Repeating the song affects only what follows by itself: at song 1 of 3 AfterEnd gives 1
        // again, while Next still gives 2. A bad song is not repeated, so there both give 2.
        TRepeat repeat;
        bool shuffle;
        // Bad songs are passed over in both directions, and round the end too: from 2 of 4 with 3
        // and 0 bad, the next is 1. With all of them bad the search ends with none, even when the
        // list repeats.
        std::vector<int> bad;
        // With none current (-1) Next begins at the first song and Previous at the last.
        std::optional<int> afterEnd, next, previous;
    } cases[] {
        {"in the middle", 3, 1, TRepeat::None, false, {}, 2, 2, 0},
        {"at the end", 3, 2, TRepeat::None, false, {}, {}, {}, 1},
        {"at the start", 3, 0, TRepeat::None, false, {}, 1, 1, {}},
        {"the song again", 3, 1, TRepeat::Song, false, {}, 1, 2, 0},
        {"the song again at the end", 3, 2, TRepeat::Song, false, {}, 2, {}, 1},
        {"the list round at the end", 3, 2, TRepeat::List, false, {}, 0, 0, 1},
        {"the list round at the start", 3, 0, TRepeat::List, false, {}, 1, 1, 2},
        {"one song, the list round", 1, 0, TRepeat::List, false, {}, 0, 0, 0},
        {"one song alone", 1, 0, TRepeat::None, false, {}, {}, {}, {}},
        {"bad ones passed over", 5, 0, TRepeat::None, false, {1, 2}, 3, 3, {}},
        {"bad ones before", 5, 3, TRepeat::None, false, {1, 2}, 4, 4, 0},
        {"bad at the end", 3, 1, TRepeat::None, false, {2}, {}, {}, 0},
        {"bad ones round the list", 4, 2, TRepeat::List, false, {3, 0}, 1, 1, 1},
        {"a bad song does not repeat", 3, 1, TRepeat::Song, false, {1}, 2, 2, 0},
        {"all bad", 3, 0, TRepeat::List, false, {0, 1, 2}, {}, {}, {}},
        {"none current", 3, -1, TRepeat::None, false, {}, 0, 0, 2},
        {"empty", 0, -1, TRepeat::List, false, {}, {}, {}, {}},
        // Shuffled (reversed), the current song first: 1, 3, 2, 0.
        {"shuffled", 4, 1, TRepeat::None, true, {}, 3, 3, {}},
        {"shuffled round", 4, 1, TRepeat::List, true, {}, 3, 3, 0},
        {"shuffled past a bad one", 4, 1, TRepeat::None, true, {3}, 2, 2, {}},
    };
    for (const auto& c : cases) {
        const TPlayList list = List(c.count, c.current, c.repeat, c.shuffle, c.bad);
        EXPECT_EQ(Text(list.AfterEnd()), Text(c.afterEnd)) << c.name;
        EXPECT_EQ(Text(list.Next()), Text(c.next)) << c.name;
        EXPECT_EQ(Text(list.Previous()), Text(c.previous)) << c.name;
    }
}

TEST(PlayList, TheCurrentSongFollowsRemovalsAndMoves)
{
    const struct {
        const char* name;
        int removed, current; // current before
        // Removing the current song 1 leaves 0, 2, 3 and Current at 1, which is now "2". Yet Next
        // gives "2" and not "3", since that song has not had its turn. With the last one removed
        // Current is -1, and Next gives none instead of starting at the first.
        int currentAfter;
        std::optional<int> next, previous; // as paths, "0" to "3" before
    } cases[] {
        {"one before it", 0, 2, 1, 3, 1},
        {"one after it", 3, 1, 1, 2, 0},
        {"it: the one after comes next", 1, 1, 1, 2, 0},
        {"it, the last", 3, 3, -1, {}, 2}, // nothing after it, the one before it before
    };
    for (const auto& c : cases) {
        TPlayList list = List(4, c.current, TRepeat::None);
        list.Remove(c.removed);
        EXPECT_EQ(list.Count(), 3) << c.name;
        EXPECT_EQ(list.Current(), c.currentAfter) << c.name;
        // Indexes mean other songs after a removal, so results are compared by path.
        const auto path = [&](std::optional<int> index) {
            return index ? list.Entries()[static_cast<std::size_t>(*index)].Path.toStdString() : "none";
        };
        EXPECT_EQ(path(list.Next()), Text(c.next)) << c.name;
        EXPECT_EQ(path(list.AfterEnd()), Text(c.next)) << c.name;
        EXPECT_EQ(path(list.Previous()), Text(c.previous)) << c.name;
    }

    TPlayList list = List(4, 1, TRepeat::None);
    EXPECT_FALSE(list.Reorder({0, 1, 2})); // not every entry
    EXPECT_FALSE(list.Reorder({0, 1, 1, 3}));
    // Each number is an old index, listed in the new order. The two refused calls before it left
    // the list alone, or the paths below would differ.
    ASSERT_TRUE(list.Reorder({3, 1, 0, 2}));
    std::vector<std::string> paths;
    for (const TPlayListEntry& entry : list.Entries())
        paths.push_back(entry.Path.toStdString());
    EXPECT_EQ(paths, (std::vector<std::string> {"3", "1", "0", "2"}));
    // Song "1" happens to keep its place, but its neighbours are now "3" and "0".
    EXPECT_EQ(list.Current(), 1);
    EXPECT_EQ(list.Entries()[static_cast<std::size_t>(*list.Next())].Path, "0");
    EXPECT_EQ(list.Entries()[static_cast<std::size_t>(*list.Previous())].Path, "3");
}

// Shuffled, a move or a removal leaves the order of play as it was.
TEST(PlayList, AShuffledOrderSurvivesMovesAndRemovals)
{
    TPlayList list = List(4, 1, TRepeat::List, true); // plays 1, 3, 2, 0
    // The current song moves from index 1 to 0. The order of play stays 1, 3, 2, 0 by path, which
    // by the new indexes is 0, 3, 2, 1.
    ASSERT_TRUE(list.Reorder({1, 0, 2, 3}));          // paths 1, 0, 2, 3
    const auto path = [&](std::optional<int> index) {
        return index ? list.Entries()[static_cast<std::size_t>(*index)].Path.toStdString() : "none";
    };
    EXPECT_EQ(path(list.Next()), "3");
    list.Remove(3); // "3": 1, 2, 0 remain in that order of play
    EXPECT_EQ(path(list.Next()), "2");
    // "1" is first in the order of play, so going back wraps round to its last, "0", because the
    // list repeats.
    EXPECT_EQ(path(list.Previous()), "0");
}

} // namespace
