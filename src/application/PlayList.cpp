/*
 * Keeps the songs in list order and, beside them, an order of play that holds each index from 0 to
 * n-1 once. Walking that order from the current entry, past bad ones, answers what comes next or
 * before. Replacing, removing or rearranging entries must bring the order and the current index
 * into line in the same call, since the lookups use both without a range check. A flag tells an
 * entry chosen as current from one that moved up after a removal, which changes what a step
 * forward means.
 */
#include "application/PlayList.h"

#include <algorithm>
#include <numeric>
#include <random>

namespace {

void RandomOrder(std::vector<int>& order)
{
    std::shuffle(order.begin(), order.end(), std::mt19937(std::random_device {}()));
}

} // namespace

TPlayList::TPlayList(TShuffler shuffler_) : shuffler(shuffler_ ? std::move(shuffler_) : RandomOrder) {}

void TPlayList::SetCurrent(int index)
{
    current = index >= 0 && index < Count() ? index : -1;
    followerIsCurrent = false;
}

void TPlayList::SetEntries(std::vector<TPlayListEntry> songs)
{
    entries = std::move(songs);
    // After the entries are in place, as the index is checked against their count, and before
    // MakeOrder, which puts the current entry first when shuffled.
    SetCurrent(Empty() ? -1 : 0);
    MakeOrder();
}

// Removing the current entry makes the one that came after it current, as the one to go
// on with (none after the last); the song itself may still play.
void TPlayList::Remove(int index)
{
    if (index < 0 || index >= Count())
        return;
    const auto place = std::find(order.begin(), order.end(), index);
    const auto position = place - order.begin();
    order.erase(place);
    // Indices above the removed one move down: the order 1, 2, 0 without entry 1 is 2, 0 and
    // becomes 1, 0.
    for (int& other : order)
        if (other > index)
            --other;
    entries.erase(entries.begin() + index);
    if (index < current) {
        --current;
    } else if (index == current) {
        // The erased place now holds the follower: in that example, with 1 current, position 0
        // gives 1, the song that was 2.
        const bool follower = position < static_cast<std::ptrdiff_t>(order.size());
        current = follower ? order[static_cast<std::size_t>(position)] : -1;
        followerIsCurrent = true;
    }
}

bool TPlayList::Reorder(const std::vector<int>& newOrder)
{
    std::vector<int> sorted = newOrder;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> identity(entries.size());
    std::iota(identity.begin(), identity.end(), 0);
    // Checked before anything moves: an index given twice would take an entry already moved from,
    // and one out of range would read past the end.
    if (sorted != identity)
        return false;
    std::vector<int> newIndex(entries.size());
    std::vector<TPlayListEntry> moved;
    moved.reserve(entries.size());
    for (std::size_t i = 0; i < newOrder.size(); ++i) {
        const auto before = static_cast<std::size_t>(newOrder[i]);
        newIndex[before] = static_cast<int>(i);
        moved.push_back(std::move(entries[before]));
    }
    entries = std::move(moved);
    if (current >= 0)
        current = newIndex[static_cast<std::size_t>(current)];
    // Shuffled, the songs keep their turns under new numbers; otherwise play follows the new rows.
    if (shuffle)
        for (int& index : order)
            index = newIndex[static_cast<std::size_t>(index)];
    else
        order = identity;
    return true;
}

void TPlayList::MarkBad(int index)
{
    if (index >= 0 && index < Count())
        entries[static_cast<std::size_t>(index)].Bad = true;
}

void TPlayList::SetShuffle(bool value)
{
    shuffle = value;
    MakeOrder();
}

std::optional<int> TPlayList::AfterEnd() const
{
    // After a removal the song that ended is no longer in the list, so its follower plays rather
    // than the same song again.
    if (repeat == TRepeat::Song && current >= 0 && !followerIsCurrent && !entries[static_cast<std::size_t>(current)].Bad)
        return current;
    return Step(1);
}

std::optional<int> TPlayList::Step(int direction) const
{
    const int count = Count();
    if (count == 0)
        return std::nullopt;
    int position = static_cast<int>(std::find(order.begin(), order.end(), current) - order.begin());
    if (current < 0) // none yet, or past the last one removed
        position = direction > 0 ? (followerIsCurrent ? count - 1 : -1) : count;
    else if (followerIsCurrent && direction > 0)
        --position; // the current entry is the one after the removed: it comes next
    // At most one round, so a list of only bad entries ends too; with TRepeat::List the last step
    // can come back to the current entry itself.
    for (int step = 0; step < count; ++step) {
        position += direction;
        if (position < 0 || position >= count) {
            if (repeat != TRepeat::List)
                return std::nullopt;
            // Of three entries, position 3 becomes 0 and -1 becomes 2; adding count keeps the
            // remainder from being negative.
            position = (position + count) % count;
        }
        const int index = order[static_cast<std::size_t>(position)];
        if (!entries[static_cast<std::size_t>(index)].Bad)
            return index;
    }
    return std::nullopt;
}

// In a shuffled order the current entry comes first: what follows it is all still to come.
void TPlayList::MakeOrder()
{
    order.resize(entries.size());
    std::iota(order.begin(), order.end(), 0);
    if (!shuffle || order.empty())
        return;
    shuffler(order);
    // Moves one element to the front and shifts those before it: 3, 1, 0, 2 with 0 current becomes
    // 0, 3, 1, 2.
    if (const auto first = std::find(order.begin(), order.end(), current); first != order.end())
        std::rotate(order.begin(), first, first + 1);
}
