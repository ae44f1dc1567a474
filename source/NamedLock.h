// A lock that several processes share by name: a named mutex, which dies with
// the process that holds it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TNamedLock {
public:
    enum class TState {
        Free,      // not asked for, or released
        Held,      // this process holds it
        TakenOver, // the holder died, or held it past the wait: going on regardless
        Failed,    // the lock could not be made; Error() tells why
        Stopped,   // the wait ended because a stop was asked for
    };

    TNamedLock() = default;
    ~TNamedLock() { Release(); }
    TNamedLock(const TNamedLock&) = delete;
    TNamedLock& operator=(const TNamedLock&) = delete;

    // Waits up to WaitMs for the lock named Name, asking Stop every few
    // milliseconds whether to give up. Held and TakenOver both let the caller
    // go on; a taken-over lock that was abandoned is held, one that timed out
    // is not. Releases first what this object held.
    TState Acquire(const std::string& Name, uint32_t WaitMs, const std::function<bool()>& Stop);
    // Gives the lock up; the thread that acquired it must call this.
    void Release();

    TState State() const { return FState; }
    unsigned long Error() const { return FError; }

private:
    void* FMutex = nullptr;
    bool FOwned = false;
    TState FState = TState::Free;
    unsigned long FError = 0;
};
