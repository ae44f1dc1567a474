// Which job server a MAKEFLAGS value names.
#include <gtest/gtest.h>

#include "parallel/JobServer.h"

namespace {

// One row of the table: a MAKEFLAGS text and the name expected from it. A null Semaphore and an
// empty one differ: null expects no name at all, while "" expects a name that is present but
// empty.
struct TMakeFlagsCase {
    const char* Name;
    const char* MakeFlags;
    // Null: no job server named.
    const char* Semaphore;
};

// Each Name becomes part of a test's name, so a new row needs a unique one made of letters, digits
// or underscores.
const TMakeFlagsCase Cases[] = {
    {"Empty", "", nullptr},
    {"NoJobServer", "rs -j1", nullptr},
    {"UnlimitedJobsHaveNone", " -j", nullptr},
    {"Auth", " -j8 --jobserver-auth=gmake_semaphore_1234", "gmake_semaphore_1234"},
    {"OlderFds", " -j8 --jobserver-fds=gmake_semaphore_77", "gmake_semaphore_77"},
    {"FlagsFirst", "ks -j4 --jobserver-auth=sem", "sem"},
    {"TabsAround", "\t-j2\t--jobserver-auth=sem\t", "sem"},
    // A sub-make adds its own: the last one counts.
    {"LastWins", " -j8 --jobserver-auth=outer --jobserver-auth=inner", "inner"},
    {"LastOfBothForms", " --jobserver-auth=new --jobserver-fds=old", "old"},
    {"QuotedBlank", " -j2 --jobserver-auth=with\\ blank", "with blank"},
    // Variable definitions from make's command line are no options.
    {"InAVariableAfterTheSeparator", " -j2 -- CFLAGS=--jobserver-auth=evil", nullptr},
    {"OptionBeforeAVariable", " -j2 --jobserver-auth=sem -- X=--jobserver-auth=evil", "sem"},
    {"OnlyAsAWholeWord", " x--jobserver-auth=sem", nullptr},
    // Named, but no usable semaphore: the opener tells so.
    {"EmptyName", " -j2 --jobserver-auth=", ""},
    {"PosixFifo", " -j2 --jobserver-auth=fifo:/tmp/GMfifo1", "fifo:/tmp/GMfifo1"},
};

class MakeFlags : public ::testing::TestWithParam<TMakeFlagsCase> {};

TEST_P(MakeFlags, NameTheLastJobServerAmongTheOptions) {
    const auto name = JobServerName(GetParam().MakeFlags);
    // The null case is split off first, as a null pointer cannot be compared as a string. The
    // streamed *name is evaluated only when the expectation fails, which is when there is a name
    // to print.
    if (!GetParam().Semaphore)
        EXPECT_FALSE(name.has_value()) << *name;
    else {
        // An assertion rather than an expectation: it leaves the test before the next line
        // dereferences an empty optional.
        ASSERT_TRUE(name.has_value());
        EXPECT_EQ(*name, GetParam().Semaphore);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MakeFlags, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<TMakeFlagsCase>& Info) {
                             return std::string(Info.param.Name);
                         });

// The slots of a semaphore this test makes, as make does, with room for more
// so that a slot given back twice would show.
class JobSlots : public ::testing::Test {
protected:
    // Two slots are free at the start and the semaphore can count up to 10. A maximum of 2 would
    // make a surplus release fail unnoticed instead of raising the count.
    void SetUp() override {
        Semaphore = CreateSemaphoreA(nullptr, 2, 10, Name.c_str());
        // Manual reset and not signalled: once set, the event stays set through any number of
        // waits until ResetEvent.
        Stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        ASSERT_TRUE(Semaphore && Stop);
    }
    void TearDown() override {
        CloseHandle(Semaphore);
        CloseHandle(Stop);
    }
    // Counts the free slots by taking them with a zero timeout until a wait fails, then returns
    // the same number, so the count ends as it began. The slots are gone for a moment, so nothing
    // else may use the semaphore meanwhile.
    long Free() {
        long free = 0;
        while (WaitForSingleObject(Semaphore, 0) == WAIT_OBJECT_0)
            ++free;
        // ReleaseSemaphore refuses a count of zero, so there is no call when nothing was taken.
        if (free > 0)
            ReleaseSemaphore(Semaphore, free, nullptr);
        return free;
    }

