// A run in worker processes, by default or with -parallel, shows, returns and
// leaves what the one-process run (-parallel=1) does; bad worker counts.
#include <windows.h>

#include <map>
#include <regex>
#include <tuple>

#include "CompilerRunFixture.h"
#include "ProcessList.h"
#include "RunComparison.h"

using namespace ferrule::test;

namespace {

std::string Repeated(const std::string& Line, int Count) {
    std::string text;
    for (int i = 0; i < Count; ++i)
        text += Line;
    return text;
}

// A project of sources with fixed dates, so that two set-ups give the same
// objects byte for byte.
void WriteProject(const ScratchDir& Project) {
    const std::pair<const char*, const char*> files[] = {
        {"a.cpp", "#include \"h.h\"\nint a_value = H_VALUE;\n"},
        {"bad.cpp", "int b_value;\n#error broken\n"},
        {"c.cpp", "#include \"h.h\"\nint c_value;\n"},
        {"d.cpp", "#warning careful\nint d_value;\n"},
        {"e.cpp", "int e_value;\n"},
        {"stop.cpp", "#include \"h.h\"\n#pragma hdrstop\nint s_value;\n"},
        {"inc\\h.h", "#define H_VALUE 1\n"},
        {"inc\\all.h", "#include \"h.h\"\nint from_all;\n"},
        {"hbad.cpp", "#include \"bad.h\"\nint h_value;\n"},
        {"inc\\bad.h", "\n#error in a header\n"},
    };
    for (const auto& file : files) {
        Project.Write(file.first, file.second);
        Project.SetTime(file.first, 2024, 3, 1, 12);
    }
    // Enough lines for progress lines with -verbose.
    Project.Write("inc\\long.h", Repeated("int long_value_unused_name();\n", 12000));
    Project.Write("long.cpp", "#include \"long.h\"\nint l_value;\n");
    Project.Write("longbad.cpp", "#include \"long.h\"\n#error broken at the end\n");
    Project.SetTime("inc\\long.h", 2024, 3, 1, 12);
    for (const char* name : {"long.cpp", "longbad.cpp"})
        Project.SetTime(name, 2024, 3, 1, 12);
    // h.h under the name the precompiled header's compile reads it by.
    Project.Write("full.cpp",
                  "#include \"" + Project / "inc\\h.h" + "\"\nint f_value = H_VALUE;\n");
    Project.SetTime("full.cpp", 2024, 3, 1, 12);
    Project.Write("old.lib", "the library of an earlier run");
    Project.SetTime("old.lib", 2024, 3, 1, 12);
}

// What a case does before each of the compared runs.
enum class TBefore {
    Nothing,
    // One run in one process, then c.cpp changes.
    CompiledThenChanged,
    // One run in one process, then the precompiled-header file is damaged:
    // the first source that reads it warns, and the rest go without it.
    CompiledThenPchDamaged,
    // A folder stands in c.obj's place.
    FolderForAnObject,
};

struct TParallelCase {
    const char* Name;
    const char* Arguments;
    TBefore Before = TBefore::Nothing;
    // Not empty: the run's tasm32.exe is the faulty assembler with this
    // action (FAULTY_ASSEMBLER).
    const char* Assembler = "";
    // Not empty: "NAME=value" in the run's environment.
    const char* Variable = "";
};

const TParallelCase Cases[] = {
    {"ErrorInTheSecond", "-Iinc a.cpp bad.cpp c.cpp d.cpp e.cpp"},
    {"StopOnError", "-jb -Iinc a.cpp bad.cpp c.cpp d.cpp e.cpp"},
    // The sources after the error are compiled, their objects ready, before
    // its turn ends: they are left without an object all the same.
    {"StopOnErrorAfterTheLaterOnesEnded", "-jb -Iinc a.cpp longbad.cpp c.cpp d.cpp e.cpp"},
    {"FatalError", "-Iinc a.cpp missing.cpp c.cpp d.cpp e.cpp"},
    {"Automake", "-automake -Iinc a.cpp c.cpp d.cpp e.cpp", TBefore::CompiledThenChanged},
    {"AutomakeLibrary", "-automake -autolib=old.lib -Iinc a.cpp c.cpp d.cpp e.cpp",
     TBefore::CompiledThenChanged},
    {"PrecompiledHeader", "-pch=all.h -Iinc a.cpp c.cpp d.cpp e.cpp"},
    // A -H= of its own goes to every file, the one that writes it included.
    {"PrecompiledHeaderOfTheSources", "-H=x.csm -Iinc a.cpp c.cpp stop.cpp d.cpp"},
    // More files than workers, a long one among the first: some are still
    // compiling with the header when the first file's warning comes.
    {"DamagedPrecompiledHeader", "-pch=all.h -Iinc a.cpp long.cpp c.cpp d.cpp e.cpp long.cpp",
     TBefore::CompiledThenPchDamaged},
    {"ObjectCannotBeCreated", "-Iinc a.cpp c.cpp d.cpp e.cpp", TBefore::FolderForAnObject},
    {"Library", "-autolib=old.lib -Iinc a.cpp c.cpp d.cpp e.cpp"},
    {"FailedRunKeepsTheLibrary", "-autolib=old.lib -Iinc a.cpp bad.cpp e.cpp"},
    {"Assembler", "-B -Iinc a.cpp c.cpp e.cpp"},
    {"AssemblerSourceOnly", "-S -Iinc a.cpp bad.cpp c.cpp e.cpp"},
    // What the assembler prints goes out at its file's turn, naming the
    // files the one-process run names.
    {"AssemblerPrints", "-B -Iinc a.cpp c.cpp d.cpp e.cpp", TBefore::Nothing, "echo"},
    {"AssemblerFails", "-B -Iinc a.cpp c.cpp d.cpp e.cpp", TBefore::Nothing, "fail=c.asm"},
    {"Verbose", "-verbose -Iinc long.cpp a.cpp bad.cpp long.cpp c.cpp"},
    {"OneFile", "-q -Iinc e.cpp"},
    // The compiler rejects an option: the help screen ends the run, from a
    // worker as from the run's own process.
    {"InvalidOption", "-zzz -Iinc a.cpp c.cpp d.cpp"},
    // No pipe: the option wins over the variable, in every process of the run.
    {"StatusPipeOptionWins", "-statuspipe=0 -Iinc long.cpp a.cpp", TBefore::Nothing, "",
     "FERRULECC_STATUSPIPE=77"},
    // The replay of the workers' messages honours the form asked for.
    {"MsvcMessages", "-messages=msvc -Iinc a.cpp hbad.cpp d.cpp c.cpp missing.cpp e.cpp"},
    // Shared memory that the system does not give (none of 0 bytes), or a
    // table too small for the files: each process reads for itself.
    {"NoSharedMemory", "-pch=all.h -Iinc a.cpp long.cpp hbad.cpp c.cpp missing.cpp e.cpp",
     TBefore::Nothing, "", "FERRULECC_SHARED_FILE_BYTES=0"},
    {"SharedTableFull", "-pch=all.h -Iinc a.cpp long.cpp hbad.cpp c.cpp missing.cpp e.cpp",
     TBefore::Nothing, "", "FERRULECC_SHARED_FILE_BYTES=66000"},
    // The precompiled header's compile reads h.h (by its full name), then its
    // assembler rewrites it: every later file of the run, in any process,
    // sees h.h's bytes and date as first read.
    {"HeaderChangedAfterTheFirstRead", "-B -pch=all.h -Iinc e.cpp full.cpp d.cpp", TBefore::Nothing,
     "rewrite=inc\\h.h", "FAULTY_ASSEMBLER_ONCE=once.mark"},
};

} // namespace

