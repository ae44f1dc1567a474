// The fast routines in each of their forms, and the cells' choice, against
// what the routines must compute: seeded sizes and alignments, overlap both
// ways, negative counts, bytes above 127, strings ending at an unreadable
// page.
#include "patch/FastRoutines.h"
#include "PatchTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace patch::test;

namespace {

// One row is a full set of routines of the same form, so each parameterised test puts both forms
// through the same checks. The compares are tested separately, in their plain form.
struct MoveForm {
    const char* Name;
    TMoveProc Move;
    TFillProc Fill;
    TStrLenProc StrLen;
    TStrCopyProc StrCopy;
};

// The name does two jobs: SetUp recognises the SSE2 row by it, and it becomes the suffix of the
// test names. Renaming a row needs a change in SetUp too.
const MoveForm Forms[] = {
    {"Plain", FastMovePlain, FastFillPlain, FastStrLenPlain, FastStrCopyPlain},
    {"Sse2", FastMoveSse2, FastFillSse2, FastStrLenSse2, FastStrCopySse2},
};

class FastRoutineForm : public testing::TestWithParam<MoveForm> {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so no SSE2 instruction is reached on a
        // processor that lacks them.
        if (std::string(GetParam().Name) == "Sse2" && !ProcessorHasSse2())
            GTEST_SKIP() << "no SSE2";
    }
};

// Every size up to 300 takes the routines through their short and odd-tail cases. The larger ones
// lie on and around round sizes such as 512 and 4096, and one past 65536.
std::vector<size_t> Sizes() {
    std::vector<size_t> sizes;
    for (size_t size = 0; size <= 300; ++size)
        sizes.push_back(size);
    for (size_t size : {511, 512, 1000, 4095, 4096, 4097, 65537})
        sizes.push_back(size);
    return sizes;
}

// The generator comes from the caller with a fixed seed, so a failing size and alignment fails
// again with the same bytes.
std::vector<uint8_t> RandomBytes(std::mt19937& Random, size_t Count) {
    std::vector<uint8_t> bytes(Count);
    for (uint8_t& byte : bytes)
        byte = uint8_t(Random());
    return bytes;
}

// What a move of Count bytes inside Buffer from Source to Dest must leave.
std::vector<uint8_t> MovedByHand(std::vector<uint8_t> Buffer, size_t Source, size_t Dest,
                                 size_t Count) {
    // The detour through a separate copy keeps the result right when the two ranges overlap, where
    // a direct loop could read bytes it has already overwritten.
    std::vector<uint8_t> copy(Buffer.begin() + Source, Buffer.begin() + Source + Count);
    for (size_t index = 0; index < Count; ++index)
        Buffer[Dest + index] = copy[index];
    return Buffer;
}

TEST_P(FastRoutineForm, MoveCopiesEverySizeAtEveryAlignment) {
    std::mt19937 random(15);
    for (size_t size : Sizes()) {
        // Up to 300 bytes all 256 pairs of alignments are tried; the large sizes get 16 pairs to
        // keep the run short.
        const size_t alignments = size <= 300 ? 16 : 4;
        for (size_t source = 0; source < alignments; ++source)
            for (size_t dest = 0; dest < alignments; ++dest) {
                // Apart: the source half, then the destination half with guards.
                std::vector<uint8_t> buffer = RandomBytes(random, 2 * size + 64);
                // The source ends at size + 15 at the latest and the destination starts at size +
                // 32 or later, so at least 17 bytes lie between them. With dest at 15 another 17
                // remain behind the destination.
                const size_t to = size + 32 + dest;
                std::vector<uint8_t> expected = MovedByHand(buffer, source, to, size);
                // The order is source, destination, count, the reverse of memcpy's first two
                // arguments.
                GetParam().Move(buffer.data() + source, buffer.data() + to, int32_t(size));
                // Compares the whole buffer, so a changed source or a write into the guard bytes
                // fails as well as a wrong copy.
                ASSERT_EQ(buffer, expected)
                    << "size " << size << " from " << source << " to " << to;
            }
    }
}

TEST_P(FastRoutineForm, MoveHandlesOverlapInBothDirections) {
    std::mt19937 random(16);
    for (size_t size : Sizes())
        for (size_t shift : {1, 2, 3, 4, 7, 15, 16, 17, 31, 33})
            for (bool upwards : {true, false}) {
                // The higher of the two blocks ends at 3 + shift + size, which leaves 13 bytes
                // behind it to reveal an overrun.
                std::vector<uint8_t> buffer = RandomBytes(random, size + shift + 16);
                // Upwards, a shift of 4 with size 100 moves bytes 3..102 to 7..106: copying from
                // the front would overwrite byte 7 before reading it. Downwards the same holds for
                // copying from the back. Sizes not above the shift give neighbouring blocks
                // without overlap.
                const size_t source = upwards ? 3 : 3 + shift;
                const size_t dest = upwards ? 3 + shift : 3;
                if (dest + size > buffer.size() || source + size > buffer.size())
                    continue;
                std::vector<uint8_t> expected = MovedByHand(buffer, source, dest, size);
                GetParam().Move(buffer.data() + source, buffer.data() + dest, int32_t(size));
                ASSERT_EQ(buffer, expected)
                    << "size " << size << " shift " << shift << (upwards ? " up" : " down");
            }
}

