/*
 * Runs the stage_ memory and string routines over many sizes and alignments and compares the
 * results with simple models. The copying and filling sweeps start from two equal buffers, let the
 * routine change one and a model or standard algorithm the other, and then compare both whole.
 * Mismatches go into a Failures object that a single expectation reads after the loops, so a
 * broken routine gives one short list instead of thousands of messages. The last two tests look at
 * reads next to a no-access page and at the registers kept for the caller.
 */
#include "RuntimeTestSupport.h"
#include "StageRuntime.h"

#include <gtest/gtest.h>

#include <cstring>

namespace stage::test {
namespace {

// Room around every destination, checked to stay untouched.
constexpr size_t Margin = 8;

// Takes a full copy of the source before the first write, so the result is right however the two
// ranges overlap. That makes it the model for memmove, and for memcpy wherever copying upwards
// gives the same bytes.
void ReferenceMove(uint8_t* Dest, const uint8_t* Source, size_t Count) {
    std::vector<uint8_t> copy(Source, Source + Count);
    for (size_t i = 0; i < Count; ++i)
        Dest[i] = copy[i];
}

// What the memcpy pattern does: dwords upwards, then the remaining bytes
// upwards, each read after the writes before it.
void ForwardDwordsThenBytes(uint8_t* Dest, const uint8_t* Source, size_t Count) {
    size_t i = 0;
    for (; i + 4 <= Count; i += 4) {
        // All four bytes are read before one of them is written. With the destination 1 above the
        // source and 16 bytes to copy, the first step moves s0 to s3 one place up, so the second
        // reads s3, s5, s6, s7 where s4 to s7 stood.
        uint8_t dword[4];
        std::memcpy(dword, Source + i, 4);
        std::memcpy(Dest + i, dword, 4);
    }
    // At most three bytes are left. Here a read sees the write just before it: three bytes copied
    // to a destination 1 above the source all become s0.
    for (; i < Count; ++i)
        Dest[i] = Source[i];
}

using CopyRoutine = void* (*)(void*, const void*, size_t);

// Copies every test size between every pair of alignments and compares the
// whole buffer, margins included, with the reference.
void SweepCopies(CopyRoutine Routine) {
    Failures failures;
    for (size_t size : TestSizes()) {
        // Four spare bytes let the source start at offsets 0 to 3 and still have size bytes behind
        // it.
        const auto source = PatternBytes(size + 4, static_cast<unsigned>(size));
        // Four neighbouring offsets cover each remainder modulo 4, whatever address the vector
        // itself starts at.
        for (size_t destOffset = 0; destOffset < 4; ++destOffset) {
            for (size_t sourceOffset = 0; sourceOffset < 4; ++sourceOffset) {
                // want is initialised from got, so both start out equal. At the largest offset 9
                // bytes remain behind the copy: 20 extra bytes less the 8 in front and the 3 of
                // the offset.
                std::vector<uint8_t> got(size + 2 * Margin + 4, 0xEE), want = got;
                uint8_t* dest = got.data() + Margin + destOffset;
                void* result = Routine(dest, source.data() + sourceOffset, size);
                ReferenceMove(want.data() + Margin + destOffset, source.data() + sourceOffset,
                              size);
                // The routine also has to return its destination, as the C functions do.
                if (got != want || result != dest)
                    failures.Add(Case(size, destOffset, sourceOffset));
            }
        }
    }
    EXPECT_EQ(failures.Count(), 0u) << failures.Text();
}

TEST(RoutineResultTest, MemcpyCopiesEverySizeAndAlignment) {
    SweepCopies(stage_memcpy);
}

TEST(RoutineResultTest, MemmoveCopiesEverySizeAndAlignment) {
    SweepCopies(stage_memmove);
}

// Source and destination inside one buffer, Distance bytes apart, with the
// destination below (Distance < 0) or above the source.
std::vector<uint8_t> OverlappingCopy(CopyRoutine Routine, size_t Size, int Distance,
                                     void (*Model)(uint8_t*, const uint8_t*, size_t)) {
    // The destination starts between 7 and 25 for distances of -9 to 9, so even the highest one
    // leaves 15 bytes behind it. Equal sizes give equal seeds, so a call with a routine and one
    // with a model begin with the same bytes.
    auto buffer = PatternBytes(Size + 40, static_cast<unsigned>(Size));
    uint8_t* source = buffer.data() + 16;
    // Model is used only when Routine is null, so callers pass one of the two and null for the
    // other.
    if (Routine)
        Routine(source + Distance, source, Size);
    else
        Model(source + Distance, source, Size);
    // The whole buffer goes back, so a comparison also sees bytes changed outside the destination.
    return buffer;
}

TEST(RoutineResultTest, MemmoveCopiesOverlappingRangesBothWays) {
    Failures failures;
    // The distances pass 4 and 8 on both sides, so the shift is less than a dword, a whole number
    // of dwords or something between; 0 copies the range onto itself.
    for (size_t size = 0; size <= 70; ++size)
        for (int distance = -9; distance <= 9; ++distance)
            if (OverlappingCopy(stage_memmove, size, distance, nullptr) !=
                OverlappingCopy(nullptr, size, distance, ReferenceMove))
                failures.Add("size " + std::to_string(size) + ", distance " +
                             std::to_string(distance));
    EXPECT_EQ(failures.Count(), 0u) << failures.Text();
}

// The memcpy pattern copies upwards: right when the destination lies below
// the source, wrong (as memcpy may be) when it lies above within reach.
TEST(RoutineResultTest, MemcpyCopiesOverlapOnlyDownwards) {
    Failures failures;
    for (size_t size = 0; size <= 70; ++size) {
        for (int distance = -9; distance <= 9; ++distance) {
            const auto got = OverlappingCopy(stage_memcpy, size, distance, nullptr);
            // At a distance of 0 or less an upward copy overwrites only source bytes it has
            // already read, so the result equals a true move. Above 0 the bytes of the dword model
            // are expected, repeated ones included; a routine copying byte by byte would fail
            // here.
            const auto want = OverlappingCopy(
                nullptr, size, distance, distance <= 0 ? ReferenceMove : ForwardDwordsThenBytes);
            if (got != want)
                failures.Add("size " + std::to_string(size) + ", distance " +
                             std::to_string(distance));
        }
    }
    EXPECT_EQ(failures.Count(), 0u) << failures.Text();
    // Shows that the overlap really changes the result: at distance 1 the destination byte at
    // offset 4 comes out as s3 instead of s4.
    EXPECT_NE(OverlappingCopy(stage_memcpy, 16, 1, nullptr),
              OverlappingCopy(nullptr, 16, 1, ReferenceMove));
}

TEST(RoutineResultTest, MemsetFillsEverySizeAndAlignment) {
    Failures failures;
    for (size_t size : TestSizes()) {
        for (size_t offset = 0; offset < 4; ++offset) {
            // Only the low byte of the value counts.
            for (int value : {0x00, 0xA5, 0x17F}) {
                std::vector<uint8_t> got(size + 2 * Margin + 4, 0xEE), want = got;
                uint8_t* dest = got.data() + Margin + offset;
                void* result = stage_memset(dest, value, size);
                // The cast keeps 0x7F of 0x17F. A routine that spread the value over a dword
                // without masking it would carry the extra bit into the neighbouring byte.
                std::fill_n(want.data() + Margin + offset, size, static_cast<uint8_t>(value));
                if (got != want || result != dest)
                    failures.Add(Case(size, offset, 0) + ", value " + std::to_string(value));
            }
        }
    }
    EXPECT_EQ(failures.Count(), 0u) << failures.Text();
}

TEST(RoutineResultTest, MemcmpFindsTheFirstDifference) {
    Failures failures;
    for (size_t size = 0; size <= 70; ++size) {
        for (size_t offset = 0; offset < 4; ++offset) {
            auto lhs = PatternBytes(size + 4, static_cast<unsigned>(size));
            // Both operands hold the same bytes, but lhs is read from 0 to 3 bytes into its vector
            // and rhs from the front of its own. The zeros added by the resize lie beyond the size
            // bytes compared.
            std::vector<uint8_t> rhs(lhs.begin() + offset, lhs.end());
            rhs.resize(size + 4);
            const uint8_t* left = lhs.data() + offset;
            if (stage_memcmp(left, rhs.data(), size) != 0)
                failures.Add(Case(size, offset, 0) + ", equal");
            for (size_t at = 0; at < size; ++at) {
                // The pairs tell unsigned from signed bytes: 0x80 against 0x7F must give 1, where
                // signed bytes would give -255.
                for (auto [l, r] :
                     {std::pair<uint8_t, uint8_t>{0x01, 0xFF}, {0xFF, 0x01}, {0x80, 0x7F}}) {
                    std::vector<uint8_t> a(left, left + size), b = a;
                    a[at] = l;
                    b[at] = r;
                    // The XOR makes the next byte differ for certain. A routine that compared
                    // little-endian dwords as numbers would let that byte decide when both lie in
                    // one dword, since it weighs more.
                    if (at + 1 < size)
                        b[at + 1] ^= 0x55; // later differences do not count
                    // Stricter than the C standard, which promises only the sign: the exact
                    // difference is expected, such as 0x01 - 0xFF = -254.
                    if (stage_memcmp(a.data(), b.data(), size) != int(l) - int(r))
                        failures.Add(Case(size, offset, 0) + ", difference at " +
                                     std::to_string(at));
                }
            }
        }
    }
    EXPECT_EQ(failures.Count(), 0u) << failures.Text();
}

TEST(RoutineResultTest, StrlenCountsUpToTheZero) {
    Failures failures;
    for (size_t size : TestSizes()) {
        auto text = PatternBytes(size + 8, static_cast<unsigned>(size));
        for (size_t offset = 0; offset < 4; ++offset) {
            text[offset + size] = 0;
            if (stage_strlen(reinterpret_cast<const char*>(text.data() + offset)) != size)
                failures.Add(Case(size, 0, offset));
            // Removes the zero before the next offset. With size 5, a zero left at index 5 would
            // end the string that starts at index 1 after 4 bytes.
            text[offset + size] = 0x41;
        }
    }
    EXPECT_EQ(failures.Count(), 0u) << failures.Text();
}

TEST(RoutineResultTest, StrcatAppendsWithTheZero) {
    Failures failures;
    for (size_t destLength : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 13u, 64u}) {
        for (size_t sourceLength = 0; sourceLength <= 70; ++sourceLength) {
            for (size_t destOffset = 0; destOffset < 4; ++destOffset) {
                for (size_t sourceOffset = 0; sourceOffset < 4; ++sourceOffset) {
                    auto source = PatternBytes(sourceLength + 8, 7);
                    source[sourceOffset + sourceLength] = 0;
                    std::vector<uint8_t> got(destLength + sourceLength + 2 * Margin + 8, 0xEE);
                    auto start = PatternBytes(destLength, 3);
                    std::copy(start.begin(), start.end(), got.begin() + Margin + destOffset);
                    got[Margin + destOffset + destLength] = 0;
                    // Copied once the old text and its zero are in place, so only the appended
                    // part has to be added.
                    std::vector<uint8_t> want = got;
                    // The extra byte is the source's zero, and the first byte copied replaces the
                    // old zero of the destination. For lengths 3 and 2 the new text goes to places
                    // 3 and 4 and the zero to 5.
                    std::copy_n(source.begin() + sourceOffset, sourceLength + 1,
                                want.begin() + Margin + destOffset + destLength);
                    char* dest = reinterpret_cast<char*>(got.data() + Margin + destOffset);
                    char* result = stage_strcat(
                        dest, reinterpret_cast<const char*>(source.data() + sourceOffset));
                    if (got != want || result != dest)
                        failures.Add("dest length " + std::to_string(destLength) + ", " +
                                     Case(sourceLength, destOffset, sourceOffset));
                }
            }
        }
    }
    EXPECT_EQ(failures.Count(), 0u) << failures.Text();
}

// Reads must stop at the last byte that belongs to the operands: here the
// byte behind them is a page the process may not touch. Across the sizes the
// ranges start at every alignment.
TEST(RoutineResultTest, ReadsNothingBehindTheOperands) {
    GuardedRoom lhsRoom(4096), rhsRoom(4096);
    std::vector<uint8_t> dest(200);
    for (size_t size = 0; size <= 70; ++size) {
        // The operand ends exactly where the guard page begins. With size 0 the pointer is the
        // guard page itself, so even a single byte read faults.
        uint8_t* lhs = lhsRoom.Tail(size);
        uint8_t* rhs = rhsRoom.Tail(size);
        const auto bytes = PatternBytes(size, static_cast<unsigned>(size));
        std::copy(bytes.begin(), bytes.end(), lhs);
        std::copy(bytes.begin(), bytes.end(), rhs);
        EXPECT_EQ(stage_memcmp(lhs, rhs, size), 0) << size;
        // Here the call matters for its reads: the memmove after it writes over nearly the same
        // bytes, one place further up, and the comparison looks at those.
        stage_memcpy(dest.data(), lhs, size);
        stage_memmove(dest.data() + 1, lhs, size);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), dest.begin() + 1)) << size;

        // One byte more than the text, so the zero is the last byte that may be read.
        uint8_t* text = lhsRoom.Tail(size + 1);
        std::copy(bytes.begin(), bytes.end(), text);
        text[size] = 0;
        EXPECT_EQ(stage_strlen(reinterpret_cast<const char*>(text)), size);
        // Makes the destination an empty string, so strcat has to put the text at its front.
        dest[0] = 0;
        stage_strcat(reinterpret_cast<char*>(dest.data()), reinterpret_cast<const char*>(text));
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), dest.begin())) << size;
    }
}

