/*
 * Runs the built tasm32.exe on sources placed in a scratch folder and checks its exit code, its
 * output and the object file. Good sources come from WriteAsmSource and their objects are compared
 * with SampleModuleBytes, so writer and assembler are tested as a pair.
 */
#include "AsmWriter.h"
#include "OmfTestBytes.h"
#include "SampleObject.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace stage::test {
namespace {

using ferrule::test::DistDir;
using ferrule::test::Lines;
using ferrule::test::ScratchDir;

class Tasm32ProgramTest : public testing::Test {
protected:
    // Arguments directly follows the closing quote of the program path, so a caller must begin it
    // with a blank; an empty string starts the program with no arguments.
    ferrule::test::ProgramResult Assemble(const std::string& Arguments) {
        return Dir.Run("\"" + DistDir('x') + "\\tasm32.exe\"" + Arguments);
    }

    ScratchDir Dir;
};

// The back end's view of a module, written as source, assembled by the program
// as the driver starts it, gives the object built byte by byte apart.
TEST_F(Tasm32ProgramTest, AssemblesTheWrittenSourceIntoTheExpectedObject) {
    Dir.Write("hello.asm", WriteAsmSource(SampleModule()));
    const auto run = Assemble(" \"hello.asm\", \"hello.obj\"");
    ASSERT_TRUE(run.Started);
    EXPECT_EQ(run.ExitCode, 0u) << run.Out;
    EXPECT_EQ(run.Out, "");
    const Bytes object = AsBytes(Dir.Read("hello.obj"));
    // The record walk comes before the byte comparison so that a broken structure, or bytes left
    // behind the last record, is reported as such.
    const OmfWalk walk = WalkOmf(object);
    EXPECT_EQ(walk.Error, "");
    EXPECT_EQ(walk.End, object.size());
    EXPECT_EQ(object, SampleModuleBytes());
}

TEST_F(Tasm32ProgramTest, TakesThePlainFormAndNamesTheObjectAfterTheSource) {
    // The object is expected beside the source in src, not in the folder the program runs in.
    Dir.Write("src\\hello.asm", WriteAsmSource(SampleModule()));
    const auto run = Assemble(" src\\hello");
    EXPECT_EQ(run.ExitCode, 0u) << run.Out;
    EXPECT_EQ(AsBytes(Dir.Read("src\\hello.obj")), SampleModuleBytes());
}

TEST_F(Tasm32ProgramTest, ReportsFileAndLineOfABadSourceAndWritesNoObject) {
    // This stale object must be gone after the failed run, or a later step could take it for the
    // result.
    Dir.Write("bad.obj", "an object of an earlier run");
    Dir.Write("bad.asm", "\t.model\tflat\n\tNAME\t\"bad\"\n\tFOO\t1\n\tdb\t1\n\tEND\n");
    const auto run = Assemble(" \"bad.asm\", \"bad.obj\"");
    EXPECT_EQ(run.ExitCode, 1u);
    EXPECT_EQ(Lines(run.Out), (std::vector<std::string>{
                                  "**Error** bad.asm(3) Unknown directive: FOO",
                                  "**Error** bad.asm(4) Code or data outside a segment",
                              }));
    EXPECT_FALSE(Dir.Exists("bad.obj"));
}

TEST_F(Tasm32ProgramTest, FailsForAMissingSource) {
    const auto run = Assemble(" \"missing.asm\", \"missing.obj\"");
    EXPECT_EQ(run.ExitCode, 1u);
    EXPECT_EQ(Lines(run.Out),
              (std::vector<std::string>{"**Fatal** Unable to open source file: missing.asm"}));
    EXPECT_FALSE(Dir.Exists("missing.obj"));
}

TEST_F(Tasm32ProgramTest, FailsWithoutArguments) {
    const auto run = Assemble("");
    EXPECT_EQ(run.ExitCode, 1u);
    EXPECT_NE(run.Out.find("**Fatal** No source file given"), std::string::npos) << run.Out;
}

} // namespace
} // namespace stage::test
