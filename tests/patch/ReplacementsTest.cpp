// The replacements of the C run-time routines, called as the C run time's
// callers call them, and copied elsewhere as the back-end patch copies them.
#include "PatchTestSupport.h"
#include "patch/FastRoutines.h"
#include "patch/RuntimeAcceleration.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

// Checks the comparison, move, fill, length and append routines against results written out by
// hand or taken from a plain byte loop. The two memcmp paths share one parameterised suite, so
// both must give the same exact differences. Move, fill and length run once where they were built
// and once from copied blocks, which shows that their code does not depend on its address. Strings
// and ranges that end at an unreadable page turn a read past the end into a fault.
extern "C" int CallFastMemcmpReg(const void* Lhs, const void* Rhs, size_t Count);

using namespace patch::test;

namespace {

using TMemcmp = int(const void*, const void*, size_t);

struct MemcmpPath {
    const char* Name;
    TMemcmp* Compare;
};

// Both entries take the same cdecl arguments, so one pointer type serves them; FastMemcmpReg is
// reached through its C wrapper.
const MemcmpPath MemcmpPaths[] = {{"PlainMemcmp", PlainMemcmp},
                                  {"FastMemcmpReg", CallFastMemcmpReg}};

class MemcmpPathTest : public testing::TestWithParam<MemcmpPath> {};

// The reference result: the difference of the first unequal bytes taken as unsigned, from -255 to
// 255, and 0 for equal or empty ranges. Comparing with it demands the exact difference, where
// standard memcmp promises the sign alone.
int CompareByHand(const uint8_t* Lhs, const uint8_t* Rhs, size_t Count) {
    for (size_t index = 0; index < Count; ++index)
        if (Lhs[index] != Rhs[index])
            return int(Lhs[index]) - int(Rhs[index]);
    return 0;
}

// Count 5 stops just before the difference and count 6 just includes it: 0x01 - 0xFF = -254. The
// bytes behind it would give 0x00 - 0xFF = -255, so -254 also proves that the first difference
// decides.
TEST_P(MemcmpPathTest, CountZeroAndTheFirstDifferenceAtByteFive) {
    const uint8_t lhs[] = {7, 7, 7, 7, 7, 0x01, 0x00, 0x00};
    const uint8_t rhs[] = {7, 7, 7, 7, 7, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(GetParam().Compare(lhs, rhs, 0), 0);
    EXPECT_EQ(GetParam().Compare(lhs, rhs, 5), 0);
    EXPECT_EQ(GetParam().Compare(lhs, rhs, 6), -254);
    EXPECT_EQ(GetParam().Compare(lhs, rhs, sizeof lhs), -254);
    EXPECT_EQ(GetParam().Compare(rhs, lhs, sizeof lhs), 254);
}

TEST_P(MemcmpPathTest, FirstDifferenceInMemoryOrderForEverySizeAndPlace) {
    // The fixed seed repeats the same data in each run, so a reported size and round can be
    // reproduced.
    std::mt19937 random(20);
    for (size_t size = 0; size <= 300; ++size)
        for (int round = 0; round < 6; ++round) {
            // Starts 0 to 3 bytes into the vectors; the 8 spare bytes keep at + size inside them.
            const size_t at = random() % 4;
            std::vector<uint8_t> lhs(size + 8), rhs(size + 8);
            for (size_t index = 0; index < lhs.size(); ++index)
                lhs[index] = rhs[index] = uint8_t(random());
            // Round 0 keeps the ranges equal, and size 0 must skip this because of the modulo. The
            // mask is 1 to 255, so the first change does alter a byte.
            if (size && round) {
                // One or two differing bytes, high and low values alike.
                rhs[at + random() % size] ^= uint8_t(1 + random() % 255);
                // This may hit the same byte and even undo the first change; the expected value is
                // computed afterwards, so it still fits.
                if (round % 2)
                    rhs[at + random() % size] ^= 0x80;
            }
            ASSERT_EQ(GetParam().Compare(&lhs[at], &rhs[at], size),
                      CompareByHand(&lhs[at], &rhs[at], size))
                << "size " << size << " round " << round;
        }
}

// Equal text forces the comparison through to the last byte, which is the last readable one. At
// size 0 both pointers already stand on the unreadable page, so even a single read would fault.
TEST_P(MemcmpPathTest, ReadsNothingBehindTheRanges) {
    PageEdge lhsEdge, rhsEdge;
    for (size_t size = 0; size <= 40; ++size) {
        const std::string text(size, 'm');
        const char* lhs = lhsEdge.Put(text.data(), size);
        const char* rhs = rhsEdge.Put(text.data(), size);
        EXPECT_EQ(GetParam().Compare(lhs, rhs, size), 0) << size;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, MemcmpPathTest, testing::ValuesIn(MemcmpPaths),
                         [](const testing::TestParamInfo<MemcmpPath>& Info) {
                             return std::string(Info.param.Name);
                         });

// The three replacements that are copied into the back end, run from where
// they were built and from copies of their blocks elsewhere, one per page.
class CopiedBlocks : public testing::TestWithParam<bool> {
protected:
    // With false the pointers keep the functions as built; with true they are turned to the copies
    // before the test body runs.
    void SetUp() override {
        if (!GetParam())
            return;
        Move = AsFunction<void*(void*, const void*, size_t)>(CopyBlock(0, CrtMove));
        Memset = AsFunction<void*(void*, int, size_t)>(CopyBlock(1, CrtMemset));
        Strlen = AsFunction<size_t(const char*)>(CopyBlock(2, CrtStrlen));
    }

    // Copies a fixed ReplacementBlockSize bytes, so a routine must fit in that size and must not
    // reach outside it by relative jumps or calls. Pages 0, 1 and 2 give offsets 0, 0x1020 and
    // 0x2040.
    template <typename TFunction> uint8_t* CopyBlock(size_t Page, TFunction* Block) {
        uint8_t* at = Pages.Base() + Page * 0x1000 + 32 * Page;
        std::memcpy(at, CodeAddress(Block), ReplacementBlockSize);
        return at;
    }

    TestPages Pages{0x4000};
    decltype(&CrtMove) Move = CrtMove;
    decltype(&CrtMemset) Memset = CrtMemset;
    decltype(&CrtStrlen) Strlen = CrtStrlen;
};

// The first move overlaps upwards, where a plain forward byte copy would repeat "01"; the second
// overlaps downwards, where a backward copy would spread one byte. Both directions are therefore
// needed.
TEST_P(CopiedBlocks, MoveIsMemmoveAndReturnsDest) {
    char buffer[] = "0123456789";
    EXPECT_EQ(Move(buffer + 2, buffer, 6), buffer + 2);
    EXPECT_STREQ(buffer, "0101234589");
    EXPECT_EQ(Move(buffer, buffer + 1, 5), buffer);
    EXPECT_STREQ(buffer, "1012334589");
    // 2^31 and more is negative: nothing moves.
    EXPECT_EQ(Move(buffer, buffer + 1, size_t(0x80000000u)), buffer);
    EXPECT_STREQ(buffer, "1012334589");
}

// Of 0x7A7A2D just the low byte 0x2D, '-', is stored. The count 0xFFFFFFF0 is -16 when read as
// signed, so nothing is written.
TEST_P(CopiedBlocks, MemsetTakesTheValueBeforeTheCount) {
    char buffer[] = "abcdefgh";
    EXPECT_EQ(Memset(buffer + 1, 0x7A7A2D, 3), buffer + 1);
    EXPECT_STREQ(buffer, "a---efgh");
    EXPECT_EQ(Memset(buffer, '!', size_t(0xFFFFFFF0u)), buffer);
    EXPECT_STREQ(buffer, "a---efgh");
}

TEST_P(CopiedBlocks, StrlenCounts) {
    EXPECT_EQ(Strlen(""), 0u);
    EXPECT_EQ(Strlen("seven!!"), 7u);
}

INSTANTIATE_TEST_SUITE_P(WhereBuiltAndCopied, CopiedBlocks, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& Info) {
                             return std::string(Info.param ? "Copied" : "WhereBuilt");
                         });

// 0xFF - 0x01 = 0xFE shows that bytes are unsigned; signed ones would give -2. '_' against 'a'
// gives 0x5F - 0x41 = 30 because letters fold to upper case; folding to lower case would give -2.
TEST(CrtCompare, StrcmpAndStricmpGiveTheByteDifference) {
    EXPECT_EQ(CrtStrcmp("abc", "abc"), 0);
    EXPECT_EQ(CrtStrcmp("ab\xFF", "ab\x01"), 0xFE);
    EXPECT_EQ(CrtStricmp("Hello", "hELLO"), 0);
    EXPECT_EQ(CrtStricmp("_", "a"), '_' - 'A');
    EXPECT_EQ(CrtStricmp("\xE4", "\xC4"), 0x20); // no locale: only ASCII folds
}

struct StrcatCase {
    const char* Dest;
    const char* Source;
};

TEST(CrtStrcat, AppendsSourceWithItsZeroAndReturnsDest) {
    const StrcatCase cases[] = {
        {"", ""},
        {"abc", ""},
        {"", "x"},
        {"abc", "x"},
        {"abc", "xy"},
        {"abc", "xyz"},
        {"", "a much longer source than two bytes"},
    };
    for (const StrcatCase& cell : cases) {
        char buffer[80];
        // The filler makes a stray write visible: "abc" and "x" put the zero at index 4, and index
        // 5 must still hold '#'.
        std::memset(buffer, '#', sizeof buffer);
        std::strcpy(buffer, cell.Dest);
        EXPECT_EQ(CrtStrcat(buffer, cell.Source), buffer);
        const std::string expected = std::string(cell.Dest) + cell.Source;
        EXPECT_EQ(std::string(buffer), expected);
        EXPECT_EQ(buffer[expected.size() + 1], '#') << "wrote behind the zero";
    }
}

// The zero of the source is the last readable byte, so fetching even one byte behind it faults,
// whatever the length of the source.
TEST(CrtStrcat, SourceEndingBeforeAnUnreadablePage) {
    PageEdge edge;
    for (const char* source : {"", "a", "ab", "abc", "abcdefghijklmnopq"}) {
        char buffer[40] = "dest";
        EXPECT_EQ(CrtStrcat(buffer, edge.Put(source)), buffer);
        EXPECT_EQ(std::string(buffer), std::string("dest") + source);
    }
}

} // namespace
