// Compiling through the stage's compiler library: the loop over the files,
// object names, list options, messages and the closing line.
#include <windows.h>

#include <regex>
#include <tuple>

#include "CompilerRunFixture.h"

using namespace ferrule::test;

namespace {

using Strings = std::vector<std::string>;

// The last line of the output.
std::string LastLine(const std::string& Text) {
    // Text without a line gives an empty string, so a check on the last line fails with a message
    // instead of calling back() on an empty vector, which is undefined.
    auto lines = Lines(Text);
    return lines.empty() ? "" : lines.back();
}

// The elapsed time varies from run to run, so only its shape is checked: digits, a point and two
// decimals, as in "1 lines in 1 file compiled in 0.05 seconds". regex_match has to cover the whole
// line, so "1 file" does not accept "1 files". Counts goes into the pattern as it is and must stay
// free of regex special characters.
bool IsSuccessSummary(const std::string& Line, const std::string& Counts) {
    return std::regex_match(Line, std::regex(Counts + " compiled in [0-9]+\\.[0-9]{2} seconds"));
}

} // namespace

// The parameter is the letter of the back end, 'x' or 'p', which each test hands to Run.
class CompileRun : public CompilerRun, public ::testing::WithParamInterface<char> {
protected:
    // Each source gets exactly one line feed, so the expected line total equals the number of
    // files. The variable takes the first letter of the name, "a.cpp" giving "int a_value;", so
    // names that share that letter define the same variable.
    void WriteSources(const Strings& Names) {
        for (const std::string& name : Names)
            Project.Write(name, "int " + name.substr(0, 1) + "_value;\n");
    }
};

TEST_P(CompileRun, OneFileEndsWithTheSingularSummary) {
    WriteSources({"a.cpp"});
    auto result = Run("-q a.cpp", GetParam());
    EXPECT_EQ(result.ExitCode, 0u) << result.Out << result.Err;
    EXPECT_TRUE(IsSuccessSummary(LastLine(result.Out), "1 lines in 1 file")) << result.Out;
    // With -q the summary is the whole output; without it a line starting with "Ferrule" comes
    // first, as the next test shows.
    EXPECT_EQ(Lines(result.Out).size(), 1u) << result.Out;
    EXPECT_EQ(result.Err, "");
    EXPECT_TRUE(Project.Exists("a.obj"));
}

TEST_P(CompileRun, SeveralFilesAreCompiledInOrder) {
    WriteSources({"a.cpp", "b.cpp", "c.cpp"});
    // The order is deliberately not alphabetical, so a sorted list of sources would fail the
    // comparison below.
    auto result = Run("c.cpp a.cpp b.cpp", GetParam());
    EXPECT_EQ(result.ExitCode, 0u) << result.Out << result.Err;
    EXPECT_EQ(CompiledSources(),
              (Strings{Project / "c.cpp", Project / "a.cpp", Project / "b.cpp"}));
    auto lines = Lines(result.Out);
    // ASSERT ends the test here on a wrong count, as the indexing below would read past the end of
    // the vector.
    ASSERT_EQ(lines.size(), 2u) << result.Out;
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
    EXPECT_EQ(lines[0].rfind("Ferrule", 0), 0u);
    EXPECT_TRUE(IsSuccessSummary(lines[1], "3 lines in 3 files")) << result.Out;
}

TEST_P(CompileRun, ErrorInTheSecondOfThreeFailsTheRunAndLosesThatObject) {
    WriteSources({"a.cpp", "c.cpp"});
    Project.Write("b.cpp", "#error broken\n");
    // The older object is what gives the check on b.obj its meaning: without it the file would
    // also be absent if the failed compile merely wrote nothing. Here it has to be removed.
    Project.Write("b.obj", "an older object");
    auto result = Run("-q a.cpp b.cpp c.cpp", GetParam());
    EXPECT_EQ(result.ExitCode, 1u);
    // An ordinary error does not end the loop: c.cpp is still compiled and its object written,
    // though the run as a whole returns 1.
    EXPECT_EQ(CompiledSources().size(), 3u);
    EXPECT_EQ(LastLine(result.Out), "1 errors, 0 warnings");
    EXPECT_FALSE(Project.Exists("b.obj"));
    EXPECT_TRUE(Project.Exists("a.obj"));
    EXPECT_TRUE(Project.Exists("c.obj"));
}

