// Where diagnostics point (file, line, include chain), #line numbering,
// __FILE__ and __LINE__, and the directives that report.
#include "PreprocessorFixture.h"

#include "Diagnostics.h"

#include <regex>
#include <set>

namespace stage::test {
namespace {

using ::testing::ElementsAre;

// Runs short sources through the fixture and compares the diagnostics the host collected with the
// expected ones, either as formatted lines or field by field. The test host serves its Files by
// name, so headers must be put there before the run. Numbering is checked twice over, through
// __LINE__ in the output and through the line a diagnostic carries. The Frame matcher compares the
// file and line of one include chain entry, which lets a chain be checked as a list. The last test
// needs no run and walks the table of diagnostic ids.
MATCHER_P2(Frame, File, Line, "") {
    return arg.File == File && arg.Line == Line;
}

TEST_F(PreprocessorTest, ErrorDirectiveReportsItsTextAndTheRunGoesOn) {
    EXPECT_EQ(Preprocess("a\n#error stop  here /* c */ now\nb"), "a\nb");
    EXPECT_TRUE(Succeeded);
    EXPECT_EQ(Pp->ErrorCount(), 1);
    ASSERT_EQ(Host.Diagnostics.size(), 1u);
    EXPECT_EQ(Host.Diagnostics[0].Kind, PpKind::Error);
    EXPECT_EQ(Host.DiagnosticLines(), "E2401 main.c(2): stop here now\n");
}

TEST_F(PreprocessorTest, WarningDirectiveIsAWarning) {
    // The apostrophe opens a literal that never closes, yet the message must come out as written,
    // with no blank put before it.
    Preprocess("#warning don't forget");
    ASSERT_EQ(Host.Diagnostics.size(), 1u);
    EXPECT_EQ(Host.Diagnostics[0].Kind, PpKind::Warning);
    EXPECT_EQ(Host.DiagnosticLines(), "W8101 main.c(1): don't forget\n");
    EXPECT_EQ(Pp->ErrorCount(), 0);
}

TEST_F(PreprocessorTest, PragmaMessageIsALocatedLine) {
    // Covers the call form, the bare string and the _Pragma operator. WHO is expanded first, then
    // the adjacent strings are joined and their escapes undone.
    Preprocess("#define WHO \"macro\"\n#pragma message(\"hello \" WHO)\n"
               "#pragma message \"plain \\\"q\\\"\"\n_Pragma(\"message(\\\"op\\\")\")");
    EXPECT_EQ(Host.DiagnosticLines(), " main.c(2): hello macro\n"
                                      " main.c(3): plain \"q\"\n"
                                      " main.c(4): op\n");
    for (const PpDiagnostic& d : Host.Diagnostics)
        EXPECT_EQ(d.Kind, PpKind::Located);
    EXPECT_EQ(Pp->ErrorCount(), 0);
}

TEST_F(PreprocessorTest, OtherPragmasAreIgnored) {
    EXPECT_EQ(Preprocess("#pragma pack(push, 1)\n#pragma warning(disable: 4996)\nx"), "x");
    EXPECT_EQ(Host.DiagnosticLines(), "");
}

TEST_F(PreprocessorTest, DiagnosticCarriesTheIncludeChainInnermostFirst) {
    Host.Files["a.h"] = "// a\n#include \"b.h\"\n";
    Host.Files["b.h"] = "#error deep\n";
    Preprocess("x\ny\n#include \"a.h\"\n");
    ASSERT_EQ(Host.Diagnostics.size(), 1u);
    const PpDiagnostic& d = Host.Diagnostics[0];
    EXPECT_EQ(d.File, "b.h");
    EXPECT_EQ(d.Line, 1);
    EXPECT_THAT(d.Chain, ElementsAre(Frame("a.h", 2), Frame("main.c", 3)));
}

TEST_F(PreprocessorTest, LineDirectiveNumbersTheLinesThatFollow) {
    EXPECT_EQ(Preprocess("__LINE__\n#line 10\n__LINE__\n\n__LINE__ __FILE__\n"
                         "#line 20 \"other.c\"\n__FILE__ __LINE__\n#error here"),
              "1\n10\n12 \"main.c\"\n\"other.c\" 20");
    EXPECT_EQ(Host.DiagnosticLines(), "E2401 other.c(21): here\n");
}

TEST_F(PreprocessorTest, LineDirectiveMayUseMacros) {
    EXPECT_EQ(Preprocess("#define N 50\n#define F \"f.c\"\n#line N F\n__LINE__ __FILE__"),
              "50 \"f.c\"");
}

TEST_F(PreprocessorTest, LineMarkerFormIsUnderstood) {
    EXPECT_EQ(Preprocess("# 7 \"m.c\" 1\n__LINE__ __FILE__"), "7 \"m.c\"");
}

TEST_F(PreprocessorTest, BadLineDirectivesAreErrors) {
    Preprocess("#line\n#line x\n#line 5 name\n#line 1.5");
    EXPECT_EQ(Host.DiagnosticLines(), "E2419 main.c(1): Invalid '#line' directive\n"
                                      "E2419 main.c(2): Invalid '#line' directive\n"
                                      "E2419 main.c(3): Invalid '#line' directive\n"
                                      "E2419 main.c(4): Invalid '#line' directive\n");
}

// The driver puts include lines and a "#line 1" naming the source in front of
// its text; the name is a Windows path whose backslashes are no escapes.
TEST_F(PreprocessorTest, InjectedLinesInFrontOfTheSourceKeepItsNumbering) {
    Host.Files["C:\\pch\\all.h"] = "#define ALL 1\n";
    Host.Files["C:\\src\\x.cpp"] = "#include \"C:\\pch\\all.h\"\r\n#pragma hdrstop\r\n"
                                   "#line 1 \"C:\\src\\x.cpp\"\r\n"
                                   "int a = ALL;\r\n__FILE__ __LINE__\r\n#error third\r\n";
    ASSERT_TRUE(RunOn("C:\\src\\x.cpp"));
    // __FILE__ is a string literal and so doubles the backslashes, while the diagnostic below
    // prints the plain name.
    EXPECT_EQ(Output, "int a = 1 ;\n\"C:\\\\src\\\\x.cpp\" 2\n");
    EXPECT_EQ(Host.DiagnosticLines(), "E2401 C:\\src\\x.cpp(3): third\n");
}

TEST_F(PreprocessorTest, ChainUsesTheNumberingOfTheIncluders) {
    Host.Files["w.h"] = "#warning w";
    Preprocess("#line 100 \"named.c\"\n#include \"w.h\"");
    ASSERT_EQ(Host.Diagnostics.size(), 1u);
    EXPECT_THAT(Host.Diagnostics[0].Chain, ElementsAre(Frame("named.c", 100)));
}

TEST_F(PreprocessorTest, LineInAnExpansionIsTheLineOfTheOutermostMacroName) {
    EXPECT_EQ(Preprocess("#define F(x) __LINE__ x\n#define G(x) F(x)\nG(\na\n) F(\n)\n"
                         "#if __LINE__ == 7\nseven\n#endif"),
              "3 a 5\nseven");
}

TEST_F(PreprocessorTest, DateAndTimeHaveTheirFormats) {
    const std::string out = Preprocess("__DATE__ __TIME__");
    // A day below 10 is padded with a blank, not a zero, hence the blank in the first class of the
    // day. Seconds may reach 60.
    EXPECT_TRUE(std::regex_match(out, std::regex("\"[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}\" "
                                                 "\"[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\"")))
        << out;
}

TEST(DiagnosticTable, IdentifiersAreUniqueAndMatchTheKind) {
    std::set<std::string> seen;
    // Ids are visited by number up to BadPragmaOperator, so one placed after it would go unchecked
    // until this bound is moved.
    for (int i = 0; i <= static_cast<int>(pp::DiagId::BadPragmaOperator); ++i) {
        const pp::DiagInfo& info = pp::Describe(static_cast<pp::DiagId>(i));
        const std::string code = info.Code;
        if (info.Kind == PpKind::Located) {
            EXPECT_EQ(code, "") << "a located line is plain text";
            continue;
        }
        // The numeric value of the kind picks the letter, so this string must keep the order of
        // the PpKind enumerators. Located lines have no letter and have left the loop body by now.
        static const char Letters[] = "HWEF";
        EXPECT_TRUE(std::regex_match(code, std::regex("[HWEF][0-9]{4}"))) << code;
        EXPECT_EQ(code[0], Letters[static_cast<int>(info.Kind)]) << code;
        EXPECT_TRUE(seen.insert(code).second) << code << " twice";
        // Numbers the driver gives a meaning of its own.
        EXPECT_NE(code, "W8028");
        EXPECT_NE(code, "E2075");
    }
}

} // namespace
} // namespace stage::test
