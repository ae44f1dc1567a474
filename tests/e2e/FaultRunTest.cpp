// Faults a user's build meets, end to end on both back ends: objects and
// libraries held open by another program, response files with NUL bytes or
// of a megabyte, a command line at the Windows limit, names with blanks and
// bytes above 127, include folders that are missing or large, an assembler
// that dies while it writes, and headers changed or deleted between two
// sources of one run. Each case checks the exit code, the message and what is
// left on disk. Faults of the disk itself (full, read-only) are in
// DiskFaultTest.sh, which needs mounts.
#include "CompilerRunFixture.h"
#include "ObjectRecords.h"

using namespace ferrule::test;

namespace {

using Strings = std::vector<std::string>;

// Another program's open of a file without sharing, for the life of the object.
class THeldOpen {
public:
    explicit THeldOpen(const std::string& Name)
        : FHandle(CreateFileA(Name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~THeldOpen() {
        if (Held())
            CloseHandle(FHandle);
    }
    THeldOpen(const THeldOpen&) = delete;
    THeldOpen& operator=(const THeldOpen&) = delete;
    bool Held() const { return FHandle != INVALID_HANDLE_VALUE; }

private:
    HANDLE FHandle;
};

bool Contains(const std::string& Text, const std::string& Part) {
    return Text.find(Part) != std::string::npos;
}

class FaultRun : public CompilerRun, public ::testing::WithParamInterface<char> {
protected:
    void SetUp() override {
        Project.Write("inc\\h.h", "int h(void) { return 1; }\n");
        Project.Write("a.cpp", "#include \"h.h\"\nint fa(void) { return h(); }\n");
        Project.Write("b.cpp", "#include \"h.h\"\nint fb(void) { return h(); }\n");
        for (const char* name : {"inc\\h.h", "a.cpp", "b.cpp"})
            Project.SetTime(name, 2020, 1, 1, 10, 0, 10);
    }

    ProgramResult Build(const std::string& Arguments, EnvironmentOverrides Env = {}) {
        return Run("-q " + Arguments, GetParam(), Env);
    }
    // The sources the last run compiled, by file name.
    Strings Compiled() const {
        Strings names;
        for (const std::string& source : CompiledSources())
            names.push_back(source.substr(source.find_last_of('\\') + 1));
        return names;
    }
    void TouchHeader() { Project.SetTime("inc\\h.h", 2021, 1, 1); }

    ProgramResult BuildWithAssembler(const std::string& Action, const std::string& Arguments) {
        return RunIn(
            CopyOfDistWithFaultyAssembler(GetParam(), "install"), "-q " + Arguments,
            {{"FAULTY_ASSEMBLER", Action}, {"FAULTY_ASSEMBLER_ONCE", Project / "assembler-acted"}});
    }
};

TEST_P(FaultRun, ObjectHeldOpenByAnotherProgramIsFatalAndStaysIntact) {
    ASSERT_EQ(Build("-c -Iinc a.cpp").ExitCode, 0u);
    const std::string before = Project.Read("a.obj");
    TouchHeader();
    {
        THeldOpen held(Project / "a.obj");
        ASSERT_TRUE(held.Held());
        ProgramResult result = Build("-c -automake -Iinc a.cpp");
        EXPECT_EQ(result.ExitCode, 1u);
        EXPECT_TRUE(Contains(result.Err, "F1013")) << result.Err;
        EXPECT_TRUE(Contains(result.Err, "a.obj")) << result.Err;
    }
    EXPECT_EQ(Project.Read("a.obj"), before);
    // Released, the object is rebuilt: the header is newer than it records.
    EXPECT_EQ(Build("-c -automake -Iinc a.cpp").ExitCode, 0u);
    EXPECT_EQ(Compiled(), Strings{"a.cpp"});
}

TEST_P(FaultRun, LibraryHeldOpenByAnotherProgramFailsTheRunAndStaysIntact) {
    ASSERT_EQ(Build("-c -Iinc a.cpp b.cpp -autolib=out.lib").ExitCode, 0u);
    const std::string before = Project.Read("out.lib");
    TouchHeader();
    {
        THeldOpen held(Project / "out.lib");
        ASSERT_TRUE(held.Held());
        ProgramResult result = Build("-c -automake -Iinc a.cpp b.cpp -autolib=out.lib");
        EXPECT_EQ(result.ExitCode, 1u) << result.Out << result.Err;
        EXPECT_FALSE(result.Err.empty());
    }
    EXPECT_EQ(Project.Read("out.lib"), before);
    EXPECT_EQ(Build("-c -automake -Iinc a.cpp b.cpp -autolib=out.lib").ExitCode, 0u);
    EXPECT_NE(Project.Read("out.lib"), before);
}

TEST_P(FaultRun, ResponseFileWithNulBytesReadsThemAsBlanks) {
    static const char content[] = "-c\0-Iinc\0\0a.cpp\r\n\0b.cpp\0";
    Project.Write("args.rsp", std::string(content, sizeof content - 1));
    ProgramResult result = Build("@args.rsp");
    EXPECT_EQ(result.ExitCode, 0u) << result.Err;
    EXPECT_EQ(Compiled(), (Strings{"a.cpp", "b.cpp"}));
    EXPECT_TRUE(Project.Exists("a.obj") && Project.Exists("b.obj"));
}

TEST_P(FaultRun, ResponseFileOfOneMegabyte) {
    std::string content = "-c -Iinc\r\n";
    while (content.size() < (1u << 20))
        content += "-w-par -DLONG_DEFINITION_NAME=1\r\n";
    content += "a.cpp\r\n";
    Project.Write("big.rsp", content);
    ProgramResult result = Build("@big.rsp");
    EXPECT_EQ(result.ExitCode, 0u) << result.Err.substr(0, 400);
    EXPECT_EQ(Compiled(), Strings{"a.cpp"});
    EXPECT_TRUE(Project.Exists("a.obj"));
}

TEST_P(FaultRun, CommandLineAtTheWindowsLimit) {
    // CreateProcess takes 32767 characters with the terminating zero.
    const std::string program = "\"" + DistDir(GetParam()) + "\\ferrulecc.exe\" ";
    std::string arguments = "-q -c -Iinc a.cpp";
    const std::string filler = " -DF=1";
    while (program.size() + arguments.size() + filler.size() <= 32766)
        arguments += filler;
    arguments.append(32766 - program.size() - arguments.size(), ' ');
    ASSERT_EQ(program.size() + arguments.size(), 32766u);
    ProgramResult result = RunIn(DistDir(GetParam()), arguments);
    ASSERT_TRUE(result.Started);
    EXPECT_EQ(result.ExitCode, 0u) << result.Err.substr(0, 400);
    EXPECT_EQ(Compiled(), Strings{"a.cpp"});
}

TEST_P(FaultRun, NamesWithBlanksAndBytesAbove127) {
    const std::string folder = "src dir \xE9\xFC";
    Project.Write(folder + "\\\xE4 b.cpp",
                  "#include \"\xF6 h.h\"\nint fu(void) { return hu(); }\n");
    Project.Write("inc \xDF\\\xF6 h.h", "int hu(void) { return 2; }\n");
    const std::string arguments =
        "-c -automake \"-Iinc \xDF\" -n\"obj \xE9\" \"" + folder + "\\\xE4 b.cpp\"";
    Project.Write("obj \xE9\\.keep", "");
    ProgramResult result = Build(arguments);
    EXPECT_EQ(result.ExitCode, 0u) << result.Err;
    ASSERT_TRUE(Project.Exists("obj \xE9\\\xE4 b.obj"));
    EXPECT_EQ(SummariseObject(Project.Read("obj \xE9\\\xE4 b.obj")).Publics, (Strings{"hu", "fu"}));
    // The recorded names are found again: nothing to do.
    EXPECT_EQ(Build(arguments).ExitCode, 0u);
    EXPECT_EQ(Compiled(), Strings{});
}

TEST_P(FaultRun, MissingAndLargeIncludeFolders) {
    for (int i = 0; i < 2000; ++i)
        Project.Write("big\\entry" + std::to_string(i) + ".h", "");
    ProgramResult result = Build("-c -Inothere -Ibig -Iinc a.cpp");
    EXPECT_EQ(result.ExitCode, 0u) << result.Err;
    EXPECT_EQ(SummariseObject(Project.Read("a.obj")).Publics, (Strings{"h", "fa"}));

    Project.Write("c.cpp", "#include \"absent.h\"\nint fc;\n");
    result = Build("-c -Inothere -Ibig c.cpp");
    EXPECT_EQ(result.ExitCode, 1u);
    EXPECT_TRUE(Contains(result.Err, "absent.h")) << result.Err;
    EXPECT_FALSE(Project.Exists("c.obj"));
}

TEST_P(FaultRun, AssemblerThatDiesLeavesNoObjectAndStopsTheRun) {
    ProgramResult result = BuildWithAssembler("die", "-B -c -Iinc a.cpp b.cpp");
    EXPECT_EQ(result.ExitCode, 1u);
    EXPECT_TRUE(Contains(result.Err, "Tasm32 returned with an error while assembling the file"))
        << result.Err;
    EXPECT_FALSE(Project.Exists("a.obj")) << "the cut object is removed";
    EXPECT_EQ(Compiled(), Strings{"a.cpp"}) << "the run stops";
    // The next run builds both, with the real assembler.
    result = BuildWithAssembler("", "-B -c -automake -Iinc a.cpp b.cpp");
    EXPECT_EQ(result.ExitCode, 0u) << result.Err;
    EXPECT_EQ(SummariseObject(Project.Read("a.obj")).Publics, (Strings{"h", "fa"}));
}

// The header changes while the first source is assembled. The second source
// sees the run's one view of it; whatever that is, the objects record the
// dates they were built against, so the next -automake run rebuilds both. In
// one process: a worker would have a view of its own, and compile the second
// source against the changed header whenever it starts in time.
TEST_P(FaultRun, HeaderChangedBetweenTwoSourcesOfOneRun) {
    ProgramResult result = BuildWithAssembler("rewrite=" + Project / "inc\\h.h",
                                              "-parallel=1 -B -c -automake -Iinc a.cpp b.cpp");
    ASSERT_EQ(result.ExitCode, 0u) << result.Err;
    EXPECT_EQ(SummariseObject(Project.Read("b.obj")).Publics, (Strings{"h", "fb"}));
    Project.SetTime("inc\\h.h", 2022, 1, 1);
    Project.Write("b.cpp", "#include \"h.h\"\nint fb(void) { return changed(); }\n");
    Project.SetTime("b.cpp", 2020, 1, 1, 10, 0, 10);
    result = BuildWithAssembler("", "-B -c -automake -Iinc a.cpp b.cpp");
    EXPECT_EQ(result.ExitCode, 0u) << result.Err;
    EXPECT_EQ(Compiled(), (Strings{"a.cpp", "b.cpp"}));
    EXPECT_EQ(SummariseObject(Project.Read("b.obj")).Publics, (Strings{"changed", "fb"}));
}

TEST_P(FaultRun, HeaderDeletedBetweenTwoSourcesOfOneRun) {
    ProgramResult result = BuildWithAssembler("delete=" + Project / "inc\\h.h",
                                              "-parallel=1 -B -c -automake -Iinc a.cpp b.cpp");
    EXPECT_EQ(result.ExitCode, 0u) << result.Err;
    ASSERT_FALSE(Project.Exists("inc\\h.h"));
    // Without the header neither object is up to date, and neither compiles.
    result = BuildWithAssembler("", "-B -c -automake -Iinc a.cpp b.cpp");
    EXPECT_EQ(result.ExitCode, 1u);
    EXPECT_TRUE(Contains(result.Err, "h.h")) << result.Err;
    EXPECT_EQ(Compiled(), (Strings{"a.cpp", "b.cpp"}));
    EXPECT_FALSE(Project.Exists("a.obj"));
    EXPECT_FALSE(Project.Exists("b.obj"));
}

INSTANTIATE_TEST_SUITE_P(Backends, FaultRun, ::testing::Values('x', 'p'));

} // namespace