TEST_P(CompileRun, StopOnErrorLeavesTheRestUncompiled) {
    WriteSources({"a.cpp", "c.cpp"});
    Project.Write("b.cpp", "#error broken\n");
    // The same sources as in the test before, but with -jb the loop ends after b.cpp, so two calls
    // are traced instead of three.
    auto result = Run("-q -jb a.cpp b.cpp c.cpp", GetParam());
    EXPECT_EQ(result.ExitCode, 1u);
    EXPECT_EQ(CompiledSources(), (Strings{Project / "a.cpp", Project / "b.cpp"}));
    EXPECT_EQ(LastLine(result.Out), "1 errors, 0 warnings");
    EXPECT_FALSE(Project.Exists("c.obj"));
}

TEST_P(CompileRun, FatalErrorStopsTheLoop) {
    WriteSources({"a.cpp", "c.cpp"});
    // missing.cpp is never written. Unlike #error, the failure to open it ends the loop even
    // without -jb.
    auto result = Run("-q a.cpp missing.cpp c.cpp", GetParam());
    EXPECT_EQ(result.ExitCode, 1u);
    // The missing file is traced under the name given on the command line, while a source that
    // exists is traced with its full path.
    EXPECT_EQ(CompiledSources(), (Strings{Project / "a.cpp", "missing.cpp"}));
    // The fatal error is counted among the errors.
    EXPECT_EQ(LastLine(result.Out), "1 errors, 0 warnings");
    // Reported without a file name: the text alone.
    EXPECT_EQ(result.Err, "F1002 Unable to open source file 'missing.cpp'\r\n");
    EXPECT_FALSE(Project.Exists("c.obj"));
}

TEST_P(CompileRun, WarningsDoNotFailTheRun) {
    Project.Write("w.cpp", "#warning careful\nint w;\n");
    auto result = Run("-q w.cpp", GetParam());
    EXPECT_EQ(result.ExitCode, 0u);
    EXPECT_EQ(result.Err, "Warning W8101 w.cpp 1: careful\r\n");
    EXPECT_TRUE(IsSuccessSummary(LastLine(result.Out), "2 lines in 1 file")) << result.Out;
}

TEST_P(CompileRun, DuplicatesAreCompiledOnce) {
    WriteSources({"a.cpp", "b.cpp"});
    // A.CPP differs from the first name only in case and .\a.cpp only in its folder prefix, so all
    // three mean one file. It keeps the place of its first mention, and the summary counts two
    // files.
    auto result = Run("-q a.cpp A.CPP b.cpp .\\a.cpp", GetParam());
    EXPECT_EQ(result.ExitCode, 0u) << result.Err;
    EXPECT_EQ(CompiledSources(), (Strings{Project / "a.cpp", Project / "b.cpp"}));
    EXPECT_TRUE(IsSuccessSummary(LastLine(result.Out), "2 lines in 2 files")) << result.Out;
}

TEST_P(CompileRun, CcSourcesAreCompiledAsCpp) {
    Project.Write("x.cc", "int x;\n");
    auto result = Run("-q x.cc", GetParam());
    EXPECT_EQ(result.ExitCode, 0u) << result.Err;
    auto calls = Traced("CppCompile");
    ASSERT_EQ(calls.size(), 1u);
    // The blanks on both sides keep a longer option that merely begins with -P from matching.
    EXPECT_NE(calls[0].find(" -P "), std::string::npos) << calls[0];
}

TEST_P(CompileRun, IncludeFolderWithABlankInBothQuotings) {
    Project.Write("Program Files\\inc\\h.h", "#define FROM_H 1\n");
    Project.Write("a.cpp", "#include \"h.h\"\n#if !FROM_H\n#error not included\n#endif\n");
    std::string folder = Project / "Program Files\\inc";
    // The quotes stand either around the folder alone, after -I, or around the whole argument.
    // Both must reach the compiler as one folder despite the blank.
    for (const std::string& option : {"-I\"" + folder + "\"", "\"-I" + folder + "\""}) {
        auto result = Run("-q " + option + " a.cpp", GetParam());
        EXPECT_EQ(result.ExitCode, 0u) << option << "\n" << result.Err;
    }
}

