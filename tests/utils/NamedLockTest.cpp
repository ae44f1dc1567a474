// The lock that processes building one file share: holding, waiting, a
// holder that ends without releasing, a stop, and the names per file.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

#include "NamedLock.h"
#include "Utils.h"

namespace {

using TState = TNamedLock::TState;

// A name of this test process alone.
std::string LockName(const char* Which) {
    return "Local\\ferrule_test_" + std::to_string(GetCurrentProcessId()) + "_" + Which;
}

TEST(NamedLock, ASecondHolderWaitsUntilTheFirstLetsGo) {
    TNamedLock first;
    ASSERT_EQ(first.Acquire(LockName("wait"), 10000, nullptr), TState::Held);
    std::atomic<bool> released{false};
    TState second = TState::Free;
    bool sawRelease = false;
    // Mutexes belong to threads: another thread stands in for another process.
    std::thread other([&] {
        TNamedLock lock;
        second = lock.Acquire(LockName("wait"), 10000, nullptr);
        sawRelease = released.load();
    });
    Sleep(100);
    released = true;
    first.Release();
    other.join();
    EXPECT_EQ(second, TState::Held);
    EXPECT_TRUE(sawRelease);
}

TEST(NamedLock, AHolderThatEndsWithoutReleasingHandsItOver) {
    // Never released: the thread ends holding it, as a process that dies does.
    TNamedLock* kept = new TNamedLock;
    std::thread holder([kept] { kept->Acquire(LockName("abandoned"), 0, nullptr); });
    holder.join();
    TNamedLock lock;
    EXPECT_EQ(lock.Acquire(LockName("abandoned"), 10000, nullptr), TState::TakenOver);
}

TEST(NamedLock, AWaitEndsAtAStopOrPastItsLimit) {
    TNamedLock holder;
    ASSERT_EQ(holder.Acquire(LockName("busy"), 0, nullptr), TState::Held);
    std::thread other([] {
        TNamedLock stopped, timed;
        EXPECT_EQ(stopped.Acquire(LockName("busy"), 60000, [] { return true; }), TState::Stopped);
        EXPECT_EQ(timed.Acquire(LockName("busy"), 50, nullptr), TState::TakenOver);
    });
    other.join();
}

TEST(NamedLock, ANameTakenByAnotherKindOfObjectFails) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, LockName("event").c_str());
    ASSERT_NE(event, nullptr);
    TNamedLock lock;
    EXPECT_EQ(lock.Acquire(LockName("event"), 0, nullptr), TState::Failed);
    EXPECT_NE(lock.Error(), 0u);
    CloseHandle(event);
}

TEST(FileLockName, OneNamePerFileInAnyLetterCase) {
    const std::string name = FileLockName("C:\\Work\\Obj\\all.h.pch");
    EXPECT_EQ(name, FileLockName("c:\\work\\obj\\ALL.H.PCH"));
    EXPECT_NE(name, FileLockName("C:\\Work\\Obj\\all.h.pch2"));
    EXPECT_NE(name, FileLockName("C:\\Work\\all.h.pch"));
    EXPECT_EQ(name.rfind("Local\\", 0), 0u);
    EXPECT_EQ(name.find('\\', 6), std::string::npos) << name;
}

} // namespace
