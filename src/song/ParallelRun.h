#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace song {

// Runs work(i) for i in 0 .. count - 1: on one thread a core when asked, else here. A
// thread the system refuses to start is done without: the threads that did start take
// its share. What the work throws comes out here, the one for the smallest i.
template <typename Work>
void ForEachIndex(std::size_t count, bool parallel, Work work)
{
    const std::size_t threadCount = parallel ? std::min<std::size_t>(count, std::max(1u, std::thread::hardware_concurrency())) : 1;
    std::atomic<std::size_t> next {0};
    std::vector<std::exception_ptr> failures(count);
    auto run = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            try {
                work(i);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }
    };
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < threadCount; ++t) {
        try {
            helpers.emplace_back(run);
        } catch (const std::system_error&) {
            break; // the thread limit is reached
        }
    }
    run();
    helpers.clear(); // joins
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

} // namespace song