TEST_P(CompileRun, IncludeListTakesTheBackEndsForm) {
    Project.Write("inc1\\one.h", "#define ONE 1\n");
    Project.Write("inc2\\two.h", "#define TWO 2\n");
    Project.Write("a.cpp", "#include \"one.h\"\n#include \"two.h\"\nint a = ONE + TWO;\n");
    // Each header lies in a folder of its own, so the compile succeeds only if both parts of the
    // list are searched.
    auto result = Run("-q -Iinc1;inc2 a.cpp", GetParam());
    EXPECT_EQ(result.ExitCode, 0u) << result.Err;
    auto calls = Traced("CppCompile");
    ASSERT_EQ(calls.size(), 1u);
    // Back end 'x' gets a separate -I for each folder, 'p' the whole list in a single -I.
    const char* expected = GetParam() == 'x' ? " -I\"inc1\" -I\"inc2\"" : " -I\"inc1;inc2\"";
    EXPECT_NE(calls[0].find(expected), std::string::npos) << calls[0];
}

TEST_P(CompileRun, ProgressLinesFollowEachOtherWhenRedirected) {
    std::string text;
    for (int i = 0; i < 30000; ++i)
        text += "int v" + std::to_string(i) + ";\n";
    Project.Write("big.cpp", text);
    auto result = Run("-q -verbose big.cpp", GetParam());
    EXPECT_EQ(result.ExitCode, 0u) << result.Err;
    auto lines = Lines(result.Out);
    // At least one progress line and the summary; how many progress lines appear is left open.
    ASSERT_GE(lines.size(), 2u) << result.Out;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("big\\.cpp\\([0-9]+\\)"))) << lines[0];
    // Two carriage returns in a row would appear, for example, if "\r\n" went through a text mode
    // stream, which turns it into "\r\r\n".
    EXPECT_EQ(result.Out.find("\r\r"), std::string::npos);
    EXPECT_TRUE(IsSuccessSummary(lines.back(), "30000 lines in 1 file")) << result.Out;
}

TEST_P(CompileRun, MessagesAndContextLinesGoToTheirStreamsWithRelativeNames) {
    Project.Write("sub\\e.cpp", "#include \"inc/bad.h\"\nint e;\n");
    Project.Write("sub\\inc\\bad.h", "\n#error bad thing\n");
    Project.Write("b.cpp", "#warning w\nint b;\n");
    // The slash in sub/e.cpp and the one in the #include both come out as backslashes in the
    // messages.
    auto result = Run("-q sub/e.cpp b.cpp", GetParam());
    EXPECT_EQ(result.ExitCode, 1u);
    auto out = Lines(result.Out);
    // A heading for each source, one context line for the header that failed, and the closing
    // counts. The error and the warning themselves go to the other stream.
    ASSERT_EQ(out.size(), 4u) << result.Out;
    EXPECT_EQ(out[0], "sub\\e.cpp:");
    EXPECT_EQ(out[1].rfind("sub\\e.cpp 1: #include ", 0), 0u) << out[1];
    EXPECT_EQ(out[2], "b.cpp:");
    EXPECT_EQ(out[3], "1 errors, 1 warnings");
    EXPECT_EQ(result.Err,
              "Error E2401 sub\\inc\\bad.h 2: bad thing\r\nWarning W8101 b.cpp 1: w\r\n");
}

TEST_P(CompileRun, SummaryCountsEveryLineReadWithOrWithoutProgressAndInWorkers) {
    // The line feeds read: 2 + 1 for each source with the header, and 1 for
    // c.cpp, whose last line has none.
    Project.Write("inc\\h.h", "#define H_VALUE 1\n");
    Project.Write("a.cpp", "#include \"h.h\"\nint a = H_VALUE;\n");
    Project.Write("b.cpp", "#include \"h.h\"\nint b = H_VALUE;\n");
    Project.Write("c.cpp", "int c;\nint c2;");
    // The expected total is 3 + 3 + 1 = 7: the header counts once for each source that reads it.
    // Neither -verbose nor the use of workers may change the sum.
    const std::pair<const char*, EnvironmentOverrides> runs[] = {
        {"-q", {}},
        {"-q -verbose", {}},
        {"-q -parallel=2", {{"FERRULECC_WORKERS_ONLY", "1"}}},
        {"-q -verbose -parallel=2", {{"FERRULECC_WORKERS_ONLY", "1"}}},
    };
    for (const auto& run : runs) {
        auto result =
            Run(std::string(run.first) + " -Iinc a.cpp b.cpp c.cpp", GetParam(), run.second);
        EXPECT_EQ(result.ExitCode, 0u) << result.Err;
        EXPECT_TRUE(IsSuccessSummary(LastLine(result.Out), "7 lines in 3 files"))
            << run.first << "\n"
            << result.Out;
    }
}

