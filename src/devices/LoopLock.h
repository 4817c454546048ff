#pragma once

// Holds the lock of a sound server's threaded loop for a scope, whatever the server's
// library calls its loop and its lock.

namespace devices {

template <typename Loop, void (*Lock)(Loop*), void (*Unlock)(Loop*)>
class TLoopLockOf {
public:
    explicit TLoopLockOf(Loop* locked) : loop(locked) { Lock(loop); }
    ~TLoopLockOf() { Unlock(loop); }
    TLoopLockOf(const TLoopLockOf&) = delete;
    TLoopLockOf& operator=(const TLoopLockOf&) = delete;

private:
    Loop* loop; // borrowed
};

} // namespace devices
