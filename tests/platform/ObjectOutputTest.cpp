/*
 * Checks the way from a module's names and dependencies to its output file. BuildObjectModule
 * makes one module of the parts, which then becomes either OMF bytes or assembler source, and
 * WriteOutputFile sends the chosen form through a fake host. Object bytes are read back with
 * DumpOmf, so the checks can compare decoded names and record types. The fake host keeps the
 * written text, the write sizes, the seeks and the count of open handles for the fixtures to look
 * at afterwards.
 */
#include "ObjectOutput.h"
#include "AsmWriter.h"
#include "FakeHost.h"
#include "OmfDump.h"
#include "OmfTestBytes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace stage;
using namespace stage::test;
using testing::Each;
using testing::ElementsAre;
using testing::Le;

namespace {

// The repeated main lets the tests see duplicates collapse into one public. The high half of a
// date is the DOS date and the low half the time, so 0x50215000 is 2020-01-01 10:00:00.
ModuleParts SmallParts() {
    ModuleParts parts;
    parts.Name = "a.cpp";
    parts.Translator = "test translator";
    parts.Dependencies = {{"src\\a.cpp", 0x50215000}, {"inc\\b.h", 0x50210000}};
    parts.Publics = {"main", "Shape::Area", "main"};
    return parts;
}

TEST(BuildObjectModule, GivesEachPublicOnceAStubInOneCodeSegment) {
    omf::ObjectModule module = BuildObjectModule(SmallParts());
    OmfDump dump = DumpOmf(AsString(omf::WriteObjectModule(module)));
    ASSERT_EQ(dump.Error, "");
    // The four 88 records are the translator, the two dependencies and the empty entry that ends
    // their list.
    EXPECT_EQ(RecordTypes(dump), "80 88 88 88 88 96 99 91 A1 8B");
    EXPECT_EQ(dump.ModuleName, "a.cpp");
    EXPECT_EQ(dump.Translator, "test translator");
    EXPECT_THAT(dump.Dependencies, ElementsAre(OmfDumpDependency{"src\\a.cpp", 0x50215000},
                                               OmfDumpDependency{"inc\\b.h", 0x50210000}));
    EXPECT_THAT(dump.Publics, ElementsAre("main", "Shape::Area"));
    ASSERT_EQ(module.Segments.size(), 1u);
    // Each stub is xor eax,eax, ret and nop: the function returns 0, and the nop fills it up to
    // four bytes, which puts the second public at offset 4.
    EXPECT_EQ(module.Segments[0].Data, (std::vector<uint8_t>{0x31, 0xC0, 0xC3, 0x90, // main
                                                             0x31, 0xC0, 0xC3, 0x90}));
    EXPECT_EQ(module.Publics[1].Offset, 4u);
}

TEST(BuildObjectModule, CutsNamesToWhatOmfCarries) {
    ModuleParts parts = SmallParts();
    parts.Dependencies = {{std::string(300, 'x'), 1}};
    // Two names that differ only beyond byte 255 become one public.
    parts.Publics = {std::string(255, 'f') + "1", std::string(255, 'f') + "2"};
    // OMF stores a name behind a one-byte length, hence the limit of 255. Names are compared after
    // the cut, or the module would define the same public twice.
    omf::ObjectModule module = BuildObjectModule(parts);
    EXPECT_EQ(module.Dependencies[0].File, std::string(255, 'x'));
    ASSERT_EQ(module.Publics.size(), 1u);
    EXPECT_EQ(module.Publics[0].Name, std::string(255, 'f'));
    // Both writers carry the cut names whole.
    OmfDump dump = DumpOmf(AsString(omf::WriteObjectModule(module)));
    ASSERT_EQ(dump.Error, "");
    EXPECT_THAT(dump.Publics, ElementsAre(std::string(255, 'f')));
    ASSERT_EQ(dump.Dependencies.size(), 1u);
    EXPECT_EQ(dump.Dependencies[0].Name, std::string(255, 'x'));
    const std::string source = WriteAsmSource(module);
    EXPECT_NE(source.find("PUBLIC\t" + std::string(255, 'f') + "\n"), std::string::npos) << source;
    EXPECT_NE(source.find("\"" + std::string(255, 'x') + "\""), std::string::npos) << source;
}

TEST(BuildObjectModule, ModuleWithoutFunctionsHasAnEmptySegment) {
    ModuleParts parts = SmallParts();
    parts.Publics.clear();
    OmfDump dump = DumpOmf(AsString(omf::WriteObjectModule(BuildObjectModule(parts))));
    ASSERT_EQ(dump.Error, "");
    // Without publics the 91 and A1 records are left out, but 99 still defines the segment, with
    // length 0.
    EXPECT_EQ(RecordTypes(dump), "80 88 88 88 88 96 99 8B");
    EXPECT_EQ(dump.CodeSize, 0u);
}

struct NameCase {
    const char* Object;
    const char* Source; // the assembler source written instead
};

class OutputFileNames : public testing::TestWithParam<NameCase> {};

TEST_P(OutputFileNames, NameTheSourceAfterTheObject) {
    EXPECT_EQ(OutputFileName(GetParam().Object, OutputForm::AssemblerSource), GetParam().Source);
    EXPECT_EQ(OutputFileName(GetParam().Object, OutputForm::Object), GetParam().Object);
}

INSTANTIATE_TEST_SUITE_P(Names, OutputFileNames,
                         testing::Values(NameCase{"a.obj", "a.asm"},
                                         NameCase{"obj\\a.obj", "obj\\a.asm"},
                                         NameCase{"C:\\x.y\\a", "C:\\x.y\\a.asm"},
                                         NameCase{"a.b.o", "a.b.asm"}, NameCase{"a", "a.asm"}));

class WriteOutput : public testing::Test {
protected:
    // Members are built in the order of declaration, so Host has to stand before Messages, which
    // is constructed from it.
    FakeHost Host;
    Reporter Messages{Host, "a.cpp", TextEncoding::Utf8};
    omf::ObjectModule Module = BuildObjectModule(SmallParts());
};

TEST_F(WriteOutput, WritesTheObjectOneRecordPerWrite) {
    ASSERT_TRUE(WriteOutputFile(Host, Messages, "a.obj", Module, OutputForm::Object));
    EXPECT_EQ(AsBytes(Host.Written["a.obj"]), omf::WriteObjectModule(Module));
    EXPECT_EQ(Host.WriteSizes.size(), DumpOmf(Host.Written["a.obj"]).Records.size());
    // The only seek asks for the position.
    EXPECT_THAT(Host.Seeks, ElementsAre("0,1"));
    EXPECT_EQ(Host.OpenHandles, 0);
}

TEST_F(WriteOutput, WritesTheAssemblerSourceInPieces) {
    ModuleParts parts = SmallParts();
    // These names alone take 38890 bytes, more than the 32768 allowed for one write, so the source
    // needs at least two.
    for (int i = 0; i < 2000; ++i)
        parts.Publics.push_back("function_number_" + std::to_string(i));
    Module = BuildObjectModule(parts);
    ASSERT_TRUE(WriteOutputFile(Host, Messages, "a.asm", Module, OutputForm::AssemblerSource));
    EXPECT_EQ(Host.Written["a.asm"], WriteAsmSource(Module));
    EXPECT_GT(Host.WriteSizes.size(), 1u);
    EXPECT_THAT(Host.WriteSizes, Each(Le(32768u)));
    EXPECT_EQ(Host.OpenHandles, 0);
}

struct FailureCase {
    OutputForm Form;
    bool FailCreate;
    size_t WriteLimit;
    const char* Message;
};

class WriteOutputFailure : public WriteOutput, public testing::WithParamInterface<FailureCase> {};

TEST_P(WriteOutputFailure, IsAFatalErrorNamingTheFile) {
    Host.FailCreate = GetParam().FailCreate;
    Host.WriteLimit = GetParam().WriteLimit;
    EXPECT_FALSE(WriteOutputFile(Host, Messages, "out", Module, GetParam().Form));
    EXPECT_THAT(Host.EventsOf("message"), ElementsAre(GetParam().Message));
    EXPECT_EQ(Host.OpenHandles, 0);
}

// The file field is empty and the line is 0, which leaves two blanks behind the message number.
constexpr char CannotCreate[] = "message 3 1901  0 F1901 Unable to create output file 'out'";
constexpr char CannotWrite[] = "message 3 1902  0 F1902 Unable to write output file 'out'";

// With a limit of 20 bytes the 10-byte header record of the object still fits, but the 21-byte
// translator record does not, so the fault comes in the middle of the file.
INSTANTIATE_TEST_SUITE_P(
    Faults, WriteOutputFailure,
    testing::Values(FailureCase{OutputForm::Object, true, SIZE_MAX, CannotCreate},
                    FailureCase{OutputForm::AssemblerSource, true, SIZE_MAX, CannotCreate},
                    FailureCase{OutputForm::Object, false, 20, CannotWrite},
                    FailureCase{OutputForm::AssemblerSource, false, 20, CannotWrite}));

} // namespace
