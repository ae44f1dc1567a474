// -B and -S through the stage: the assembler source the back end writes, the
// stage's tasm32.exe run on it, and the option records of its object.
#include "CompilerRunFixture.h"
#include "ObjectRecords.h"

using namespace ferrule::test;

namespace {

using Strings = std::vector<std::string>;

class AssemblerRun : public CompilerRun, public ::testing::WithParamInterface<char> {
protected:
    void SetUp() override {
        Project.Write("a.cpp", "int fa(void) { return 1; }\n");
        Project.Write("b.cpp", "int fb(void) { return 2; }\n");
        // The placeholder file brings the obj folder into being, which the -nobj of the builds
        // names as the place for their output.
        Project.Write("obj\\.keep", "");
    }
    ProgramResult Build(const std::string& Arguments) { return Run(Arguments, GetParam()); }
    // A copy of the dist folder with tasm32.exe replaced by Assembler, or
    // without one when Assembler is empty.
    std::string InstallWithAssembler(const std::string& Assembler) {
        // Work is done on a copy, so the dist folder shared by the tests keeps its real assembler.
        // The delete is what produces the case without one.
        std::string install = CopyOfDist(GetParam(), "install");
        DeleteFileA((install + "\\tasm32.exe").c_str());
        if (!Assembler.empty())
            CopyFileA(Assembler.c_str(), (install + "\\tasm32.exe").c_str(), FALSE);
        return install;
    }
};

TEST_P(AssemblerRun, BAssemblesInTheObjectFolderAndRecordsTheOptions) {
    auto result = Build("-q -B -O2 -nobj a.cpp");
    EXPECT_EQ(result.ExitCode, 0u) << result.Out << result.Err;
    EXPECT_EQ(result.Err, "");
    EXPECT_TRUE(Project.Exists("obj\\a.asm"));
    ASSERT_TRUE(Project.Exists("obj\\a.obj"));
    std::string object = Project.Read("obj\\a.obj");
    EXPECT_EQ(SummariseObject(object).Publics, Strings{"fa"});
    // Of the four options only -B and -O2 shape the object; -q and -nobj leave no trace in the
    // record.
    EXPECT_EQ(RecordedOptions(object), "-B -O2");
    EXPECT_EQ(TrailerCount(object), 1) << "the compile loop adds none of its own";
}

// The stand-in prints its arguments and exits with 7.
TEST_P(AssemblerRun, AssemblerSharesTheConsoleAndItsErrorIsFatal) {
    std::string install =
        InstallWithAssembler(WindowsPath(FERRULE_TEST_BIN_DIR) + "\\echo_arguments.exe");
    auto result = RunIn(install, "-q -B -nobj a.cpp b.cpp");
    EXPECT_EQ(result.ExitCode, 1u);
    auto out = Lines(result.Out);
    ASSERT_FALSE(out.empty()) << result.Out;
    // The arguments carry no folder although the files lie in obj, so the assembler must run
    // inside that folder. That its line is in the captured output shows that it writes to the
    // run's own console. Its exit code 7 becomes the run's 1, and b.cpp is not reached.
    EXPECT_EQ(out[0], "arguments: [\"a.asm\", \"a.obj\"]");
    EXPECT_NE(result.Err.find("Tasm32 returned with an error while assembling the file " +
                              (Project / "obj\\a.asm")),
              std::string::npos)
        << result.Err;
    EXPECT_EQ(CompiledSources().size(), 1u) << "the run stops";
    EXPECT_FALSE(Project.Exists("obj\\a.obj"));
}

TEST_P(AssemblerRun, MissingAssemblerIsFatal) {
    auto result = RunIn(InstallWithAssembler(""), "-q -B -nobj a.cpp b.cpp");
    EXPECT_EQ(result.ExitCode, 1u);
    EXPECT_NE(result.Err.find("tasm32.exe not found."), std::string::npos) << result.Err;
    // One compiled source means that a.cpp went through the back end before the assembler was
    // looked for, and that b.cpp was then given up.
    EXPECT_EQ(CompiledSources().size(), 1u) << "the run stops";
}

TEST_P(AssemblerRun, SLeavesTheAssemblerSourceAlone) {
    auto result = Build("-q -S -nobj a.cpp");
    EXPECT_EQ(result.ExitCode, 0u) << result.Out << result.Err;
    EXPECT_TRUE(Project.Exists("obj\\a.asm"));
    EXPECT_FALSE(Project.Exists("obj\\a.obj"));
}

TEST_P(AssemblerRun, AssembledObjectFollowsItsOptionsUnderAutomake) {
    const std::string sources = " -nobj a.cpp";
    ASSERT_EQ(Build("-q -automake -B -DFOO=1" + sources).ExitCode, 0u);
    Build("-q -automake -B -DFOO=1 -w" + sources);
    // CompiledSources tells of the latest run alone, otherwise the first build's a.cpp would still
    // be listed. Adding -w leaves the recorded options equal, so nothing is compiled; changing FOO
    // from 1 to 2 makes them differ, and the new object records the new value.
    EXPECT_TRUE(CompiledSources().empty()) << "-w is no object option";
    Build("-q -automake -B -DFOO=2" + sources);
    EXPECT_EQ(CompiledSources().size(), 1u);
    EXPECT_EQ(RecordedOptions(Project.Read("obj\\a.obj")), "-B -DFOO=2");
}

INSTANTIATE_TEST_SUITE_P(BackEnds, AssemblerRun, ::testing::Values('x', 'p'),
                         [](const auto& Info) { return std::string(1, Info.param); });

} // namespace
