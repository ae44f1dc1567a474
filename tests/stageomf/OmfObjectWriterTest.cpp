#include "OmfObjectWriter.h"
#include "OmfTestBytes.h"
#include "SampleObject.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace stage::test {
namespace {

TEST(OmfObjectWriterTest, WritesTheSampleModuleRecordByRecord) {
    const Bytes written = omf::WriteObjectModule(SampleModule());
    const Bytes expected = SampleModuleBytes();
    const OmfWalk got = WalkOmf(written);
    const OmfWalk want = WalkOmf(expected);
    ASSERT_EQ(got.Error, "");
    ASSERT_EQ(got.Records.size(), want.Records.size());
    for (size_t i = 0; i < want.Records.size(); ++i) {
        EXPECT_EQ(got.Records[i].Type, want.Records[i].Type) << "record " << i;
        EXPECT_EQ(got.Records[i].Content, want.Records[i].Content) << "record " << i;
    }
    EXPECT_EQ(written, expected);
}

TEST(OmfObjectWriterTest, WritesNoDependencyRecordsWithoutDependencies) {
    omf::ObjectModule module = SampleModule();
    module.Dependencies.clear();
    module.Translator.clear();
    for (const auto& record : WalkOmf(omf::WriteObjectModule(module)).Records)
        EXPECT_NE(record.Type, 0x88);
}

// Data records carry at most 1024 bytes each, at their segment offsets.
TEST(OmfObjectWriterTest, SplitsLargeSegmentsIntoDataRecords) {
    omf::ObjectModule module;
    module.Name = "big";
    module.Segments.push_back({"_TEXT", "CODE", omf::SegmentAlign::Dword, true, {}});
    module.Segments.push_back({"_DATA", "DATA", omf::SegmentAlign::Dword, true, {}});
    std::vector<uint8_t> code(2500);
    for (size_t i = 0; i < code.size(); ++i)
        code[i] = static_cast<uint8_t>(i * 7);
    module.AddPublicCode(0, "_big", code);
    module.AddPublicCode(1, "_table", {1, 2, 3});

    const OmfWalk walk = WalkOmf(omf::WriteObjectModule(module));
    ASSERT_EQ(walk.Error, "");
    std::vector<std::pair<uint8_t, uint32_t>> pieces; // segment, offset
    Bytes joined;
    for (const auto& record : walk.Records) {
        if (record.Type != 0xA1)
            continue;
        const auto& c = record.Content;
        pieces.emplace_back(c[0], c[1] | (c[2] << 8) | (c[3] << 16) | (uint32_t{c[4]} << 24));
        EXPECT_LE(c.size() - 5, 1024u);
        if (c[0] == 1)
            joined.insert(joined.end(), c.begin() + 5, c.end());
    }
    EXPECT_EQ(pieces,
              (std::vector<std::pair<uint8_t, uint32_t>>{{1, 0}, {1, 1024}, {1, 2048}, {2, 0}}));
    EXPECT_EQ(joined, code);
}

TEST(OmfObjectWriterTest, StartsAPublicsRecordPerSegmentAndPer1024Bytes) {
    omf::ObjectModule module;
    module.Name = "many";
    module.Segments.push_back({"_TEXT", "CODE", omf::SegmentAlign::Dword, true, {}});
    module.Segments.push_back({"_DATA", "DATA", omf::SegmentAlign::Dword, true, {}});
    for (int i = 0; i < 60; ++i)
        module.AddPublicCode(0, "_function_with_a_long_name_" + std::to_string(i), {0xC3});
    module.AddPublicCode(1, "_data", {0});

    size_t records = 0, names = 0;
    for (const auto& record : WalkOmf(omf::WriteObjectModule(module)).Records) {
        if (record.Type != 0x91)
            continue;
        ++records;
        EXPECT_LE(record.Content.size(), 1024u);
        for (size_t at = 2; at < record.Content.size(); at += 1 + record.Content[at] + 5)
            ++names;
    }
    // 60 entries of 34 or 35 bytes need three records for _TEXT, and _DATA its own.
    EXPECT_EQ(records, 4u);
    EXPECT_EQ(names, 61u);
}

TEST(OmfObjectWriterTest, RejectsAPublicBeyondItsSegment) {
    omf::ObjectModule module = SampleModule();
    module.Publics.push_back({"_outside", 0, 9});
    EXPECT_THROW(omf::WriteObjectModule(module), std::invalid_argument);
    module.Publics.back() = {"_nowhere", 1, 0};
    EXPECT_THROW(omf::WriteObjectModule(module), std::invalid_argument);
}

} // namespace
} // namespace stage::test
