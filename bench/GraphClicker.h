#pragma once

// Puts clicks into a PipeWire sink through PipeWire's own protocol, each at the start of a
// cycle whose time on the graph's clock it notes: a sound whose place on that clock is
// known, against which the graph recorder's reading of when a sound passed the sink is
// checked (what the measuring adds).

#include "GraphStream.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

class TGraphClicker {
public:
    static constexpr int Rate = 44100;

    explicit TGraphClicker(const char* sinkName);
    // A click at the start of the next cycle.
    void Click() { clickDue.store(true, std::memory_order_release); }
    // Ends the stream: the times of the cycles that began with a click.
    std::vector<std::chrono::steady_clock::time_point> Stop();

private:
    void Process();

    std::unique_ptr<TGraphStream> connection;
    std::atomic<bool> clickDue {false};
    std::vector<std::int64_t> clickTimes; // reserved ahead: the data thread does not allocate
    std::atomic<std::size_t> clicks {0};
};
