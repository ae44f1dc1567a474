// The managed precompiled header through the stage's compiler library and
// back end: the generated source, the file it writes, when it is rebuilt, what
// each source is compiled with, and the file kept open for the run.
#include <windows.h>

#include <algorithm>

#include "CompilerRunFixture.h"

using namespace ferrule::test;

namespace {

using Strings = std::vector<std::string>;

// inc\all.h defines ALL; a.cpp and b.cpp fail unless it is in front of them.
class PchRun : public CompilerRun, public ::testing::WithParamInterface<char> {
protected:
    // The fixed 2020 dates give the tests a known start from which Touch can move a file. Both
    // sources hit their #error when ALL is undefined, so an exit code of 0 proves that the header
    // reached them.
    void SetUp() override {
        Project.Write("inc\\all.h", "#define ALL 1\nint all_shared(int);\n");
        Project.Write("a.cpp",
                      "#ifndef ALL\n#error no header\n#endif\nint fa(void) { return ALL; }\n");
        Project.Write("b.cpp",
                      "#ifndef ALL\n#error no header\n#endif\nint fb(void) { return 2; }\n");
        for (const char* name : {"inc\\all.h", "a.cpp", "b.cpp"})
            Touch(name, 0);
    }
    // Seconds counts from 10:00:10, so Touch(name, 2) gives 10:00:12. The sum goes in the seconds
    // field and must stay below 60.
    void Touch(const std::string& Name, int Seconds) {
        Project.SetTime(Name, 2020, 1, 1, 10, 0, 10 + Seconds);
    }

    // Runs ferrulecc in one process; the names of the sources it compiled,
    // in the order it compiled them (the runs in workers are compared with
    // it in ParallelRunTest).
    Strings Build(const std::string& Arguments, EnvironmentOverrides Env = {}) {
        Last = Run("-parallel=1 " + Arguments, GetParam(), Env);
        Strings names;
        for (const std::string& source : CompiledSources())
            names.push_back(source.substr(source.find_last_of('\\') + 1));
        return names;
    }
    // The options the source Name was compiled with in the last run.
    std::string OptionsOf(const std::string& Name) const {
        for (const std::string& call : Traced("CppCompile"))
            if (call.find("\\" + Name + "\"") != std::string::npos)
                return call.substr(call.find("\", \"") + 4);
        return "<not compiled>";
    }
    // How often the last run's trace holds Text.
    size_t TraceCount(const std::string& Text) const {
        std::string trace = Project.Exists("trace.log") ? Project.Read("trace.log") : "";
        size_t count = 0;
        for (size_t at = trace.find(Text); at != std::string::npos; at = trace.find(Text, at + 1))
            ++count;
        return count;
    }
    std::string Prefix(const std::string& PchFile) const {
        return "-H=\"" + Project / PchFile + "\" -Hu ";
    }