    // The process id keeps test processes that run at the same time from sharing one semaphore.
    const std::string Name = "ferrule_job_slots_test_" + std::to_string(GetCurrentProcessId());
    HANDLE Semaphore = nullptr;
    HANDLE Stop = nullptr;
};

TEST_F(JobSlots, TakenSlotsGoBackOnceEachAndAllWhenTheHolderGoes) {
    {
        // The inner scope ends the holder's life before the last count, which therefore checks its
        // destructor.
        TJobSlots slots;
        std::string why;
        ASSERT_TRUE(slots.Open(" -j3 --jobserver-auth=" + Name, why)) << why;
        EXPECT_TRUE(slots.Take(Stop));
        EXPECT_TRUE(slots.Take(Stop));
        EXPECT_EQ(slots.Held(), 2);
        // Both of the two slots are held now; each GiveBack below returns one of them, so the
        // count goes 0, 1, 2.
        EXPECT_EQ(Free(), 0);
        slots.GiveBack();
        EXPECT_EQ(Free(), 1);
        // None held is none given.
        slots.GiveBack();
        // A release without a slot held would raise the count to 3 here, which the maximum of 10
        // allows.
        slots.GiveBack();
        EXPECT_EQ(Free(), 2);
        // One slot is still held when the scope ends, so 2 free slots afterwards mean that the
        // destructor returned it.
        EXPECT_TRUE(slots.Take(Stop));
    }
    EXPECT_EQ(Free(), 2);
}

TEST_F(JobSlots, AWaitForASlotEndsWhenTheRunStops) {
    TJobSlots slots;
    std::string why;
    ASSERT_TRUE(slots.Open(" --jobserver-auth=" + Name, why));
    EXPECT_TRUE(slots.Take(Stop));
    EXPECT_TRUE(slots.Take(Stop));
    // Both slots are taken and nobody returns one, so the next Take can end only through this
    // event.
    SetEvent(Stop);
    EXPECT_FALSE(slots.Take(Stop));
    EXPECT_EQ(slots.Held(), 2);
    slots.GiveBackAll();
    EXPECT_EQ(Free(), 2);
    // Given back for good: the next slot taken goes straight back.
    ResetEvent(Stop);
    // Two slots are free and Stop is reset, so neither a lack of slots nor a stop explains the
    // refusal: it comes from the earlier GiveBackAll.
    EXPECT_FALSE(slots.Take(Stop));
    EXPECT_EQ(Free(), 2);
}

TEST_F(JobSlots, AJobServerThatCannotBeUsedSaysWhy) {
    // Pairs of a MAKEFLAGS value and the reason expected. No job server named gives an empty
    // reason, though Open still returns false; error 2 is Windows' code for a file or object name
    // not found.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {" -j4", ""},
        {" -j4 --jobserver-auth=", "\"\" names no semaphore"},
        {" -j4 --jobserver-auth=fifo:/tmp/f", "\"fifo:/tmp/f\" names no semaphore"},
        {" -j4 --jobserver-auth=" + Name + "_missing",
         "semaphore \"" + Name + "_missing\" cannot be opened (error 2)"},
    };
    for (const auto& c : cases) {
        TJobSlots slots;
        std::string why;
        EXPECT_FALSE(slots.Open(c.first, why)) << c.first;
        EXPECT_EQ(why, c.second);
        // After a failed Open, Take must return at once: Stop is not set here, so it could not end
        // a wait.
        EXPECT_FALSE(slots.Take(Stop));
    }
}

} // namespace
