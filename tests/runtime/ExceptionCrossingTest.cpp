/*
 * Checks that results and C++ exceptions of a callback get through the relay DLL's frames to the
 * caller. RelayCall has an ordinary C++ frame; for ForeignRelayCall the callback is entered
 * through TCallbackBoundary and the call is made inside CallLibrary. The unwound counter tells
 * whether the DLL's frame did its cleanup.
 */
#include "host/LibraryGuard.h"
#include "relay/CallbackRelay.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

int __stdcall ThrowingCallback(int Value) {
    if (Value < 0)
        throw std::runtime_error("Operation aborted");
    return Value * 2;
}

auto GuardedCallback = &TCallbackBoundary<ThrowingCallback>::Enter;

TEST(ExceptionCrossing, CallbackResultReturnsThroughDll) {
    int unwound = 0;
    // The callback doubles 20 to 40 and the relay adds 1.
    EXPECT_EQ(RelayCall(ThrowingCallback, 20, &unwound), 41);
    // The relay's destructor also runs on a normal return.
    EXPECT_EQ(unwound, 1);
}

TEST(ExceptionCrossing, ExceptionFromCallbackUnwindsDllFramesIntoExe) {
    int unwound = 0;
    std::string caught;
    try {
        RelayCall(ThrowingCallback, -1, &unwound);
    } catch (const std::runtime_error& e) {
        caught = e.what();
    }
    EXPECT_EQ(caught, "Operation aborted");
    EXPECT_EQ(unwound, 1) << "the DLL's destructor must run during unwinding";
}

TEST(ExceptionCrossing, GuardedResultReturnsThroughForeignDllFrame) {
    int unwound = 0, result = 0;
    CallLibrary([&] { result = ForeignRelayCall(GuardedCallback, 20, &unwound); });
    EXPECT_EQ(result, 41);
    // Unlike the destructor, the foreign frame's handler counts only unwinding, so a normal return
    // leaves 0.
    EXPECT_EQ(unwound, 0);
}

TEST(ExceptionCrossing, GuardedExceptionCrossesForeignDllFrameAndRunsItsUnwindHandler) {
    // Repeating the crossing shows that one round leaves nothing behind that spoils the next.
    for (int round = 1; round <= 3; ++round) {
        int unwound = 0;
        std::string caught;
        try {
            CallLibrary([&] { ForeignRelayCall(GuardedCallback, -1, &unwound); });
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        EXPECT_EQ(caught, "Operation aborted") << round;
        EXPECT_EQ(unwound, 1) << round;
    }
}

TEST(ExceptionCrossing, GuardedExceptionCrossesOrdinaryDllFramesToo) {
    int unwound = 0;
    EXPECT_THROW(CallLibrary([&] { RelayCall(GuardedCallback, -1, &unwound); }),
                 std::runtime_error);
}

} // namespace