TEST_P(CompileRun, MsvcMessagesNameFileAndLineAsEditorsReadThem) {
    Project.Write("sub\\e.cpp", "#include \"inc/bad.h\"\nint e;\n");
    Project.Write("sub\\inc\\bad.h", "\n#error bad thing\n");
    Project.Write("b.cpp", "#warning w\nint b;\n");
    // Includes itself until the compiler gives up: a fatal error.
    Project.Write("deep.cpp", "#include \"deep.h\"\n");
    // Without an include guard each reading of the header includes it again, so only the
    // compiler's nesting limit ends it.
    Project.Write("deep.h", "#include \"deep.h\"\n");
    // The first element spells out the pair type because the list's element type is deduced from
    // it; the later braces are converted to that type. Option and variable must give the same
    // messages.
    for (const std::pair<const char*, EnvironmentOverrides>& run :
         {std::pair<const char*, EnvironmentOverrides>{"-messages=msvc -parallel=1", {}},
          {"-parallel=1", {{"FERRULECC_MESSAGES", "msvc"}}},
          // Workers' messages are shown by the run's own process.
          {"-messages=msvc -parallel=2", {{"FERRULECC_WORKERS_ONLY", "1"}}}}) {
        auto result = Run(std::string("-q ") + run.first + " sub/e.cpp b.cpp deep.cpp", GetParam(),
                          run.second);
        EXPECT_EQ(result.ExitCode, 1u);
        // Names the options of the current run in each failure reported from here to the end of
        // the iteration.
        SCOPED_TRACE(run.first);
        auto err = Lines(result.Err);
        ASSERT_EQ(err.size(), 3u) << result.Err;
        EXPECT_EQ(err[0], "sub\\inc\\bad.h(2): error E2401: bad thing");
        EXPECT_EQ(err[1], "b.cpp(1): warning W8101: w");
        EXPECT_EQ(err[2], "deep.h(1): fatal error F1005: Include files nested too deep");
        auto out = Lines(result.Out);
        // Three headings, a context line for e.cpp, at least one for deep.cpp and the counts make
        // six. The chain of includes in deep.h may add more, so the exact number is not fixed.
        ASSERT_GE(out.size(), 6u) << result.Out;
        EXPECT_EQ(out[0], "sub\\e.cpp:");
        // The context lines are notes: where the header was included.
        EXPECT_EQ(out[1].rfind("sub\\e.cpp(1): note: #include ", 0), 0u) << out[1];
        EXPECT_EQ(out[2], "b.cpp:");
        EXPECT_EQ(out[3], "deep.cpp:");
        // The first context line already names deep.h and not deep.cpp, so the chain does not
        // start from the outermost include.
        EXPECT_EQ(out[4].rfind("deep.h(1): note: #include ", 0), 0u) << out[4];
        // The fatal error in deep.cpp and the error in bad.h make two.
        EXPECT_EQ(out.back(), "2 errors, 1 warnings");
    }
}

TEST_P(CompileRun, OtherMessageStylesAreRefused) {
    Project.Write("a.cpp", "#warning w\nint a;\n");
    auto result = Run("-q -messages=gnu a.cpp", GetParam());
    EXPECT_EQ(result.ExitCode, 1u);
    EXPECT_EQ(result.Err, "Fatal F0000: Invalid value of option -messages=: \"gnu\"\r\n");
    // A bad value in the option ends the run before a.cpp is compiled, so there is no object.
    EXPECT_FALSE(Project.Exists("a.obj"));
    // In the variable: a warning, and the default form.
    result = Run("-q a.cpp", GetParam(), {{"FERRULECC_MESSAGES", "gnu"}});
    // The same value in the variable does not stop the run: a.cpp is compiled and its own warning
    // follows in the default form.
    EXPECT_EQ(result.ExitCode, 0u);
    EXPECT_EQ(result.Err, "Warning W0000: Invalid value of FERRULECC_MESSAGES: \"gnu\"; messages "
                          "in the default form\r\nWarning W8101 a.cpp 1: w\r\n");
}

