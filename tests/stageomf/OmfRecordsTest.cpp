/*
 * Tests the building blocks beneath the object writer: appending a record with its length and
 * check byte, encoding names and indexes, and reading records and fields back. Expected bytes are
 * written out by hand, so encoder and decoder are each held to the format and not merely to each
 * other. The reading side has two layers, ReadRecordAt for the frame of a record and ByteCursor
 * for the fields inside it.
 */
#include "OmfRecords.h"
#include "OmfTestBytes.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace stage::test {
namespace {

TEST(OmfRecordTest, AppendsLengthAndCheckByte) {
    // With 0xEE wrongly included the sum would be 1D3 and the check byte 2D instead of 1B.
    std::vector<uint8_t> out{0xEE}; // earlier bytes stay out of the sum
    omf::AppendRecord(out, omf::THEADR, omf::RecordBody().Name("a"));
    // 80 + 03 + 00 + 01 + 61 = E5; E5 + 1B = 100
    EXPECT_EQ(out, (Bytes{0xEE, 0x80, 0x03, 0x00, 0x01, 'a', 0x1B}));
}

TEST(OmfRecordTest, RejectsNamesLongerThanALengthByteHolds) {
    EXPECT_NO_THROW(omf::RecordBody().Name(std::string(255, 'x')));
    EXPECT_THROW(omf::RecordBody().Name(std::string(256, 'x')), std::length_error);
}

struct IndexRow {
    uint16_t Value;
    Bytes Encoded;
};

class OmfIndexTest : public testing::TestWithParam<IndexRow> {};

TEST_P(OmfIndexTest, EncodesAndReadsBack) {
    const auto& row = GetParam();
    omf::RecordBody body;
    body.Index(row.Value);
    EXPECT_EQ(body.Data(), row.Encoded);
    omf::ByteCursor cursor(row.Encoded.data(), row.Encoded.size());
    EXPECT_EQ(cursor.Index(), row.Value);
    EXPECT_TRUE(cursor.Ok());
    // Being at the end shows that the cursor took exactly the bytes of the encoding, one or two.
    EXPECT_TRUE(cursor.AtEnd());
}

// Values below 0x80 take one byte. Larger ones put the high seven bits first with the top bit set:
// 0x1234 gives 0x80 | 0x12 = 0x92, then 0x34. The rows 0x7F and 0x80 sit on either side of the
// switch.
INSTANTIATE_TEST_SUITE_P(OneOrTwoBytes, OmfIndexTest,
                         testing::Values(IndexRow{0, {0x00}}, IndexRow{0x7F, {0x7F}},
                                         IndexRow{0x80, {0x80, 0x80}},
                                         IndexRow{0x1234, {0x92, 0x34}},
                                         IndexRow{0x7FFF, {0xFF, 0xFF}}));

struct ReadRow {
    const char* Case;
    Bytes Data;
    bool Found;
    // Looked at only when Found is true.
    bool CheckByteValid;
};

class OmfReadRecordTest : public testing::TestWithParam<ReadRow> {};

TEST_P(OmfReadRecordTest, JudgesTheRecord) {
    const auto& row = GetParam();
    omf::RecordView view;
    ASSERT_EQ(omf::ReadRecordAt(row.Data.data(), row.Data.size(), 0, view), row.Found);
    if (!row.Found)
        return;
    EXPECT_EQ(view.CheckByteValid, row.CheckByteValid);
    EXPECT_EQ(view.Size, row.Data.size());
    // The four bytes left out are the type, the two length bytes and the check byte.
    EXPECT_EQ(view.ContentSize, row.Data.size() - 4);
}

// A check byte of zero counts as valid whatever the sum. A wrong one still yields a record, only
// marked invalid: 80 + 03 + 01 + 62 + 1B = 101. A length of 4 needs 3 + 4 = 7 bytes where 6 exist,
// and a length of 0 leaves no room for the check byte.
INSTANTIATE_TEST_SUITE_P(
    Records, OmfReadRecordTest,
    testing::Values(ReadRow{"Whole", {0x80, 0x03, 0x00, 0x01, 'a', 0x1B}, true, true},
                    ReadRow{"CheckByteLeftZero", {0x80, 0x03, 0x00, 0x01, 'a', 0x00}, true, true},
                    ReadRow{"WrongCheckByte", {0x80, 0x03, 0x00, 0x01, 'b', 0x1B}, true, false},
                    ReadRow{"HeaderCut", {0x80, 0x03}, false, false},
                    ReadRow{"LengthPastTheEnd", {0x80, 0x04, 0x00, 0x01, 'a', 0x1B}, false, false},
                    ReadRow{"LengthZero", {0x80, 0x00, 0x00}, false, false}),
    [](const auto& Info) { return std::string(Info.param.Case); });

TEST(OmfByteCursorTest, FailsForGoodOnceAReadPassesTheEnd) {
    const Bytes data{0x04, 'a', 'b', 0x01};
    omf::ByteCursor cursor(data.data(), data.size());
    EXPECT_EQ(cursor.Name(), ""); // claims 4 bytes, 3 remain after the length
    EXPECT_FALSE(cursor.Ok());
    // Bytes are still unread in the data, yet after the failure a read gives 0 and nothing
    // remains.
    EXPECT_EQ(cursor.Byte(), 0);
    EXPECT_EQ(cursor.Remaining(), 0u);
}

TEST(OmfByteCursorTest, ReadsLittleEndianNumbers) {
    const Bytes data = Join({Word(0x1234), Dword(0x89ABCDEF)});
    omf::ByteCursor cursor(data.data(), data.size());
    EXPECT_EQ(cursor.Word(), 0x1234);
    EXPECT_EQ(cursor.Dword(), 0x89ABCDEFu);
    EXPECT_TRUE(cursor.Ok());
    EXPECT_TRUE(cursor.AtEnd());
}

} // namespace
} // namespace stage::test
