// GNU make's job server on Windows: a named semaphore whose count is the
// build's free job slots. A program make started owns one implicit slot;
// every further job it runs at once takes a slot first and gives it back
// when it ends.
#pragma once

#include <windows.h>

#include <mutex>
#include <optional>
#include <string>

// The semaphore name of the last --jobserver-auth= (make 4.0 and 4.1:
// --jobserver-fds=) among the options of a MAKEFLAGS value; nothing when it
// names none. Words are split at blanks, a backslash keeps the next
// character in its word, and the variable definitions after "--" are not
// options. The name may still be unusable (empty, a POSIX "fifo:" path).
std::optional<std::string> JobServerName(const std::string& MakeFlags);

// The slots a run takes from make's job server. Thread-safe. Every slot still
// held goes back when the object goes, and at the process's exit through the
// C++ run time (the help screen ends a run that way), so that none is lost
// for the rest of the build.
class TJobSlots {
public:
    TJobSlots() = default;
    ~TJobSlots();
    TJobSlots(const TJobSlots&) = delete;
    TJobSlots& operator=(const TJobSlots&) = delete;

    // Opens the job server MakeFlags names; false when it names none or one
    // that cannot be used, with Why telling which (empty when it names none).
    bool Open(const std::string& MakeFlags, std::string& Why);
    bool IsOpen() const { return FSemaphore != nullptr; }
    // Waits for a free slot and takes it; false when Stop was signalled
    // first, or the slots were given back for good.
    bool Take(HANDLE Stop);
    void GiveBack();
    // Gives back every slot held and takes no more.
    void GiveBackAll();
    int Held();

private:
    HANDLE FSemaphore = nullptr;
    std::mutex FLock;
    int FHeld = 0;
    bool FClosed = false;
};