class ParallelRun : public CompilerRun,
                    public ::testing::WithParamInterface<std::tuple<TParallelCase, char>> {
protected:
    void SetUpProject(const TParallelCase& Case, char Backend) {
        for (const std::string& folder : {std::string(), std::string("inc")})
            for (const std::string& name : FilesIn(Project / folder))
                Project.Remove(folder.empty() ? name : folder + "\\" + name);
        RemoveDirectoryA((Project / "c.obj").c_str());
        WriteProject(Project);
        if (Case.Before == TBefore::CompiledThenChanged ||
            Case.Before == TBefore::CompiledThenPchDamaged) {
            auto before = Run(Case.Arguments, Backend);
            ASSERT_EQ(before.ExitCode, 0u) << before.Out << before.Err;
        }
        if (Case.Before == TBefore::CompiledThenChanged) {
            Project.Write("c.cpp", "#include \"h.h\"\nint c_value, c_changed;\n");
            Project.SetTime("c.cpp", 2024, 3, 2, 12);
        }
        if (Case.Before == TBefore::CompiledThenPchDamaged) {
            ASSERT_TRUE(Project.Exists("all.h.pch"));
            Project.Write("all.h.pch", "junk");
        }
        if (Case.Before == TBefore::FolderForAnObject)
            CreateDirectoryA((Project / "c.obj").c_str(), nullptr);
    }

    // The dist folder, or a copy with the faulty assembler as tasm32.exe.
    std::string Installation(const TParallelCase& Case, char Backend) {
        if (!*Case.Assembler)
            return DistDir(Backend);
        return CopyOfDistWithFaultyAssembler(Backend, std::string("install_") + Backend);
    }

    TRunResult RunCase(const TParallelCase& Case, char Backend, const std::string& Parallel,
                       EnvironmentOverrides Env = {}) {
        SetUpProject(Case, Backend);
        if (*Case.Assembler)
            Env.emplace_back("FAULTY_ASSEMBLER", Case.Assembler);
        if (*Case.Variable) {
            const std::string variable = Case.Variable;
            Env.emplace_back(variable.substr(0, variable.find('=')),
                             variable.substr(variable.find('=') + 1));
        }
        return Collected(RunIn(Installation(Case, Backend), Parallel + Case.Arguments, Env),
                         Project.Path());
    }
};

