/*
 * Checks a cursor that reads little-endian fields from a byte range and a writer that appends them
 * in the same form. One table of sample bytes serves both directions: the cursor must decode it,
 * and the writer must produce it. Much of the rest pins down failure: a read, skip or seek beyond
 * the range leaves the position where it was, and after a failed read the cursor refuses further
 * work.
 */
#include "ByteCursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One field of each width, low byte first.
const uint8_t Fields[] = {
    0xA5,                                           // u8
    0x34, 0x12,                                     // u16 0x1234
    0x78, 0x56, 0x34, 0x12,                         // u32 0x12345678
    0xFE, 0xFF, 0xFF, 0xFF,                         // i32 -2
    0xF0, 0xDE, 0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12, // u64 0x123456789ABCDEF0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, // i64 minimum
};

TEST(ByteCursor, ReadsEachWidthLowByteFirst) {
    TByteCursor cursor(Fields, sizeof Fields);
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    int32_t i32 = 0;
    uint64_t u64 = 0;
    int64_t i64 = 0;
    // The reads must follow the order of the table: the fields start at 0, 1, 3, 7, 11 and 19 and
    // end at 27, where AtEnd holds.
    EXPECT_TRUE(cursor.ReadU8(u8) && cursor.ReadU16(u16) && cursor.ReadU32(u32) &&
                cursor.ReadI32(i32) && cursor.ReadU64(u64) && cursor.ReadI64(i64));
    EXPECT_EQ(u8, 0xA5);
    EXPECT_EQ(u16, 0x1234);
    EXPECT_EQ(u32, 0x12345678u);
    EXPECT_EQ(i32, -2);
    EXPECT_EQ(u64, 0x123456789ABCDEF0ull);
    EXPECT_EQ(i64, INT64_MIN);
    EXPECT_TRUE(cursor.AtEnd());
    EXPECT_TRUE(cursor.Ok());
}

// Reads a field of Width bytes; the value itself does not matter here.
bool ReadOfWidth(TByteCursor& Cursor, int Width) {
    uint8_t u8;
    uint16_t u16;
    uint32_t u32;
    uint64_t u64;
    // Any width but 1, 2 and 4 reads eight bytes.
    switch (Width) {
    case 1:
        return Cursor.ReadU8(u8);
    case 2:
        return Cursor.ReadU16(u16);
    case 4:
        return Cursor.ReadU32(u32);
    default:
        return Cursor.ReadU64(u64);
    }
}

TEST(ByteCursor, AShortReadFailsInPlaceAndEveryLaterReadFailsToo) {
    for (int width : {1, 2, 4, 8}) {
        // Tries every number of bytes too small for the width. For width 4 and left 2 the range
        // has 5 bytes, of which 2 remain after the skip.
        for (size_t left = 0; left < size_t(width); ++left) {
            const std::vector<uint8_t> bytes(3 + left, 0x11);
            TByteCursor cursor(bytes.data(), bytes.size());
            // Starting at 3 rather than 0 shows that a failed read keeps the position instead of
            // resetting it.
            ASSERT_TRUE(cursor.Skip(3));
            EXPECT_FALSE(ReadOfWidth(cursor, width)) << width << " from " << left;
            EXPECT_EQ(cursor.Position(), 3u);
            EXPECT_FALSE(cursor.Ok());
            // Even a read that the bytes left would satisfy.
            std::string none;
            EXPECT_FALSE(cursor.ReadBytes(0, none));
            // Going back to a valid position does not clear the failure.
            EXPECT_FALSE(cursor.Seek(0));
        }
    }
}

TEST(ByteCursor, ANullRangeHasNoBytes) {
    // The length of 16 must be disregarded when the pointer is null.
    TByteCursor cursor(nullptr, 16);
    uint8_t value;
    EXPECT_TRUE(cursor.AtEnd());
    EXPECT_FALSE(cursor.ReadU8(value));
}

TEST(ByteCursor, ReadsRawBytesAndZeroTerminatedText) {
    // The length is given because the text holds zeros, at which the constructor would otherwise
    // stop.
    const std::string bytes("ab\0cd\0ef", 8);
    TByteCursor cursor(bytes);
    std::string raw, text;
    EXPECT_TRUE(cursor.ReadBytes(1, raw));
    EXPECT_EQ(raw, "a");
    // ReadBytes replaces what the text held, AppendBytes adds to it.
    EXPECT_TRUE(cursor.Seek(0) && cursor.AppendBytes(2, raw));
    // The "a" from the first read stays, and the two bytes from the start, "ab", follow it.
    EXPECT_EQ(raw, "aab");
    EXPECT_TRUE(cursor.ReadBytes(0, raw));
    EXPECT_EQ(raw, "");
    EXPECT_TRUE(cursor.Seek(1));
    EXPECT_TRUE(cursor.ReadZeroTerminated(text));
    EXPECT_EQ(text, "b");
    EXPECT_TRUE(cursor.ReadZeroTerminated(text));
    EXPECT_EQ(text, "cd");
    // From 1, "b" and its zero lead to 3; "cd" and its zero lead to 6.
    EXPECT_EQ(cursor.Position(), 6u);
    // "ef" runs to the end without a 0.
    EXPECT_FALSE(cursor.ReadZeroTerminated(text));
    EXPECT_EQ(cursor.Position(), 6u);
    // The failed read leaves the text of the read before untouched.
    EXPECT_EQ(text, "cd");
}