TEST_P(FastRoutineForm, MoveAndFillDoNothingForCountsOfZeroOrLess) {
    // Counts of 2^31 and more arrive as negative numbers.
    for (uint32_t count : {0u, 0x80000000u, 0x80000001u, 0xFFFFFFFFu}) {
        std::vector<uint8_t> buffer(64, 0x5A);
        const std::vector<uint8_t> before = buffer;
        // 0xFFFFFFFF arrives as -1. A routine that took the count as unsigned would run far beyond
        // the 64 bytes. Both directions are called because they may take different paths.
        GetParam().Move(buffer.data(), buffer.data() + 8, int32_t(count));
        GetParam().Move(buffer.data() + 8, buffer.data(), int32_t(count));
        GetParam().Fill(buffer.data(), int32_t(count), 0x11);
        EXPECT_EQ(buffer, before) << count;
    }
}

TEST_P(FastRoutineForm, FillSetsTheLowByteOfTheValue) {
    std::mt19937 random(17);
    for (size_t size : Sizes())
        for (size_t at = 0; at < 16; ++at) {
            std::vector<uint8_t> buffer = RandomBytes(random, size + 48);
            std::vector<uint8_t> expected = buffer;
            // The filled range starts 16 to 31 bytes into the buffer and leaves at least 17 bytes
            // behind it, so writes on either side of it are noticed.
            for (size_t index = 0; index < size; ++index)
                expected[16 + at + index] = 0xC3;
            // The upper bytes 0x12, 0x34 and 0x5A all differ from 0xC3, so a fill that spread the
            // whole value would not match.
            GetParam().Fill(buffer.data() + 16 + at, int32_t(size), 0x12345AC3);
            ASSERT_EQ(buffer, expected) << "size " << size << " at " << at;
        }
}

TEST_P(FastRoutineForm, StrLenAndStrCopyAtEveryAlignment) {
    std::mt19937 random(18);
    for (size_t length = 0; length <= 300; ++length)
        for (size_t at = 0; at < 16; ++at) {
            // The leading characters only push the start of the string along, through 16
            // neighbouring addresses.
            std::string text(at, 'x');
            for (size_t index = 0; index < length; ++index)
                text += char(1 + random() % 255); // no zero inside
            text += '\0';
            // Bytes behind the terminator: a copy that does not stop there would carry them into
            // the '#' area of dest.
            text += "tail";
            ASSERT_EQ(GetParam().StrLen(text.c_str() + at), length) << length << " at " << at;
            std::string dest(length + 40, '#');
            char* out = &dest[at];
            // Here the destination comes first, unlike in Move, and it is also the return value.
            ASSERT_EQ(GetParam().StrCopy(out, text.c_str() + at), out);
            ASSERT_EQ(dest.substr(at, length + 1), text.substr(at, length + 1));
            // Of the length + 40 characters, at lie in front and length + 1 are copied, so 39 - at
            // must still be '#'.
            ASSERT_EQ(dest.substr(at + length + 1), std::string(39 - at, '#'));
        }
}

