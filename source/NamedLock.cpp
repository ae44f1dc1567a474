#include "NamedLock.h"

#include <windows.h>

namespace {

// A slice short enough that a stop is seen at once.
constexpr DWORD WaitSlice = 20;

} // namespace

TNamedLock::TState TNamedLock::Acquire(const std::string& Name, uint32_t WaitMs,
                                       const std::function<bool()>& Stop) {
    Release();
    FMutex = CreateMutexA(nullptr, FALSE, Name.c_str());
    if (!FMutex) {
        FError = GetLastError();
        return FState = TState::Failed;
    }
    for (uint32_t waited = 0;; waited += WaitSlice) {
        if (Stop && Stop())
            return FState = TState::Stopped;
        const DWORD answer = WaitForSingleObject(FMutex, WaitSlice);
        if (answer == WAIT_OBJECT_0) {
            FOwned = true;
            return FState = TState::Held;
        }
        // The holder ended without releasing it: the lock is ours now.
        if (answer == WAIT_ABANDONED) {
            FOwned = true;
            return FState = TState::TakenOver;
        }
        if (answer != WAIT_TIMEOUT) {
            FError = GetLastError();
            return FState = TState::Failed;
        }
        if (waited >= WaitMs)
            return FState = TState::TakenOver;
    }
}

void TNamedLock::Release() {
    if (FOwned)
        ReleaseMutex(FMutex);
    if (FMutex)
        CloseHandle(FMutex);
    FMutex = nullptr;
    FOwned = false;
    FState = TState::Free;
}
