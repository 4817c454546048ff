#pragma once

#include "player/LoopRange.h"

#include <optional>

// The two marks of an A-B loop, at song times in ms. The loop is there once both are set,
// the earlier one always A.
class TLoopMarks {
public:
    // False, and nothing changes, where ms is the other mark's time.
    bool MarkA(int ms) { return Mark(a, b, ms); }
    bool MarkB(int ms) { return Mark(b, a, ms); }
    void Clear() { a = b = std::nullopt; }
    std::optional<TLoopRange> Loop() const;

private:
    bool Mark(std::optional<int>& mark, const std::optional<int>& other, int ms);

    std::optional<int> a;
    std::optional<int> b;
};

bool SameLoop(const std::optional<TLoopRange>& one, const std::optional<TLoopRange>& other);
