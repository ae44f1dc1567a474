/*
 * Runs WriteObjectModule into a sink that keeps each record, then reads the joined bytes back with
 * DumpOmf. The dump shows whether the module as a whole is valid, and the kept records show the
 * exact bytes and where one record ends. Further cases cover the size limit of records, a module
 * without functions and names that are too long.
 */
#include "OmfWriter.h"
#include "OmfDump.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace stage;
using namespace stage::test;
using testing::ElementsAre;

namespace {

// Keeps every record as it arrives, one call each.
class RecordList : public RecordSink {
public:
    // The bytes are copied, so the list does not depend on the writer's buffer after the call.
    void WriteRecord(const uint8_t* Data, size_t Size) override {
        Records.emplace_back(Data, Data + Size);
    }
    std::string Bytes() const {
        std::string bytes;
        for (const auto& r : Records)
            bytes.append(r.begin(), r.end());
        return bytes;
    }
    std::vector<std::vector<uint8_t>> Records;
};

ObjectModule SmallModule() {
    ObjectModule module;
    module.Name = "a.cpp";
    module.Translator = "test translator";
    module.Dependencies = {{"src\\a.cpp", 0x50215000}, {"inc\\b.h", 0x50210000}};
    module.Publics = {"main", "Shape::Area"};
    return module;
}

TEST(OmfWriter, WritesAValidModuleRecordByRecord) {
    RecordList sink;
    WriteObjectModule(SmallModule(), sink);
    OmfDump dump = DumpOmf(sink.Bytes());
    ASSERT_EQ(dump.Error, "");
    EXPECT_EQ(RecordTypes(dump), "80 88 88 88 88 96 99 91 A1 8B");
    // One call of the sink must carry exactly one record; a split or joined write would make the
    // counts differ.
    EXPECT_EQ(sink.Records.size(), dump.Records.size());
    EXPECT_EQ(dump.ModuleName, "a.cpp");
    EXPECT_EQ(dump.Translator, "test translator");
    EXPECT_THAT(dump.Dependencies, ElementsAre(OmfDumpDependency{"src\\a.cpp", 0x50215000},
                                               OmfDumpDependency{"inc\\b.h", 0x50210000}));
    EXPECT_TRUE(dump.DependencyListEnded);
    EXPECT_THAT(dump.Publics, ElementsAre("main", "Shape::Area"));
    EXPECT_EQ(dump.CodeSize, 2 * sizeof PublicStub);
    // The data fills the whole segment, one stub for each public.
    EXPECT_EQ(dump.CodeBytes, dump.CodeSize);
}

TEST(OmfWriter, DependencyRecordsHaveTheLayoutDependencyCheckersRead) {
    RecordList sink;
    WriteObjectModule(SmallModule(), sink);
    std::vector<uint8_t> header = {0x88, 0x0F, 0x00,       // comment, 15 bytes follow
                                   0x40, 0xE9,             // no purge, dependency class
                                   0x00, 0x00, 0x21, 0x50, // time 0x0000, date 0x5021
                                   0x07, 'i',  'n',  'c',  '\\', 'b', '.', 'h'};
    // Records 0 to 2 are the header, the translator and the first dependency. The length of 15 is
    // made of 2 bytes of flags and class, 4 of date, 1 of name length, 7 of name and the check
    // byte, which is left out of the comparison.
    std::vector<uint8_t> second = sink.Records[3];
    ASSERT_EQ(second.size(), header.size() + 1);
    EXPECT_EQ(std::vector<uint8_t>(second.begin(), second.end() - 1), header);
    // The list ends with a record of an explicit name length 0.
    EXPECT_THAT(sink.Records[4], ElementsAre(0x88, 0x04, 0x00, 0x40, 0xE9, 0x00, 0x4B));
}

TEST(OmfWriter, SplitsLongListsIntoRecordsOfAtMost1024Bytes) {
    ObjectModule module = SmallModule();
    module.Publics.clear();
    // Each name has at least 27 characters and needs 6 more bytes for its length, offset and type,
    // so 600 of them take over 19800 bytes and cannot fit one record.
    for (int i = 0; i < 600; ++i)
        module.Publics.push_back("function_with_a_long_name_" + std::to_string(i));
    RecordList sink;
    WriteObjectModule(module, sink);
    OmfDump dump = DumpOmf(sink.Bytes());
    ASSERT_EQ(dump.Error, "");
    // Equal lists mean that no name is lost, repeated or moved where one record ends and the next
    // begins.
    EXPECT_EQ(dump.Publics, module.Publics);
    EXPECT_EQ(dump.CodeBytes, 600 * sizeof PublicStub);
    size_t pubdefs = 0, ledatas = 0;
    for (const auto& record : dump.Records) {
        EXPECT_LE(record.Content.size(), 1024u);
        pubdefs += record.Type == 0x91;
        ledatas += record.Type == 0xA1;
    }
    EXPECT_GT(pubdefs, 1u);
    EXPECT_GT(ledatas, 1u);
}

TEST(OmfWriter, ModuleWithoutFunctionsHasAnEmptySegment) {
    ObjectModule module = SmallModule();
    module.Publics.clear();
    RecordList sink;
    WriteObjectModule(module, sink);
    OmfDump dump = DumpOmf(sink.Bytes());
    ASSERT_EQ(dump.Error, "");
    EXPECT_EQ(RecordTypes(dump), "80 88 88 88 88 96 99 8B");
    EXPECT_EQ(dump.CodeSize, 0u);
}

TEST(OmfWriter, NamesLongerThan255BytesAreCut) {
    ObjectModule module = SmallModule();
    // Uncut, a length of 300 would be stored in one byte as 44, and the reader would take the rest
    // of the name for something else.
    module.Dependencies = {{std::string(300, 'x'), 1}};
    RecordList sink;
    WriteObjectModule(module, sink);
    OmfDump dump = DumpOmf(sink.Bytes());
    ASSERT_EQ(dump.Error, "");
    ASSERT_EQ(dump.Dependencies.size(), 1u);
    EXPECT_EQ(dump.Dependencies[0].Name, std::string(255, 'x'));
}

} // namespace
