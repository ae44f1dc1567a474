/*
 * Finds the job server's semaphore name in a MAKEFLAGS value and keeps count of the slots taken
 * from it. Take succeeds only after Open has; it waits without the lock, then counts the slot in
 * FHeld under FLock, and GiveBack undoes one such step. GiveBackAll closes the object for good; it
 * also runs from the destructor, and at exit through OpenSlots.
 */
#include "parallel/JobServer.h"

#include <atomic>
#include <vector>

namespace {

// The slots open now; their holder gives them back at the process's exit too.
std::atomic<TJobSlots*> OpenSlots{nullptr};

struct TGiveBackAtExit {
    ~TGiveBackAtExit() {
        if (TJobSlots* slots = OpenSlots.load())
            slots->GiveBackAll();
    }
} GiveBackAtExit;

// MAKEFLAGS as make writes it: blanks separate words, a backslash quotes the
// character after it.
std::vector<std::string> MakeFlagsWords(const std::string& MakeFlags) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < MakeFlags.size(); ++i) {
        const char c = MakeFlags[i];
        if (c == ' ' || c == '\t') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        // A backslash that ends the string has nothing to quote and stays in the word as it is.
        if (c == '\\' && i + 1 < MakeFlags.size())
            word += MakeFlags[++i];
        else
            word += c;
        inWord = true;
    }
    if (inWord)
        words.push_back(word);
    return words;
}

} // namespace

std::optional<std::string> JobServerName(const std::string& MakeFlags) {
    static const std::string options[] = {"--jobserver-auth=", "--jobserver-fds="};
    std::optional<std::string> name;
    for (const std::string& word : MakeFlagsWords(MakeFlags)) {
        // Command-line variable definitions follow; their values are no
        // options, whatever they hold.
        if (word == "--")
            break;
        // A later match overwrites an earlier one, so "--jobserver-auth=a --jobserver-fds=b"
        // yields "b".
        for (const std::string& option : options)
            if (word.compare(0, option.size(), option) == 0)
                name = word.substr(option.size());
    }
    return name;
}

TJobSlots::~TJobSlots() {
    GiveBackAll();
    TJobSlots* self = this;
    // Clears the pointer only if it still refers to this object.
    OpenSlots.compare_exchange_strong(self, nullptr);
    if (FSemaphore)
        CloseHandle(FSemaphore);
}

bool TJobSlots::Open(const std::string& MakeFlags, std::string& Why) {
    Why.clear();
    const std::optional<std::string> name = JobServerName(MakeFlags);
    if (!name)
        return false;
    if (name->empty() || name->compare(0, 5, "fifo:") == 0) {
        Why = "\"" + *name + "\" names no semaphore";
        return false;
    }
    FSemaphore = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE | SYNCHRONIZE, FALSE, name->c_str());
    if (!FSemaphore) {
        Why = "semaphore \"" + *name + "\" cannot be opened (error " +
              std::to_string(GetLastError()) + ")";
        return false;
    }
    OpenSlots.store(this);
    return true;
}

bool TJobSlots::Take(HANDLE Stop) {
    if (!FSemaphore)
        return false;
    HANDLE waits[] = {FSemaphore, Stop};
    // The wait itself lowers the semaphore's count by one. If both handles are signalled, the
    // lower index wins, so a free slot is taken even then.
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0)
        return false;
    std::lock_guard<std::mutex> hold(FLock);
    // GiveBackAll may have run between the wait and the lock. This slot is not in FHeld yet, so it
    // must go back here.
    if (FClosed) {
        ReleaseSemaphore(FSemaphore, 1, nullptr);
        return false;
    }
    ++FHeld;
    return true;
}

void TJobSlots::GiveBack() {
    std::lock_guard<std::mutex> hold(FLock);
    // After GiveBackAll the count is zero, so a job that ends later does not release its slot
    // twice.
    if (FHeld == 0)
        return;
    --FHeld;
    ReleaseSemaphore(FSemaphore, 1, nullptr);
}

void TJobSlots::GiveBackAll() {
    std::lock_guard<std::mutex> hold(FLock);
    FClosed = true;
    if (FHeld > 0)
        ReleaseSemaphore(FSemaphore, FHeld, nullptr);
    FHeld = 0;
}

int TJobSlots::Held() {
    std::lock_guard<std::mutex> hold(FLock);
    return FHeld;
}