// The routines keep EBX, ESI, EDI and EBP for their caller.
TEST(RoutineResultTest, KeepTheCallersRegisters) {
    char text[32] = "abc";
    char more[8] = "de";
    // The rows run in order on the same two arrays. The memmove row turns the text into "aabc" and
    // the strcat row makes it "aabcde", whose zero at index 6 stays below the copy at text + 8.
    const struct {
        const char* Name;
        const void* Routine;
        const void* A;
        const void* B;
        size_t C;
    } calls[] = {
        {"memcpy", reinterpret_cast<const void*>(stage_memcpy), text + 8, text, 3},
        {"memmove", reinterpret_cast<const void*>(stage_memmove), text + 1, text, 3},
        {"memset", reinterpret_cast<const void*>(stage_memset), text + 16, nullptr, 9},
        {"strcat", reinterpret_cast<const void*>(stage_strcat), text, more, 0},
        {"memcmp", reinterpret_cast<const void*>(stage_memcmp), text, more, 2},
        {"strlen", reinterpret_cast<const void*>(stage_strlen), text, nullptr, 0},
    };
    for (const auto& call : calls) {
        // Not compared afterwards; the test looks only at the returned 1.
        int result = 0;
        EXPECT_EQ(stage_test_keeps_registers(call.Routine, call.A, call.B, call.C, &result), 1)
            << call.Name;
    }
}

} // namespace
} // namespace stage::test