TEST_P(ParallelRun, ShowsReturnsAndLeavesWhatTheOneProcessRunDoes) {
    const TParallelCase& testCase = std::get<0>(GetParam());
    const char backend = std::get<1>(GetParam());
    TRunResult single = RunCase(testCase, backend, "-parallel=1 ");
    // Small files mostly compile in the coordinator, before a worker is
    // ready; with workers only, every file's output is a worker's, replayed.
    // Without an option the run compiles as -parallel does.
    const std::tuple<const char*, const char*, EnvironmentOverrides> modes[] = {
        {"coordinator and workers", "-parallel=4 ", {}},
        {"workers only", "-parallel=4 ", {{"FERRULECC_WORKERS_ONLY", "1"}}},
        {"by default", "", {}},
        {"by default, workers only", "", {{"FERRULECC_WORKERS_ONLY", "1"}}},
    };
    for (const auto& mode : modes) {
        SCOPED_TRACE(std::get<0>(mode));
        ExpectSameRun(RunCase(testCase, backend, std::get<1>(mode), std::get<2>(mode)), single);
    }
    // The cases are worth comparing only when the runs did something.
    EXPECT_FALSE(single.Out.empty() && single.Err.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ParallelRun, ::testing::Combine(::testing::ValuesIn(Cases), ::testing::Values('x', 'p')),
    [](const ::testing::TestParamInfo<ParallelRun::ParamType>& Info) {
        return std::string(std::get<0>(Info.param).Name) + "_" + std::get<1>(Info.param);
    });

namespace {

// STAGE_END_PROCESS makes the stage back end end its process while it writes
// the object of b.cpp: killed, or crashed with an access violation.
struct TWorkerEndCase {
    const char* Name;
    const char* Value;
};

const TWorkerEndCase WorkerEnds[] = {{"Killed", "b.cpp"}, {"Crashed", "crash:b.cpp"}};

} // namespace

class WorkerEnd : public CompilerRun,
                  public ::testing::WithParamInterface<std::tuple<TWorkerEndCase, char>> {};

// As a fatal error of the driver in a one-process run: shown against the file
// after what it showed before, counted, the file loses its object and the run
// stops there, leaving the files after it as they were.
TEST_P(WorkerEnd, IsAFatalErrorAgainstItsFileAndTheRunStopsThere) {
    const TWorkerEndCase& testCase = std::get<0>(GetParam());
    // A copy of its own: its processes are told from those of other tests.
    const std::string dist = CopyOfDist(std::get<1>(GetParam()), "dist");
    const std::string sources = "a.cpp b.cpp c.cpp d.cpp e.cpp";
    Project.Write("a.cpp", "int a;\n");
    Project.Write("b.cpp", "#warning before the end\nint b;\n");
    for (const char* name : {"c", "d", "e"})
        Project.Write(name + std::string(".cpp"), "int " + std::string(name) + ";\n");
    Project.Write("b.obj", "an earlier object");
    Project.Write("d.obj", "an earlier object");
    // Workers only: b.cpp is a worker's, whatever the timing.
    auto result = RunIn(dist, "-q -parallel=4 " + sources,
                        {{"STAGE_END_PROCESS", testCase.Value}, {"FERRULECC_WORKERS_ONLY", "1"}});
    EXPECT_EQ(result.ExitCode, 1u);
    EXPECT_EQ(Lines(result.Out), (std::vector<std::string>{"b.cpp:", "1 errors, 1 warnings"}))
        << result.Out;
    EXPECT_EQ(Lines(result.Err),
              (std::vector<std::string>{"Warning W8101 b.cpp 1: before the end",
                                        "Fatal b.cpp 0: F0000 The worker process compiling " +
                                            (Project / "b.cpp") + " ended unexpectedly"}))
        << result.Err;
    EXPECT_TRUE(Project.Exists("a.obj"));
    EXPECT_FALSE(Project.Exists("b.obj"));
    EXPECT_FALSE(Project.Exists("c.obj"));
    EXPECT_EQ(Project.Read("d.obj"), "an earlier object");
    EXPECT_FALSE(Project.Exists("e.obj"));
    for (const std::string& name : FilesIn(Project.Path()))
        EXPECT_EQ(name.find(".~"), std::string::npos) << "a worker's object left behind";
    EXPECT_EQ(ProcessesRunning(dist + "\\ferrulecc.exe"), std::vector<DWORD>{});
    // In one process, for the order of the compiles.
    auto rebuilt = RunIn(dist, "-q -parallel=1 -automake " + sources);
    EXPECT_EQ(rebuilt.ExitCode, 0u) << rebuilt.Err;
    std::vector<std::string> expected;
    for (const char* name : {"b.cpp", "c.cpp", "d.cpp", "e.cpp"})
        expected.push_back(Project / name);
    EXPECT_EQ(CompiledSources(), expected);
}

INSTANTIATE_TEST_SUITE_P(Ways, WorkerEnd,
                         ::testing::Combine(::testing::ValuesIn(WorkerEnds),
                                            ::testing::Values('x', 'p')),
                         [](const ::testing::TestParamInfo<WorkerEnd::ParamType>& Info) {
                             return std::string(std::get<0>(Info.param).Name) + "_" +
                                    std::get<1>(Info.param);
                         });

class DefaultRun : public CompilerRun, public ::testing::WithParamInterface<char> {};

// Sources that compile for 200 ms each outlast a worker's start: a run
// without an option binds the library in workers too, and shows and leaves
// what the one-process run does.
TEST_P(DefaultRun, CompilesInWorkersAsTheOneProcessRunDoes) {
    const std::string sources = "a.cpp b.cpp c.cpp d.cpp e.cpp f.cpp";
    for (const char* name : {"a", "b", "c", "d", "e", "f"})
        Project.Write(name + std::string(".cpp"), "int " + std::string(name) + ";\n");
    Project.Write("c.cpp", "#warning careful\nint c;\n");
    Project.Write("e.cpp", "#error broken\nint e;\n");
    const EnvironmentOverrides slow = {{"STAGE_COMPILE_MS", "200"}};
    auto single = Run("-parallel=1 " + sources, GetParam(), slow);
    EXPECT_EQ(Traced("CppInitialize").size(), 1u);
    std::map<std::string, std::string> singleObjects;
    for (const std::string& name : FilesIn(Project.Path()))
        if (IsOutputName(name)) {
            singleObjects[name] = Project.Read(name);
            Project.Remove(name);
        }
    auto byDefault = Run(sources, GetParam(), slow);
    EXPECT_GE(Traced("CppInitialize").size(), 2u);
    EXPECT_EQ(byDefault.ExitCode, single.ExitCode);
    EXPECT_EQ(byDefault.ExitCode, 1u);
    EXPECT_EQ(WithoutTimes(byDefault.Out), WithoutTimes(single.Out));
    EXPECT_EQ(byDefault.Err, single.Err);
    std::map<std::string, std::string> objects;
    for (const std::string& name : FilesIn(Project.Path()))
        if (IsOutputName(name))
            objects[name] = Project.Read(name);
    EXPECT_TRUE(objects == singleObjects);
    EXPECT_EQ(objects.size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Backends, DefaultRun, ::testing::Values('x', 'p'));

class ParallelOptions : public CompilerRun {};

TEST_F(ParallelOptions, BadCountOnTheCommandLineIsAnErrorNamingTheOption) {
    Project.Write("a.cpp", "int a;\n");
    for (const std::string value : {"0", "-2", "x", "", "4x", "99999999999"}) {
        auto result = Run("-q -parallel=" + value + " a.cpp");
        EXPECT_EQ(result.ExitCode, 1u) << value;
        EXPECT_EQ(result.Err,
                  "Fatal F0000: Invalid value of option -parallel=: \"" + value + "\"\r\n");
        EXPECT_FALSE(Project.Exists("a.obj")) << value;
    }
}

TEST_F(ParallelOptions, BadCountInTheEnvironmentWarnsAndCompilesInOneProcess) {
    Project.Write("a.cpp", "int a;\n");
    Project.Write("b.cpp", "int b;\n");
    auto result = Run("-q a.cpp b.cpp", 'x', {{"FERRULECC_PARALLEL", "0"}});
    EXPECT_EQ(result.ExitCode, 0u) << result.Err;
    EXPECT_EQ(result.Err,
              "Warning W0000: Invalid value of FERRULECC_PARALLEL: \"0\"; compiling in one "
              "process\r\n");
    EXPECT_TRUE(Project.Exists("a.obj"));
    EXPECT_TRUE(Project.Exists("b.obj"));
}

TEST_F(ParallelOptions, TheEnvironmentAsksForWorkersAndTheOptionWins) {
    Project.Write("a.cpp", "int a;\n");
    Project.Write("b.cpp", "int b;\n");
    // The option wins over a bad value too: no warning.
    auto result = Run("-q -parallel=8 a.cpp b.cpp", 'x',
                      {{"FERRULECC_PARALLEL", "zero"}, {"FERRULECC_WORKERS_ONLY", "1"}});
    EXPECT_EQ(result.ExitCode, 0u) << result.Err;
    EXPECT_EQ(result.Err, "");
    // Every process binds the library once: the run's own and at least one
    // worker, never more than one per file. (A worker that was still
    // starting when the run ended may have been stopped before its bind.)
    EXPECT_GE(Traced("CppInitialize").size(), 2u);
    EXPECT_LE(Traced("CppInitialize").size(), 3u);
    result =
        Run("-q a.cpp b.cpp", 'x', {{"FERRULECC_PARALLEL", "2"}, {"FERRULECC_WORKERS_ONLY", "1"}});
    EXPECT_EQ(result.ExitCode, 0u) << result.Err;
    EXPECT_GE(Traced("CppInitialize").size(), 2u);
    EXPECT_LE(Traced("CppInitialize").size(), 3u);
    result = Run("-q -parallel=1 a.cpp b.cpp", 'x', {{"FERRULECC_PARALLEL", "2"}});
    EXPECT_EQ(Traced("CppInitialize").size(), 1u);
    // One per logical processor, as -parallel asks.
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    result = Run("-q a.cpp b.cpp", 'x',
                 {{"FERRULECC_PARALLEL", "All"}, {"FERRULECC_WORKERS_ONLY", "1"}});
    EXPECT_EQ(result.Err, "");
    EXPECT_GE(Traced("CppInitialize").size(), 2u);
    EXPECT_LE(Traced("CppInitialize").size(),
              1u + std::min<size_t>(system.dwNumberOfProcessors, 2));
}

TEST_F(ParallelOptions, ACommandLineNearTheSystemLimitStartsItsWorkers) {
    Project.Write("a.cpp", "int a = PAD0;\n");
    Project.Write("b.cpp", "int b;\n");
    // Defines up to 32,750 characters of the whole command line: the system
    // takes 32,767, so the run's arguments cannot also go on a worker's.
    const std::string program = "\"" + ferrule::test::DistDir('x') + "\\ferrulecc.exe\" ";
    std::string arguments = "-q -parallel=2";
    for (int i = 0; program.size() + arguments.size() + 20 < 32750; ++i)
        arguments += " -DPAD" + std::to_string(i) + "=1";
    arguments += " a.cpp b.cpp";
    auto result = Run(arguments, 'x', {{"FERRULECC_WORKERS_ONLY", "1"}});
    EXPECT_EQ(result.ExitCode, 0u) << result.Err;
    EXPECT_EQ(result.Err, "");
    EXPECT_TRUE(Project.Exists("a.obj"));
    EXPECT_TRUE(Project.Exists("b.obj"));
    EXPECT_GE(Traced("CppInitialize").size(), 2u);
}

class SharedReadings : public CompilerRun, public ::testing::WithParamInterface<char> {};

// Workers read the headers through the run's shared table: the run reads
// from disk, and looks for in vain, what the one-process run does.
TEST_P(SharedReadings, AreOneReadingOfEachFilePerRun) {
    Project.Write("inc\\h.h", "#include \"g.h\"\nint h;\n");
    Project.Write("inc\\g.h", "int g;\n");
    std::string sources;
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
        Project.Write(name + std::string(".cpp"),
                      "#include \"h.h\"\n#include \"g.h\"\nint " + std::string(name) + ";\n");
        sources += std::string(" ") + name + ".cpp";
    }
    // Each header is looked for in the project and in two folders first.
    const std::string options = "-q -Iother -Iinc2 -Iinc -report=r.json";
    const auto reads = [&](const std::string& Parallel, EnvironmentOverrides Env) {
        auto run = Run(Parallel + options + sources, GetParam(), Env);
        EXPECT_EQ(run.ExitCode, 0u) << run.Out << run.Err;
        const std::string report = Project.Read("r.json");
        return std::vector<int64_t>{JsonNumber(report, "opens_from_disk"),
                                    JsonNumber(report, "bytes_read_from_disk"),
                                    JsonNumber(report, "misses_from_system")};
    };
    const std::vector<int64_t> single = reads("-parallel=1 ", {});
    EXPECT_EQ(reads("-parallel=4 ", {{"FERRULECC_WORKERS_ONLY", "1"}}), single);
    EXPECT_EQ(reads("-parallel=4 ", {}), single);
    EXPECT_GT(single[2], 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, SharedReadings, ::testing::Values('x', 'p'));

class InheritedHandles : public CompilerRun, public ::testing::WithParamInterface<char> {};

// A pipe the run inherited from its caller (a test runner's or make's) reaches
// no assembler the run starts, in its own process or in a worker: a process
// that outlives the run holds none of its caller's pipes open.
TEST_P(InheritedHandles, NoneReachesTheAssembler) {
    const std::string install = CopyOfDistWithFaultyAssembler(GetParam(), "install");
    for (const char* name : {"a", "b", "c"})
        Project.Write(name + std::string(".cpp"), "int " + std::string(name) + ";\n");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE callerRead = nullptr, callerWrite = nullptr;
    ASSERT_TRUE(CreatePipe(&callerRead, &callerWrite, &inherit, 0));
    SetHandleInformation(callerRead, HANDLE_FLAG_INHERIT, 0);
    const std::string probe = "probe=" + std::to_string(reinterpret_cast<uintptr_t>(callerWrite));
    const std::pair<const char*, EnvironmentOverrides> modes[] = {
        {"-parallel=1 ", {}},
        {"-parallel=4 ", {{"FERRULECC_WORKERS_ONLY", "1"}}},
    };
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.first);
        EnvironmentOverrides env = mode.second;
        env.emplace_back("FAULTY_ASSEMBLER", probe);
        auto run = RunIn(install, std::string(mode.first) + "-q -B a.cpp b.cpp c.cpp", env);
        EXPECT_EQ(run.ExitCode, 0u) << run.Out << run.Err;
        EXPECT_TRUE(Project.Exists("c.obj"));
        DWORD waiting = 0;
        ASSERT_TRUE(PeekNamedPipe(callerRead, nullptr, 0, nullptr, &waiting, nullptr));
        EXPECT_EQ(waiting, 0u) << "an assembler held the caller's pipe";
    }
    CloseHandle(callerWrite);
    CloseHandle(callerRead);
}

INSTANTIATE_TEST_SUITE_P(Backends, InheritedHandles, ::testing::Values('x', 'p'));