TEST_P(FastRoutineForm, StringsEndingBeforeAnUnreadablePage) {
    PageEdge edge;
    for (size_t length = 0; length <= 40; ++length) {
        const std::string text(length, 'q');
        // The end is fixed at the page edge, so each length also shifts the start. A form that
        // reads 16 bytes at once must not reach over the edge, even when the terminator is the
        // last readable byte.
        const char* source = edge.Put(text.c_str());
        EXPECT_EQ(GetParam().StrLen(source), length);
        std::string dest(length + 1, '#');
        GetParam().StrCopy(&dest[0], source);
        // dest is length + 1 characters long and includes the copied terminator, so the expected
        // string needs an explicit zero as well.
        EXPECT_EQ(dest, text + '\0');
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, FastRoutineForm, testing::ValuesIn(Forms),
                         [](const testing::TestParamInfo<MoveForm>& Info) {
                             return std::string(Info.param.Name);
                         });

// Compares as the C run time's strcmp and the ASCII-only fold must.
int CompareByHand(const std::string& A, const std::string& B, bool Fold) {
    // Taking the byte as unsigned char makes 0x80 count as 128 and sort above 0x7F, whether or not
    // char is signed. Only a to z are folded, to upper case.
    auto fold = [&](unsigned char Byte) {
        return Fold && Byte >= 'a' && Byte <= 'z' ? Byte - 'a' + 'A' : int(Byte);
    };
    // Beyond its end a string yields 0, which stands for the terminator, so the loop ends at the
    // first difference or when both strings end. "abc" against "ab" gives 'c' - 0 = 99 at index 2.
    for (size_t index = 0;; ++index) {
        const int a = fold(index < A.size() ? A[index] : 0);
        const int b = fold(index < B.size() ? B[index] : 0);
        if (a != b || a == 0)
            return a - b;
    }
}

struct CompareCase {
    const char* A;
    const char* B;
};

// Several pairs differ by 0x20, as upper and lower case do, without being ASCII letters: "@" and
// "`", "{" and "[", 0xE4 and 0xC4. They must stay different under the fold. "_" lies between "Z"
// and "a", so its order against letters shows which way the fold goes.
const CompareCase CompareCases[] = {
    {"", ""},
    {"a", ""},
    {"", "a"},
    {"abc", "abc"},
    {"abc", "abd"},
    {"abc", "ab"},
    {"_", "a"},
    {"a", "_"},
    {"Z", "a"},
    {"[", "a"},
    {"ABC", "abc"},
    {"\x80", "\x7F"},
    {"\xFF", "\x01"},
    {"\xE4", "\xC4"},
    {"@", "`"},
    {"mixedCase", "MIXEDcASE"},
    {"\xC9t\xE9", "\xC9T\xC9"},
    {"{", "["},
};

TEST(StrCompare, BothCompareLikeTheCRunTimeWithAsciiFoldOnly) {
    for (const CompareCase& cell : CompareCases) {
        // Checks the exact difference of the bytes, not just its sign.
        EXPECT_EQ(FastStrCompPlain(cell.A, cell.B), CompareByHand(cell.A, cell.B, false))
            << cell.A << " / " << cell.B;
        EXPECT_EQ(FastStrICompPlain(cell.A, cell.B), CompareByHand(cell.A, cell.B, true))
            << cell.A << " / " << cell.B;
    }
    // "a" counts as "A" (0x41), "_" (0x5F) stays: "_" is the greater.
    EXPECT_GT(FastStrICompPlain("_", "a"), 0);
}

TEST(StrCompare, SeededStringsWithHighBytes) {
    std::mt19937 random(19);
    const char alphabet[] = "aAzZ_`@[{\x7F\x80\xE4\xC4\xFF";
    for (int round = 0; round < 5000; ++round) {
        std::string a, b;
        const size_t length = random() % 12;
        for (size_t index = 0; index < length; ++index) {
            // The - 1 leaves out the array's own terminator, which would otherwise end a string
            // early.
            a += alphabet[random() % (sizeof alphabet - 1)];
            // Two times in three b repeats the character of a, so many pairs share a beginning and
            // differ only later.
            b += random() % 3 ? a.back() : alphabet[random() % (sizeof alphabet - 1)];
        }
        // Half of the time b is cut to a random length from 0 up to its own, which produces pairs
        // where one string is the beginning of the other.
        b.resize(random() % 2 ? b.size() : random() % (b.size() + 1));
        ASSERT_EQ(FastStrCompPlain(a.c_str(), b.c_str()), CompareByHand(a, b, false))
            << a << "/" << b;
        ASSERT_EQ(FastStrICompPlain(a.c_str(), b.c_str()), CompareByHand(a, b, true))
            << a << "/" << b;
    }
}

TEST(StrCompare, StringsEndingBeforeAnUnreadablePage) {
    PageEdge edge;
    const char* end = edge.Put("same");
    EXPECT_EQ(FastStrCompPlain(end, "same"), 0);
    EXPECT_EQ(FastStrCompPlain("same", end), 0);
    EXPECT_EQ(FastStrICompPlain(end, "SAME"), 0);
    // Decided by the terminator of end against 'x', so the result hangs on the last readable byte
    // and nothing behind it may be read.
    EXPECT_LT(FastStrCompPlain(end, "samex"), 0);
    EXPECT_GT(FastStrICompPlain("SAMEX", end), 0);
}

TEST(FastRoutineChoice, CellsHoldAFormThatRunsOnThisProcessor) {
    // Has to run before the cells are looked at, since it is what puts the chosen routines into
    // them.
    ChooseFastRoutines();
    const bool sse2 = ProcessorHasSse2();
    EXPECT_EQ(MoveProc, sse2 ? FastMoveSse2 : FastMovePlain);
    EXPECT_EQ(FillProc, sse2 ? FastFillSse2 : FastFillPlain);
    EXPECT_EQ(StrLenProc, sse2 ? FastStrLenSse2 : FastStrLenPlain);
    EXPECT_EQ(StrCopyProc, sse2 ? FastStrCopySse2 : FastStrCopyPlain);
    // The compare cells get the plain form whatever the processor offers.
    EXPECT_EQ(StrCompProc, FastStrCompPlain);
    EXPECT_EQ(StrICompProc, FastStrICompPlain);
}

} // namespace