    // Each Build overwrites this, so check it before the next one.
    ProgramResult Last;
};

// The two possible outcomes of a build with both sources. A leading all.h.cpp means that the
// precompiled-header file was made anew; its absence means that the existing one was kept. The
// vectors are compared in order, so the generated source must come before the sources that use its
// file.
const Strings GeneratedFirst{"all.h.cpp", "a.cpp", "b.cpp"};
const Strings SourcesOnly{"a.cpp", "b.cpp"};

TEST_P(PchRun, FirstRunWritesTheFileAndAnUnchangedSecondRunUsesIt) {
    const std::string args = "-q -Iinc -pch=all.h a.cpp b.cpp";
    // An assertion, because the second run below proves nothing unless this one built the file.
    ASSERT_EQ(Build(args), GeneratedFirst) << Last.Out << Last.Err;
    EXPECT_EQ(Last.ExitCode, 0u) << Last.Err;
    EXPECT_EQ(Last.Err, "");
    EXPECT_TRUE(Project.Exists("all.h.pch"));
    EXPECT_TRUE(Project.Exists("all.h.obj"));
    EXPECT_FALSE(Project.Exists("inc\\all.h.cpp")) << "the generated source stays in memory";
    // The generated source is the one that writes the file, so it must not be told to use it.
    EXPECT_EQ(OptionsOf("all.h.cpp").find("-Hu"), std::string::npos);
    EXPECT_EQ(OptionsOf("a.cpp").rfind(Prefix("all.h.pch"), 0), 0u) << OptionsOf("a.cpp");

    ASSERT_EQ(Build(args), SourcesOnly) << Last.Err;
    EXPECT_EQ(Last.ExitCode, 0u) << Last.Err;
    EXPECT_EQ(Last.Err, "");
    for (const char* source : {"a.cpp", "b.cpp"})
        EXPECT_EQ(OptionsOf(source).rfind(Prefix("all.h.pch"), 0), 0u) << OptionsOf(source);
    // Both resumed behind the header stop: the header itself was not read.
    EXPECT_EQ(TraceCount("OnOpenRead(\"" + Project / "inc\\all.h" + "\")"), 0u);
    // The header only declares all_shared, so fa is the one public name, although a.cpp was
    // compiled behind the header's declarations.
    ObjectSummary a = SummariseObject(Project.Read("a.obj"));
    EXPECT_EQ(a.Publics, Strings{"fa"});
    EXPECT_TRUE(std::any_of(a.Dependencies.begin(), a.Dependencies.end(), [&](const auto& d) {
        return d.first == Project / "inc\\all.h";
    })) << "the header is still a dependency";
}

// The file keeps the header's name and goes to the objects' folder: the one given with -n, the one
// in the -o path, or the project folder when neither is given.
TEST_P(PchRun, TheFileIsNamedForTheObjects) {
    CreateDirectoryA((Project / "obj").c_str(), nullptr);
    CreateDirectoryA((Project / "out").c_str(), nullptr);
    struct Row {
        const char* Arguments;
        const char* PchFile;
    } rows[] = {
        {"-nobj a.cpp b.cpp", "obj\\all.h.pch"},
        {"-oout\\a.obj a.cpp", "out\\all.h.pch"},
        {"a.cpp", "all.h.pch"},
    };
    // Each row expects a different path, so a file left by an earlier row cannot satisfy a later
    // one.
    for (const Row& row : rows) {
        Build(std::string("-q -Iinc -pch=all.h ") + row.Arguments);
        EXPECT_EQ(Last.ExitCode, 0u) << row.Arguments << "\n" << Last.Err;
        EXPECT_TRUE(Project.Exists(row.PchFile)) << row.Arguments;
        EXPECT_EQ(OptionsOf("a.cpp").rfind(Prefix(row.PchFile), 0), 0u) << OptionsOf("a.cpp");
    }
}

// Each build is judged against the file the previous one left, so the order matters. The third
// build, with nothing changed, shows that the rebuild took note of the header's new date; the
// fourth changes only the options.
TEST_P(PchRun, ATouchedHeaderOrAnotherDefineRebuildsTheFile) {
    const std::string args = "-q -Iinc -pch=all.h a.cpp b.cpp";
    ASSERT_EQ(Build(args), GeneratedFirst) << Last.Err;
    // The new date is still in 2020, long before the file was written, so a check for a header
    // newer than the file would miss this change.
    Touch("inc\\all.h", 2);
    EXPECT_EQ(Build(args), GeneratedFirst) << "touched header";
    EXPECT_EQ(Last.Err, "");
    EXPECT_EQ(Build(args), SourcesOnly);
    EXPECT_EQ(Build(args + " -DOTHER"), GeneratedFirst) << "another define";
    EXPECT_EQ(Last.Err, "");
}

TEST_P(PchRun, AnErrorInTheHeaderIsReportedAgainstItAndLeavesNoFile) {
    // The file has to exist first, or its absence at the end would not show that the failed
    // rebuild removed it.
    ASSERT_EQ(Build("-q -Iinc -pch=all.h a.cpp b.cpp"), GeneratedFirst) << Last.Err;
    // The old file goes before the rebuild; the broken header writes none.
    Project.Write("inc\\all.h", "#define ALL 1\n#error broken header\n");
    // Writing the header gave it the current time; this puts it back on the fixed scale, two
    // seconds after the date the first build saw.
    Touch("inc\\all.h", 2);
    Build("-q -Iinc -pch=all.h a.cpp b.cpp");
    EXPECT_EQ(Last.ExitCode, 1u);
    EXPECT_EQ(Lines(Last.Err).at(0), "Error E2401 inc\\all.h 2: broken header") << Last.Err;
    EXPECT_FALSE(Project.Exists("all.h.pch"));
}

// The damage does not cause a rebuild: the list holds just the two sources. It comes to light when
// a.cpp, the first to use the file, is compiled, and a.cpp still appears only once.
TEST_P(PchRun, ADamagedFileIsDroppedAndEverySourceStillCompiles) {
    ASSERT_EQ(Build("-q -Iinc -pch=all.h a.cpp b.cpp"), GeneratedFirst) << Last.Err;
    for (const char* damage : {"junk", ""}) {
        Project.Write("all.h.pch", damage);
        EXPECT_EQ(Build("-q -Iinc -pch=all.h a.cpp b.cpp"), SourcesOnly);
        EXPECT_EQ(Last.ExitCode, 0u) << Last.Err;
        // One warning, then the rest of the run goes without the file.
        EXPECT_EQ(Lines(Last.Err).size(), 1u) << Last.Err;
        EXPECT_EQ(Last.Err.rfind("Warning W8028 a.cpp ", 0), 0u) << Last.Err;
        EXPECT_EQ(OptionsOf("b.cpp").find("-Hu"), std::string::npos) << OptionsOf("b.cpp");
        // The public names show that each source's own code was compiled after the fallback, not
        // merely that an object exists.
        EXPECT_EQ(SummariseObject(Project.Read("a.obj")).Publics, Strings{"fa"});
        EXPECT_EQ(SummariseObject(Project.Read("b.obj")).Publics, Strings{"fb"});
    }
}

TEST_P(PchRun, AFileThatCannotBeWrittenLeavesTheRunWithoutIt) {
    // A folder in the file's place can be neither deleted nor written.
    CreateDirectoryA((Project / "all.h.pch").c_str(), nullptr);
    // The generated source is still compiled, since the failure shows only when its file is to be
    // written.
    EXPECT_EQ(Build("-q -Iinc -pch=all.h a.cpp b.cpp"), GeneratedFirst);
    EXPECT_EQ(Last.ExitCode, 0u) << Last.Err;
    EXPECT_EQ(Last.Err, "Warning W8028 inc\\all.h 2: Cannot create precompiled header file '" +
                            Project / "all.h.pch" + "'\r\n");
    EXPECT_EQ(OptionsOf("a.cpp").find("-Hu"), std::string::npos);
    EXPECT_TRUE(Project.Exists("a.obj"));
    EXPECT_TRUE(Project.Exists("b.obj"));
}

TEST_P(PchRun, ExcludedSourcesGetOnlyTheForcedIncludes) {
    Project.Write("inc\\f.h", "#define FORCED 1\n");
    // The reverse of the usual source: it fails if the header is in front of it and also if the
    // forced include is not.
    Project.Write("sub\\b.cpp", "#ifdef ALL\n#error header\n#endif\n#ifndef FORCED\n#error not "
                                "forced\n#endif\nint fb(void) { return 2; }\n");
    // By the file-name part, from any folder.
    Build("-q -Iinc -pch=all.h -FIf.h -pchXb.cpp a.cpp sub\\b.cpp");
    // The pattern b.cpp has matched sub\b.cpp, while a.cpp, not excluded, still needs ALL from the
    // header to compile.
    EXPECT_EQ(Last.ExitCode, 0u) << Last.Err;
    EXPECT_EQ(Last.Err, "");
    // The name is compared with its case.
    Build("-q -Iinc -pch=all.h -FIf.h -pchXB.cpp a.cpp sub\\b.cpp");
    EXPECT_EQ(Last.ExitCode, 1u);
    EXPECT_NE(Last.Err.find("Error E2401 sub\\b.cpp 2: header"), std::string::npos) << Last.Err;
}

// Processes started at once, each with its standard output and error in a
// file of its own; their exit codes once all have ended.
std::vector<DWORD> RunAtOnce(const Strings& CommandLines, const std::string& Folder) {
    std::vector<PROCESS_INFORMATION> started;
    std::vector<HANDLE> outputs;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    for (size_t i = 0; i < CommandLines.size(); ++i) {
        HANDLE output =
            CreateFileA((Folder + "\\out" + std::to_string(i) + ".txt").c_str(), GENERIC_WRITE,
                        FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        outputs.push_back(output);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nullptr;
        startup.hStdOutput = output;
        startup.hStdError = output;
        PROCESS_INFORMATION process{};
        std::string line = CommandLines[i];
        if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, Folder.c_str(),
                            &startup, &process))
            ADD_FAILURE() << "cannot start " << line;
        else
            started.push_back(process);
    }
    std::vector<DWORD> codes;
    for (PROCESS_INFORMATION& process : started) {
        WaitForSingleObject(process.hProcess, 120000);
        DWORD code = 259;
        GetExitCodeProcess(process.hProcess, &code);
        codes.push_back(code);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    for (HANDLE output : outputs)
        CloseHandle(output);
    return codes;
}

// Eight runs at once over one project, each with a source of its own, as a
// per-source rule under make -j8 starts them: one rebuilds the file while
// the others wait for it, and then all use it.
TEST_P(PchRun, RunsStartedAtOnceBuildTheFileOnceAndAllSucceed) {
    // Long enough that its compile outlasts the other starts.
    std::string big;
    for (int i = 0; i < 36000; ++i)
        big += "int big_" + std::to_string(i) + ";\n";
    Project.Write("inc\\big.h", big);
    Project.Write("inc\\all.h", "#define ALL 1\n#include \"big.h\"\n");
    Strings sources, lines;
    const std::string program = "\"" + DistDir(GetParam()) + "\\ferrulecc.exe\" ";
    for (int i = 0; i < 8; ++i) {
        const std::string source = "s" + std::to_string(i) + ".cpp";
        Project.Write(source, "#ifndef ALL\n#error no header\n#endif\nint f" + std::to_string(i) +
                                  "(void) { return ALL; }\n");
        sources.push_back(source);
        lines.push_back(program + "-q -Iinc -pch=all.h -report=r" + std::to_string(i) + ".json " +
                        source);
    }
    auto clean = [&] {
        for (const std::string& source : sources)
            DeleteFileA((Project / (source.substr(0, source.size() - 4) + ".obj")).c_str());
        DeleteFileA((Project / "all.h.pch").c_str());
        DeleteFileA((Project / "all.h.obj").c_str());
    };
    std::vector<std::string> objects;
    for (int round = 0; round < 3; ++round) {
        clean();
        const std::vector<DWORD> codes = RunAtOnce(lines, Project.Path());
        int64_t rebuilt = 0;
        for (size_t i = 0; i < codes.size(); ++i) {
            const std::string output = Project.Read("out" + std::to_string(i) + ".txt");
            EXPECT_EQ(codes[i], 0u) << "round " << round << ", " << sources[i] << ": " << output;
            // The summary alone: no warning that the file could not be made.
            EXPECT_EQ(output.find("Warning"), std::string::npos) << output;
            EXPECT_EQ(output.find("Fatal"), std::string::npos) << output;
            rebuilt += JsonNumber(Project.Read("r" + std::to_string(i) + ".json"), "pch_rebuilt");
        }
        EXPECT_EQ(rebuilt, 1) << "round " << round;
        objects.clear();
        for (const std::string& source : sources)
            objects.push_back(Project.Read(source.substr(0, source.size() - 4) + ".obj"));
    }
    // No name aside is left behind.
    EXPECT_EQ(NamesMatching(Project.Path(), "*.~*"), Strings{});

    clean();
    std::string all = "-q -Iinc -pch=all.h";
    for (const std::string& source : sources)
        all += " " + source;
    Build(all);
    ASSERT_EQ(Last.ExitCode, 0u) << Last.Err;
    for (size_t i = 0; i < sources.size(); ++i)
        EXPECT_EQ(Project.Read(sources[i].substr(0, sources[i].size() - 4) + ".obj"), objects[i])
            << sources[i];
}

// Both spellings leave the source without the header, and the report counts
// it as not using the file.
TEST_P(PchRun, BothFormsOfTheExclusionLeaveTheSourceWithoutTheHeader) {
    Project.Write("b.cpp", "#ifdef ALL\n#error header\n#endif\nint fb(void) { return 2; }\n");
    for (const char* exclusion : {"-pchX=b.cpp", "-pchXb.cpp"}) {
        Build(std::string("-q -Iinc -pch=all.h -report=r.json ") + exclusion + " a.cpp b.cpp");
        EXPECT_EQ(Last.ExitCode, 0u) << exclusion << ": " << Last.Err;
        EXPECT_EQ(Last.Err, "") << exclusion;
        EXPECT_EQ(JsonNumber(Project.Read("r.json"), "pch_sources"), 1) << exclusion;
    }
}

TEST_P(PchRun, ForcedIncludesAloneWrapOnlyTheSources) {
    // A header wrapped as well would include f.h a second time.
    Project.Write("f.h", "#ifdef FORCED\n#error twice\n#endif\n#define FORCED 1\n");
    Project.Write("h.h", "int fh(void);\n");
    // FORCED comes from f.h alone, so this fails to compile if the source itself is not wrapped.
    Project.Write("a.cpp", "#include \"h.h\"\nint fa(void) { return FORCED; }\n");
    Build("-q -FIf.h a.cpp");
    EXPECT_EQ(Last.ExitCode, 0u) << Last.Err;
    EXPECT_EQ(Last.Err, "");
    EXPECT_EQ(SummariseObject(Project.Read("a.obj")).Publics, Strings{"fa"});
}

// Without -pch, both sources get -H as given, even plain.cpp, which has no header stop. With -pch,
// the managed file takes its place.
TEST_P(PchRun, HWithoutPchGoesToEveryFileAndPchWithoutPchHIgnoresIt) {
    Project.Write("s.cpp",
                  "#include \"inc\\all.h\"\n#pragma hdrstop\nint fs(void) { return ALL; }\n");
    Project.Write("plain.cpp", "int fp(void) { return 1; }\n");
    Build("-q -H=x.csm s.cpp plain.cpp");
    EXPECT_EQ(Last.ExitCode, 0u) << Last.Err;
    EXPECT_EQ(OptionsOf("s.cpp").rfind("-H=\"x.csm\" ", 0), 0u) << OptionsOf("s.cpp");
    EXPECT_EQ(OptionsOf("plain.cpp").rfind("-H=\"x.csm\" ", 0), 0u) << OptionsOf("plain.cpp");
    EXPECT_TRUE(Project.Exists("x.csm")) << "written at the source's header stop";

    // Removed so that the check at the end can tell whether the second run wrote it again.
    Project.Remove("x.csm");
    Build("-q -Iinc -H=x.csm -pch=all.h a.cpp");
    EXPECT_EQ(Last.ExitCode, 0u) << Last.Err;
    EXPECT_EQ(OptionsOf("a.cpp").rfind(Prefix("all.h.pch"), 0), 0u) << OptionsOf("a.cpp");
    EXPECT_FALSE(Project.Exists("x.csm"));
}

TEST_P(PchRun, TheFileIsOpenedOncePerRunWhileItIsUsed) {
    Project.Write("c.cpp", "int fc(void) { return ALL; }\n");
    const std::string args = "-q -report=r.json -Iinc -pch=all.h a.cpp b.cpp c.cpp";
    struct Row {
        size_t Compiled;
        int64_t Rebuilt;
    } runs[] = {{4, 1}, {3, 0}};
    // The first run compiles three sources and the generated one and rebuilds the file; the second
    // compiles three and rebuilds nothing. The other figures are the same for both: 1 open + 2
    // reuses = 3 sources, so the generated source is not counted as a user.
    for (const Row& run : runs) {
        ASSERT_EQ(Build(args).size(), run.Compiled) << Last.Err;
        EXPECT_EQ(Last.Err, "");
        std::string json = Project.Read("r.json");
        EXPECT_EQ(JsonNumber(json, "pch_rebuilt"), run.Rebuilt) << json;
        EXPECT_EQ(JsonNumber(json, "pch_sources"), 3) << json;
        // The back end opens the file for each source; the system once.
        EXPECT_EQ(JsonNumber(json, "pch_file_opens"), 1) << json;
        EXPECT_EQ(JsonNumber(json, "pch_file_reuses"), 2) << json;
    }
}

INSTANTIATE_TEST_SUITE_P(BackEnds, PchRun, ::testing::Values('x', 'p'));

} // namespace
