// #include: where files are looked for, which files are read and how often.
#include "PreprocessorFixture.h"

namespace stage::test {
namespace {

using ::testing::ElementsAre;

// Checks the search for included files through the names the preprocessor asks the host for.
// Host.Files stands in for the disk, and Host.Reads records each request, misses too, so the list
// shows both the order of the search and where it stopped. The fixture sets three include folders
// before a test runs. A second group counts how often a guarded header is read, and FilesRead is
// compared with those requests, since it lists only files that were found and included.
class Includes : public PreprocessorTest {
protected:
    // The second folder ends in a backslash on purpose: the names tried must still be "inc2\x.h",
    // with one separator.
    Includes() { Options.IncludeDirs = {"inc1", "inc2\\", "C:\\inc3"}; }
};

TEST_F(Includes, QuotedNameIsLookedForBesideTheIncluderThenInTheFoldersInOrder) {
    Host.Files["src\\main.c"] = "#include \"x.h\"\n";
    Host.Files["C:\\inc3\\x.h"] = "third";
    ASSERT_TRUE(RunOn("src\\main.c"));
    EXPECT_EQ(Output, "third\n");
    // The folder of the includer, src, is tried first, then the three folders as listed. The file
    // exists only in the last one, so the list holds every step.
    EXPECT_THAT(Host.Reads,
                ElementsAre("src\\main.c", "src\\x.h", "inc1\\x.h", "inc2\\x.h", "C:\\inc3\\x.h"));
}

TEST_F(Includes, AngledNameIsLookedForInTheFoldersOnly) {
    Host.Files["src\\main.c"] = "#include <x.h>\n";
    Host.Files["src\\x.h"] = "beside";
    Host.Files["inc2\\x.h"] = "second";
    ASSERT_TRUE(RunOn("src\\main.c"));
    EXPECT_EQ(Output, "second\n");
    // The copy beside the includer is never asked for, and the search ends at the first hit, so
    // the third folder does not appear.
    EXPECT_THAT(Host.Reads, ElementsAre("src\\main.c", "inc1\\x.h", "inc2\\x.h"));
}

TEST_F(Includes, NestedQuotedNameIsLookedForBesideItsOwnIncluder) {
    Host.Files["main.c"] = "#include <sub/a.h>\n";
    // The name is appended as written, so its forward slash stays. The folder of this file is then
    // cut at that slash, and "b.h" is looked for as "inc1\sub\b.h".
    Host.Files["inc1\\sub/a.h"] = "#include \"b.h\"\n";
    Host.Files["inc1\\sub\\b.h"] = "b";
    ASSERT_TRUE(RunOn("main.c"));
    EXPECT_EQ(Output, "b\n");
    EXPECT_THAT(Host.Reads, ElementsAre("main.c", "inc1\\sub/a.h", "inc1\\sub\\b.h"));
}

TEST_F(Includes, AbsoluteNameIsTakenAsItIs) {
    EXPECT_EQ(Preprocess("#include \"D:\\abs\\x.h\"\n"), "");
    // One request only: after a miss the include folders are not tried with an absolute name.
    EXPECT_THAT(Host.Reads, ElementsAre("main.c", "D:\\abs\\x.h"));
    EXPECT_EQ(Host.DiagnosticLines(), "E2209 main.c(1): Unable to open include file "
                                      "'D:\\abs\\x.h'\n");
}

TEST_F(Includes, NameMayComeFromAMacro) {
    Host.Files["a.h"] = "quoted";
    Host.Files["inc1\\b.h"] = "angled";
    // The tokens of B have to be put back together as "b.h" without the blanks that ordinary
    // output puts between tokens. F(A) shows that a function-like call works too.
    EXPECT_EQ(Preprocess("#define A \"a.h\"\n#define B <b.h>\n#define F(x) x\n"
                         "#include A\n#include B\n#include F(A)"),
              "quoted\nangled\nquoted");
    EXPECT_EQ(Host.DiagnosticLines(), "");
}

TEST_F(Includes, IncludeNextGoesOnAfterTheFolderOfTheIncluder) {
    Host.Files["inc1\\limits.h"] = "first\n#include_next <limits.h>\n";
    Host.Files["C:\\inc3\\limits.h"] = "last";
    // The includer was found in inc1, so the search resumes at inc2. Starting again at inc1 would
    // find the same file and nest without end.
    EXPECT_EQ(Preprocess("#include <limits.h>"), "first\nlast");
    EXPECT_THAT(Host.Reads,
                ElementsAre("main.c", "inc1\\limits.h", "inc2\\limits.h", "C:\\inc3\\limits.h"));
}

TEST_F(Includes, MissingFileIsAnErrorAndTheRunGoesOn) {
    EXPECT_EQ(Preprocess("a\n#include \"nope.h\"\nb"), "a\nb");
    EXPECT_TRUE(Succeeded);
    EXPECT_EQ(Pp->ErrorCount(), 1);
    ASSERT_EQ(Host.Diagnostics.size(), 1u);
    const PpDiagnostic& d = Host.Diagnostics[0];
    EXPECT_EQ(d.Kind, PpKind::Error);
    EXPECT_EQ(d.Id, "E2209");
    EXPECT_EQ(d.Text, "Unable to open include file 'nope.h'");
    EXPECT_EQ(d.File, "main.c");
    EXPECT_EQ(d.Line, 2);
    // The chain is empty because the directive stands in the source itself, which nothing
    // includes.
    EXPECT_TRUE(d.Chain.empty());
}

TEST_F(Includes, BadNamesAreErrors) {
    // Three ways to have no usable name: nothing at all, an angle bracket that is not closed, and
    // a number.
    Preprocess("#include\n#include <x.h\n#include 12");
    EXPECT_EQ(Host.DiagnosticLines(), "E2418 main.c(1): Bad file name in '#include'\n"
                                      "E2418 main.c(2): Bad file name in '#include'\n"
                                      "E2418 main.c(3): Bad file name in '#include'\n");
}

TEST_F(Includes, NestingTooDeepIsFatalAndStops) {
    Host.Files["self.h"] = "#include \"self.h\"\n";
    EXPECT_EQ(Preprocess("#include \"self.h\"\nafter"), "");
    EXPECT_FALSE(Succeeded);
    ASSERT_EQ(Host.Diagnostics.size(), 1u);
    EXPECT_EQ(Host.Diagnostics[0].Kind, PpKind::Fatal);
    EXPECT_EQ(Host.Diagnostics[0].Id, "F1005");
    // The chain leaves out the file the message stands in. With its 199 includers, main.c among
    // them, that makes 200 files open at once when the run stops.
    EXPECT_EQ(Host.Diagnostics[0].Chain.size(), 199u);
}

TEST_F(Includes, FilesReadListsEachFileOnceInTheOrderOfFirstReading) {
    Host.Files["inc1\\a.h"] = "#include <b.h>\n";
    Host.Files["inc2\\b.h"] = "b";
    Host.Files["c.h"] = "c";
    Preprocess("#include <a.h>\n#include \"c.h\"\n#include <b.h>\n#include \"missing.h\"");
    EXPECT_EQ(Host.ReadsOf("inc2\\b.h"), 2) << "no guard: read again";
    // b.h comes before c.h because a.h pulled it in first. Its second reading adds no entry, and
    // the missing file is not listed.
    EXPECT_THAT(Pp->FilesRead(), ElementsAre("main.c", "inc1\\a.h", "inc2\\b.h", "c.h"));
}

// One header and the number of times the host must be asked for it. 1 means that the guard was
// recognised and the later inclusions skipped, 3 that the file was read each time.
struct GuardCase {
    const char* Name;
    const char* Header;
    int Reads; // of the header included three times
};

class IncludeGuards : public PreprocessorTest, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(IncludeGuards, DecideWhetherTheFileIsReadAgain) {
    Host.Files["g.h"] = GetParam().Header;
    // All three inclusions are in one run, as what is known about a guard is gained from the first
    // reading.
    Preprocess("#include \"g.h\"\n#include \"g.h\"\n#include \"g.h\"\n");
    EXPECT_EQ(Host.ReadsOf("g.h"), GetParam().Reads);
    EXPECT_THAT(Pp->FilesRead(), ElementsAre("main.c", "g.h"));
    EXPECT_EQ(Host.DiagnosticLines(), "");
}

// A guard counts when one #ifndef group, or its "#if !defined" form, spans all but the comments,
// has no #else of its own and leaves its macro defined. An #else of a nested #if does no harm. A
// token or directive outside the group must be seen again each time, so such a file is read three
// times.
const GuardCase GuardCases[] = {
    {"ifndef guard", "#ifndef G\n#define G\nint x;\n#endif\n", 1},
    {"not defined guard", "#if !defined(G)\n#define G\n#endif", 1},
    {"not defined guard without parentheses", "#if !defined G\n#define G\n#endif", 1},
    {"comments around the guard", "/* head */\n#ifndef G // g\n#define G\n#endif /* G */\n// end",
     1},
    {"pragma once", "#pragma once\nint x;\n", 1},
    {"token before the guard", "int y;\n#ifndef G\n#define G\n#endif\n", 3},
    {"token after the guard", "#ifndef G\n#define G\n#endif\nint y;\n", 3},
    {"directive after the guard", "#ifndef G\n#define G\n#endif\n#define H\n", 3},
    {"else in the guard", "#ifndef G\n#define G\n#else\n#endif\n", 3},
    {"guard never defined", "#ifndef G\nint x;\n#endif\n", 3},
    {"ifdef is no guard", "#ifdef G\n#else\n#define G\n#endif\n", 3},
    {"nested conditionals inside", "#ifndef G\n#define G\n#if 1\n#else\n#endif\n#endif\n", 1},
};

INSTANTIATE_TEST_SUITE_P(Table, IncludeGuards, ::testing::ValuesIn(GuardCases),
                         CaseName<GuardCase>);

TEST_F(Includes, GuardedFileIsReadAgainOnceItsGuardIsUndefined) {
    Host.Files["g.h"] = "#ifndef G\n#define G\ng\n#endif\n";
    // The guard macro is looked up at every #include. The second finds G defined and skips the
    // file; after the #undef the third reads it again, which gives two readings and two lines of
    // output.
    EXPECT_EQ(Preprocess("#include \"g.h\"\n#include \"g.h\"\n#undef G\n#include \"g.h\""), "g\ng");
    EXPECT_EQ(Host.ReadsOf("g.h"), 2);
}

TEST_F(Includes, GuardedFileFoundLaterInTheSearchIsStillLookedForEarlier) {
    // The misses of the search are what a driver's caches save.
    Host.Files["inc2\\g.h"] = "#ifndef G\n#define G\n#endif\n";
    Preprocess("#include <g.h>\n#include <g.h>\n");
    // The second #include asks for inc1 again and misses, then reaches inc2\g.h, known to be
    // guarded, and skips it without a request. So inc1 appears twice and inc2 once.
    EXPECT_THAT(Host.Reads, ElementsAre("main.c", "inc1\\g.h", "inc2\\g.h", "inc1\\g.h"));
}

TEST_F(Includes, HasIncludeProbesWithoutListingTheFile) {
    // An empty file still counts as present.
    Host.Files["inc1\\there.h"] = "";
    EXPECT_EQ(Preprocess("#if __has_include(<there.h>) && !__has_include(\"gone.h\")\nyes\n#endif"),
              "yes");
    EXPECT_THAT(Pp->FilesRead(), ElementsAre("main.c"));
}

TEST_F(Includes, SourceThatCannotBeReadIsFatal) {
    EXPECT_FALSE(RunOn("absent.c"));
    EXPECT_EQ(Host.DiagnosticLines(), "F1002 (0): Unable to open source file 'absent.c'\n");
    EXPECT_TRUE(Pp->FilesRead().empty());
}

} // namespace
} // namespace stage::test
