/*
 * Checks the object writer from three sides: its bytes against a hand-annotated sample, the way it
 * cuts large modules into records, and what its sink overload delivers. Output is mostly taken
 * apart again with WalkOmf, which keeps each record's type and content and drops the check byte,
 * so the tests can speak of records rather than raw offsets. The modules are built in memory,
 * either from SampleModule or segment by segment with AddPublicCode. The last test spoils the
 * sample in four ways and requires an exception before the sink has seen a record.
 */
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
    // Both checks must stop the test: the loop below indexes the written records by the expected
    // count.
    ASSERT_EQ(got.Error, "");
    ASSERT_EQ(got.Records.size(), want.Records.size());
    for (size_t i = 0; i < want.Records.size(); ++i) {
        EXPECT_EQ(got.Records[i].Type, want.Records[i].Type) << "record " << i;
        EXPECT_EQ(got.Records[i].Content, want.Records[i].Content) << "record " << i;
    }
    // The walk leaves out check bytes and ends at the module end record, so only this comparison
    // covers those bytes and anything written behind them.
    EXPECT_EQ(written, expected);
}

TEST(OmfObjectWriterTest, WritesNoDependencyRecordsWithoutDependencies) {
    omf::ObjectModule module = SampleModule();
    module.Dependencies.clear();
    // The translator is written as a 0x88 record too, so it has to go as well for the absence of
    // that type to mean anything.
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
    // 2500 bytes make pieces of 1024, 1024 and 452, hence the offsets 0, 1024 and 2048 expected
    // below.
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
        // The content is a one-byte segment index, a little-endian 32-bit offset, then the data.
        // The top byte is widened first because shifting it by 24 as an int could reach the sign
        // bit.
        pieces.emplace_back(c[0], c[1] | (c[2] << 8) | (c[3] << 16) | (uint32_t{c[4]} << 24));
        // The five bytes of index and offset do not count towards the 1024.
        EXPECT_LE(c.size() - 5, 1024u);
        // Records count segments from 1, so this is the module's segment 0.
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
    // The fixed part of the name has 27 characters. Ten entries of 34 bytes and fifty of 35 make
    // 2090, more than two records can hold at 1024 bytes each.
    for (int i = 0; i < 60; ++i)
        module.AddPublicCode(0, "_function_with_a_long_name_" + std::to_string(i), {0xC3});
    module.AddPublicCode(1, "_data", {0});

    size_t records = 0, names = 0;
    for (const auto& record : WalkOmf(omf::WriteObjectModule(module)).Records) {
        if (record.Type != 0x91)
            continue;
        ++records;
        EXPECT_LE(record.Content.size(), 1024u);
        // Starts behind the group and segment index bytes. A step covers the length byte, the
        // name, four offset bytes and one type byte: for "_data" 1 + 5 + 5 = 11.
        for (size_t at = 2; at < record.Content.size(); at += 1 + record.Content[at] + 5)
            ++names;
    }
    // 60 entries of 34 or 35 bytes need three records for _TEXT, and _DATA its own.
    EXPECT_EQ(records, 4u);
    // Sixty functions and one data name: no entry may be lost or repeated where a record is split.
    EXPECT_EQ(names, 61u);
}

TEST(OmfObjectWriterTest, HandsTheSinkOneWholeRecordPerCall) {
    std::vector<Bytes> records;
    omf::WriteObjectModule(SampleModule(), [&](const uint8_t* Record, size_t Size) {
        // The bytes are copied during the call, so the test does not depend on how long the
        // pointer stays valid.
        records.emplace_back(Record, Record + Size);
    });
    const OmfWalk want = WalkOmf(SampleModuleBytes());
    ASSERT_EQ(records.size(), want.Records.size());
    Bytes joined;
    for (size_t i = 0; i < records.size(); ++i) {
        // A record other than the module end leaves the walk with a "no module end record" error,
        // so only the count is judged. A cut record would give 0.
        EXPECT_EQ(WalkOmf(records[i]).Records.size(), 1u) << "record " << i;
        joined.insert(joined.end(), records[i].begin(), records[i].end());
    }
    EXPECT_EQ(joined, SampleModuleBytes());
}

// A module that cannot be written gives the sink nothing at all.
TEST(OmfObjectWriterTest, RejectsABadModuleBeforeTheFirstRecord) {
    struct Fault {
        const char* What;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*Spoil)(omf::ObjectModule&);
        bool Length; // std::length_error rather than std::invalid_argument
    };
    const Fault faults[] = {
        {"public beyond its segment",
         [](omf::ObjectModule& M) {
             // The sample's only segment holds 7 + 1 = 8 bytes, so offset 9 lies outside it.
             M.Publics.push_back({"_outside", 0, 9});
         },
         false},
        {"public in no segment",
         [](omf::ObjectModule& M) {
             // Segments are numbered from 0 here and the sample has one, so 1 names none.
             M.Publics.push_back({"_nowhere", 1, 0});
         },
         false},
        {"long public name",
         [](omf::ObjectModule& M) {
             // One character more than a length byte can express.
             M.Publics.push_back({std::string(256, 'p'), 0, 0});
         },
         true},
        {"long dependency name",
         [](omf::ObjectModule& M) {
             M.Dependencies.push_back({std::string(256, 'd'), 0});
         },
         true},
    };
    for (const Fault& fault : faults) {
        // A fresh sample for each row, so that one fault cannot hide behind an earlier one.
        omf::ObjectModule module = SampleModule();
        fault.Spoil(module);
        size_t records = 0;
        auto write = [&] {
            omf::WriteObjectModule(module, [&](const uint8_t*, size_t) { ++records; });
        };
        // The exception type is a macro argument fixed at compile time, so a row can only choose
        // between two written-out checks.
        if (fault.Length)
            EXPECT_THROW(write(), std::length_error) << fault.What;
        else
            EXPECT_THROW(write(), std::invalid_argument) << fault.What;
        EXPECT_EQ(records, 0u) << fault.What;
    }
}

} // namespace
} // namespace stage::test
