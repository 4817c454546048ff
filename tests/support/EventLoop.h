#pragma once

#include <QCoreApplication>

#include <chrono>
#include <thread>

// Handles posted events until done() holds or the limit has passed; gives done().
template <typename Condition>
bool ProcessEventsUntil(Condition done, std::chrono::milliseconds limit = std::chrono::seconds(2))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// Handles the events posted within the next milliseconds, then returns.
inline void ProcessEventsFor(int milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    ProcessEventsUntil([&] { return std::chrono::steady_clock::now() >= deadline; });
}