TEST(ByteCursor, ExpectConsumesOnlyTheByteItWants) {
    const uint8_t bytes[] = {0x88, 0x00};
    TByteCursor cursor(bytes, sizeof bytes);
    EXPECT_TRUE(cursor.Expect(0x88));
    // The next byte is 0x00, so this fails and the position stays at 1.
    EXPECT_FALSE(cursor.Expect(0x01));
    EXPECT_EQ(cursor.Position(), 1u);
    EXPECT_FALSE(cursor.Ok());

    // The pointer is valid and its first byte would match, so only the length of 0 can make Expect
    // fail.
    TByteCursor empty(bytes, 0);
    EXPECT_FALSE(empty.Expect(0x88));
}

TEST(ByteCursor, SeeksWithinTheRangeAndToItsEnd) {
    TByteCursor cursor(Fields, sizeof Fields);
    uint32_t value = 0;
    EXPECT_TRUE(cursor.Seek(3) && cursor.ReadU32(value));
    EXPECT_EQ(value, 0x12345678u);
    // The end itself, 27, is a valid position; 28 is not, and the refused seek stays at 27.
    EXPECT_TRUE(cursor.Seek(sizeof Fields));
    EXPECT_TRUE(cursor.AtEnd());
    EXPECT_FALSE(cursor.Seek(sizeof Fields + 1));
    EXPECT_EQ(cursor.Position(), sizeof Fields);
}

TEST(ByteCursor, SkipChecksTheBytesLeft) {
    // The range covers 4 bytes of a longer table: the limit must come from the length given, not
    // from the memory behind it.
    TByteCursor cursor(Fields, 4);
    EXPECT_TRUE(cursor.Skip(4));
    EXPECT_FALSE(cursor.Skip(1));
    EXPECT_EQ(cursor.Position(), 4u);
}

TEST(ByteWriter, AppendsEachWidthLowByteFirst) {
    // The text already there must stay in front of what is written.
    std::string out = "head";
    TByteWriter<std::string>(out)
        .WriteU8(0xA5)
        .WriteU16(0x1234)
        .WriteU32(0x12345678)
        .WriteI32(-2)
        .WriteU64(0x123456789ABCDEF0ull)
        .WriteI64(INT64_MIN);
    EXPECT_EQ(out, "head" + std::string(reinterpret_cast<const char*>(Fields), sizeof Fields));
}

TEST(ByteWriter, AppendsToAVectorAndRawBytesAsTheyAre) {
    std::vector<uint8_t> out;
    TByteWriter<std::vector<uint8_t>> writer(out);
    // A count of 0 adds nothing, and 0xFFFE goes out as FE FF.
    writer.WriteBytes(std::string("a\0b", 3)).WriteU16(0xFFFE).WriteBytes(Fields, 0);
    EXPECT_EQ(out, (std::vector<uint8_t>{'a', 0, 'b', 0xFE, 0xFF}));
}

TEST(ByteWriter, WhatItWritesTheCursorReadsBack) {
    const int64_t values[] = {0, 1, -1, INT64_MAX, INT64_MIN, 0x0102030405060708};
    std::string out;
    TByteWriter<std::string> writer(out);
    // Each value takes 8 bytes and then 4, so a wrong width in either class would shift what
    // follows. The narrow form keeps the low half: 0x0102030405060708 becomes 0x05060708, and
    // INT64_MAX becomes -1.
    for (int64_t value : values)
        writer.WriteI64(value).WriteI32(static_cast<int32_t>(value));
    TByteCursor cursor(out);
    for (int64_t value : values) {
        int64_t wide = 0;
        int32_t narrow = 0;
        ASSERT_TRUE(cursor.ReadI64(wide) && cursor.ReadI32(narrow));
        EXPECT_EQ(wide, value);
        EXPECT_EQ(narrow, static_cast<int32_t>(value));
    }
    EXPECT_TRUE(cursor.AtEnd());
}

} // namespace
