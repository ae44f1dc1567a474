#include "OmfBuilder.h"

#include "TestSupport.h"
#include "omf/OmfReader.h"

#include <gtest/gtest.h>

using namespace ferrule::test;
using namespace omftest;

namespace {

const std::string TrailerAtZero = Raw({
    0x88, 0x10, 0x00,                               // comment, length 16 (the whole trailer)
    0x00, 0xFF, 0x00, 0x00,                         // type, class 0xFF, marker, no text
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // offset of the first option record
    0x00,                                           // check byte, fixed
});

TEST(OptionRecords, EmptyTextGivesTheTrailerAlone) {
    EXPECT_EQ(BuildOptionRecords("", 0), TrailerAtZero);
}

TEST(OptionRecords, RecordsThenTrailerWithTheStart) {
    EXPECT_EQ(BuildOptionRecords("-O2", 0x123456789A),
              Join({
                  Raw({0x88, 0x08, 0x00, 0x00, 0xFF, 0x00, 0x03}), // length n + 5, marker, n = 3
                  "-O2",
                  Raw({0x00 ^ 0x03 ^ '-' ^ 'O' ^ '2'}), // marker ^ n ^ text
                  Raw({0x88, 0x10, 0x00, 0x00, 0xFF, 0x00, 0x00}),
                  Raw({0x9A, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00, 0x00}),
              }));
}

// Text lengths around the 255-byte record limit, and the text length each
// record carries in turn.
struct SplitCase {
    size_t Length;
    std::vector<size_t> Pieces;
};

void PrintTo(const SplitCase& Case, std::ostream* Out) {
    *Out << Case.Length << " bytes";
}

class OptionRecordSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(OptionRecordSplit, AtMost255BytesPerRecord) {
    std::string text(GetParam().Length, 'x');
    std::string bytes = BuildOptionRecords(text, 0);
    std::vector<size_t> pieces;
    size_t at = 0;
    while (bytes.size() - at > 16) {
        size_t length = uint8_t(bytes[at + 1]) | uint8_t(bytes[at + 2]) << 8;
        pieces.push_back(uint8_t(bytes[at + 6]));
        EXPECT_EQ(length, pieces.back() + 5);
        at += 3 + length;
    }
    EXPECT_EQ(pieces, GetParam().Pieces);
    EXPECT_EQ(bytes.substr(at), TrailerAtZero);
}

INSTANTIATE_TEST_SUITE_P(Lengths, OptionRecordSplit,
                         testing::Values(SplitCase{1, {1}}, SplitCase{255, {255}},
                                         SplitCase{256, {255, 1}}, SplitCase{300, {255, 45}},
                                         SplitCase{511, {255, 255, 1}}));

// Written at the end of an object as the session appends them, and read back.
TEST(OptionRecords, LongTextReadBack) {
    std::string text;
    for (int i = 0; text.size() < 300; ++i)
        text += " -DNAME" + std::to_string(i) + "=" + std::to_string(i * 7);
    text = text.substr(1, 300);
    ASSERT_EQ(text.size(), 300u);
    const std::string body =
        Join({Theadr("a.cpp"), Dependency("a.cpp", 1), DependencyEnd(), Modend()});
    std::string appended = BuildOptionRecords(text, int64_t(body.size()));
    EXPECT_EQ(appended.size(), (255 + 8) + (45 + 8) + 16u);

    ScratchDir scratch;
    scratch.Write("x.obj", body + appended);
    TOmfFile object(scratch / "x.obj", nullptr);
    EXPECT_EQ(object.OptionsText(), text);

    auto date = [](const std::string&) { return 1; };
    EXPECT_FALSE(IsObjectStale(scratch / "x.obj", text, date));
    EXPECT_TRUE(IsObjectStale(scratch / "x.obj", text.substr(0, 299) + "x", date));
}

} // namespace