TEST_P(CompileRun, CompilerTextsReachTheConsoleInTheOemCodePage) {
    // An ANSI é in the source; the name keeps its ANSI byte, the text shows
    // the OEM one (0x82 in code page 437) whatever the back end's encoding.
    Project.Write("caf\xE9.cpp", "#error caf\xE9\n");
    // The dot ends the hex escape; a hex digit right after \xE9 would be taken as part of it.
    auto result = Run("-q caf\xE9.cpp", GetParam());
    EXPECT_EQ(result.ExitCode, 1u);
    // The exact bytes hold where the ANSI code page has é at 0xE9 and the OEM code page has it at
    // 0x82.
    EXPECT_EQ(result.Err, "Error E2401 caf\xE9.cpp 1: caf\x82\r\n");
}

// Every CompileRun test runs once for each back end, and the letter becomes the suffix of the
// test's name.
INSTANTIATE_TEST_SUITE_P(BackEnds, CompileRun, ::testing::Values('x', 'p'),
                         [](const auto& Info) { return std::string(1, Info.param); });

// Where -o and -n put the objects: the folder the run needs, its options, the
// objects it must write and those it must not.
struct PlacementCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must differ between cases.
    const char* Name;
    Strings Sources;
    // Created in the project before the run.
    const char* Folder;
    // Must name the sources itself; Sources only says which files are written to disk.
    const char* Arguments;
    Strings Written;
    // May also name a folder that must not appear, such as "out" in the last case.
    Strings NotWritten;
};

class ObjectPlacement : public CompilerRun,
                        public ::testing::WithParamInterface<std::tuple<char, PlacementCase>> {};

TEST_P(ObjectPlacement, PutsTheObjectsWhereTheOptionsSay) {
    const char backend = std::get<0>(GetParam());
    const PlacementCase& c = std::get<1>(GetParam());
    for (const std::string& name : c.Sources)
        Project.Write(name, "int " + name.substr(0, 1) + "_value;\n");
    // CreateDirectoryA makes one level only, so Folder has to be a single name or have a parent
    // that exists.
    CreateDirectoryA((Project / c.Folder).c_str(), nullptr);
    auto result = Run(std::string("-q ") + c.Arguments, backend);
    EXPECT_EQ(result.ExitCode, 0u) << result.Err;
    for (const std::string& name : c.Written)
        EXPECT_TRUE(Project.Exists(name)) << name;
    for (const std::string& name : c.NotWritten)
        EXPECT_FALSE(Project.Exists(name)) << name;
}

// Two back ends times three cases give six tests. The same -oout\x.obj names the object for one
// source, but for several only its folder counts, so a.cpp goes to out\a.obj. With -nobj as well,
// the objects go to obj, and out is not even created.
INSTANTIATE_TEST_SUITE_P(
    BackEnds, ObjectPlacement,
    ::testing::Combine(::testing::Values('x', 'p'),
                       ::testing::Values(PlacementCase{"OutputNamesTheObjectOfOneSource",
                                                       {"a.cpp"},
                                                       "out",
                                                       "-oout\\x.obj a.cpp",
                                                       {"out\\x.obj"},
                                                       {"a.obj", "out\\a.obj"}},
                                         PlacementCase{"OutputNamesTheObjectFolderOfSeveral",
                                                       {"a.cpp", "b.cpp"},
                                                       "out",
                                                       "-oout\\x.obj a.cpp b.cpp",
                                                       {"out\\a.obj", "out\\b.obj"},
                                                       {"out\\x.obj", "a.obj", "b.obj"}},
                                         PlacementCase{"ObjectFolderWinsOverOutput",
                                                       {"a.cpp", "b.cpp"},
                                                       "obj",
                                                       "-oout\\x.obj -nobj a.cpp b.cpp",
                                                       {"obj\\a.obj", "obj\\b.obj"},
                                                       {"out", "a.obj", "b.obj"}})),
    [](const auto& Info) {
        // Gives names such as x_ObjectFolderWinsOverOutput; the back end's letter keeps the two
        // runs of a case apart.
        return std::string(1, std::get<0>(Info.param)) + "_" + std::get<1>(Info.param).Name;
    });
