/*
 * Keeps two marks that differ in time, the earlier as A, and yields a range only once both are
 * set.
 */
#include "practice/LoopMarks.h"

#include <utility>

std::optional<TLoopRange> TLoopMarks::Loop() const
{
    if (!a || !b)
        return std::nullopt;
    return TLoopRange {*a, *b};
}

bool TLoopMarks::Mark(std::optional<int>& mark, const std::optional<int>& other, int ms)
{
    // Against an unset mark this comparison is false, so a first mark passes.
    if (other == ms)
        return false;
    mark = ms;
    if (a && b && *b < *a)
        std::swap(a, b); // B set before A: the earlier is A
    return true;
}

bool SameLoop(const std::optional<TLoopRange>& one, const std::optional<TLoopRange>& other)
{
    if (!one || !other)
        return !one && !other;
    return one->AMs == other->AMs && one->BMs == other->BMs;
}
