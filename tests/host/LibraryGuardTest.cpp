// The library boundary over a frame as the vendor's modules make it: no
// unwind information for our run time and an unwind handler of its own.
#include "host/LibraryGuard.h"

#include "ForeignFrame.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// Counts how often the foreign frame's own clean-up has run. It stays 0 when a call returns
// normally and goes up by one for each unwind through the frame.
int CleanUps = 0;
// Optional extra work for the clean-up, used to call back into the host in the middle of an
// unwind.
std::function<void()> OnCleanUp;

void CountCleanUp(void*) {
    ++CleanUps;
    if (OnCleanUp)
        OnCleanUp();
}

// The foreign frame can pass only a plain function pointer and an untyped argument, so the
// callable travels as a pointer and is cast back here.
int32_t RunBody(void* Argument) {
    return (*static_cast<std::function<int32_t()>*>(Argument))();
}

// Work as the library's code would run it, behind the foreign frame.
int32_t ThroughForeignFrame(std::function<int32_t()> Work) {
    // Work is this function's own parameter and lives until the call is over, so passing its
    // address is enough.
    return StageForeignCall(&RunBody, &Work, &CountCleanUp);
}

int32_t FERRULE_CALLBACK Doubling(int32_t Value) {
    if (Value < 0)
        throw std::runtime_error("Operation aborted");
    return Value * 2;
}

void FERRULE_CALLBACK Refusing(uint32_t) {
    throw std::logic_error("refused");
}

// The head of the thread's structured-exception list (fs:0 on i386).
void* ExceptionList() {
    void* head;
    // Two readings are compared with each other. Without volatile the compiler could merge them
    // into one, as the statement has no inputs.
    asm volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

// The boundary takes its function as a template argument, which can't capture anything, so the
// body of CallNested is handed over through this variable.
std::function<int32_t(int32_t)> Nested;
int32_t FERRULE_CALLBACK CallNested(int32_t Value) {
    return Nested(Value);
}

class LibraryGuard : public ::testing::Test {
protected:
    LibraryGuard() {
        CleanUps = 0;
        OnCleanUp = nullptr;
    }
    ~LibraryGuard() override { OnCleanUp = nullptr; }
};

auto DoublingEntry = &TCallbackBoundary<Doubling>::Enter;
auto RefusingEntry = &TCallbackBoundary<Refusing>::Enter;

} // namespace

TEST_F(LibraryGuard, ResultsReturnThroughTheForeignFrame) {
    int32_t result = 0;
    // Doubling gives 40 and the lambda adds 1. No clean-up runs on an ordinary return.
    CallLibrary([&] { result = ThroughForeignFrame([] { return DoublingEntry(20) + 1; }); });
    EXPECT_EQ(result, 41);
    EXPECT_EQ(CleanUps, 0);
}

// Repeating the crossing shows that nothing is left over from the round before. CleanUps isn't
// reset in between, so it must equal the round, and the list of exception records must be back at
// its old head.
TEST_F(LibraryGuard, CallbackExceptionCrossesTheForeignFrameAgainAndAgain) {
    void* before = ExceptionList();
    for (int round = 1; round <= 3; ++round) {
        std::string caught;
        try {
            CallLibrary([] { ThroughForeignFrame([] { return DoublingEntry(-1); }); });
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        EXPECT_EQ(caught, "Operation aborted") << round;
        EXPECT_EQ(CleanUps, round) << "the system unwind runs the frame's own clean-up";
        EXPECT_EQ(ExceptionList(), before);
    }
    // C++ exceptions of our own still work afterwards.
    EXPECT_THROW(throw std::out_of_range("x"), std::out_of_range);
}

TEST_F(LibraryGuard, VoidEntryCarriesItsExceptionToo) {
    EXPECT_THROW(CallLibrary([] {
                     ThroughForeignFrame([] {
                         RefusingEntry(7);
                         return 0;
                     });
                 }),
                 std::logic_error);
    EXPECT_EQ(CleanUps, 1);
}

TEST_F(LibraryGuard, WithoutAGuardTheEntryLetsTheExceptionPropagate) {
    // With no CallLibrary around it, an entry behaves like a direct call to the function, for
    // thrown exceptions as well as for results.
    EXPECT_THROW(DoublingEntry(-1), std::runtime_error);
    EXPECT_THROW(RefusingEntry(0), std::logic_error);
    EXPECT_EQ(DoublingEntry(4), 8);
}

TEST_F(LibraryGuard, ExceptionLeavingTheCallItselfIsRethrownAndTheRecordRemoved) {
    void* before = ExceptionList();
    // No foreign frame and no callback entry take part here; the exception starts in the guarded
    // call itself.
    EXPECT_THROW(CallLibrary([] { throw std::invalid_argument("direct"); }), std::invalid_argument);
    EXPECT_EQ(ExceptionList(), before);
}

TEST_F(LibraryGuard, FirstExceptionWinsOverOneRaisedDuringTheUnwind) {
    // The library's clean-up calls back, and that callback fails as well.
    OnCleanUp = [] { RefusingEntry(1); };
    std::string caught;
    try {
        CallLibrary([] { ThroughForeignFrame([] { return DoublingEntry(-1); }); });
    } catch (const std::exception& e) {
        caught = e.what();
    }
    // The clean-up did run and its callback threw "refused", but the caller must get the error
    // that started the unwind.
    EXPECT_EQ(caught, "Operation aborted");
    EXPECT_EQ(CleanUps, 1);
}

// The outer call reaches CallNested with 5, which starts a guarded call of its own that fails. The
// inner guard hands the exception to the catch there, so 105 returns normally through the outer
// frame. Only the inner frame is unwound, which gives one clean-up.
TEST_F(LibraryGuard, InnerGuardInsideACallbackTakesOnlyItsOwnException) {
    Nested = [](int32_t Value) {
        try {
            CallLibrary([] { ThroughForeignFrame([] { return DoublingEntry(-1); }); });
        } catch (const std::runtime_error&) {
            return Value + 100;
        }
        return Value;
    };
    int32_t result = 0;
    CallLibrary([&] {
        result = ThroughForeignFrame([] { return TCallbackBoundary<CallNested>::Enter(5); });
    });
    EXPECT_EQ(result, 105);
    EXPECT_EQ(CleanUps, 1);
}

TEST_F(LibraryGuard, CallbackOnAnotherThreadIsNotCarriedAcross) {
    std::string seen;
    CallLibrary([&] {
        ThroughForeignFrame([&] {
            // The guard belongs to the thread that called CallLibrary. On this thread the entry
            // lets the exception propagate to the catch around it, and the foreign frame of the
            // first thread is never unwound.
            std::thread other([&] {
                try {
                    DoublingEntry(-1);
                } catch (const std::runtime_error& e) {
                    seen = e.what();
                }
            });
            other.join();
            return 0;
        });
    });
    EXPECT_EQ(seen, "Operation aborted");
    EXPECT_EQ(CleanUps, 0);
}
