// The compiler's diagnostics as bcc32.exe prints them, from each dist folder.
#include "StageFixture.h"

#include <gmock/gmock.h>

using namespace stage::test;
using ferrule::test::Lines;
using namespace std::string_literals;

namespace {

// One run of the compiler: the files to lay out, the arguments, and everything it must print. Err
// and Out are compared whole, so an extra line fails the case just as a missing one does.
struct MessageCase {
    const char* Name;
    // Name and text of each file. The texts are std::string so that they can hold zero bytes.
    std::vector<std::pair<std::string, std::string>> Files;
    const char* Args;
    std::vector<std::string> Err; // every line on standard error
    std::vector<std::string> Out; // every line on standard output (no banner: -q)
    // Decides both the expected exit code, 0 or 1, and whether a.obj must exist.
    bool Compiles;
};

const MessageCase MessageCases[] = {
    {"UnknownOption",
     {{"a.c", "int x;\n"}},
     "-c -zzz a.c",
     {"E2075 Incorrect command line option: -zzz"},
     {},
     false},
    {"MissingSource",
     {},
     "-c nothere.c",
     {"F1002 Unable to open source file 'nothere.c'"},
     {},
     false},
    {"MissingInclude",
     {{"a.c", "int f(void) { return 0; }\n#include \"nothere.h\"\n"}},
     "-c a.c",
     {"Error E2209 a.c 2: Unable to open include file 'nothere.h'"},
     {"a.c:"},
     false},
    {"ErrorDirective",
     {{"a.c", "int f(void);\n#error Stop here\n"}},
     "-c a.c",
     {"Error E2401 a.c 2: Stop here"},
     {"a.c:"},
     false},
    {"WarningDirective",
     {{"a.c", "#warning Check this\nint f(void) { return 0; }\n"}},
     "-c a.c",
     {"Warning W8101 a.c 1: Check this"},
     {"a.c:"},
     true},
    {"MacroRedefinedDifferently",
     {{"a.c", "#define LIMIT 1\n#define LIMIT 1\n#define LIMIT 2\n"}},
     "-c a.c",
     {"Warning W8102 a.c 3: Macro 'LIMIT' redefined differently"},
     {"a.c:"},
     true},
    {"PragmaMessage",
     {{"a.c", "int f(void) { return 0; }\n#pragma message(\"hello there\")\n"}},
     "-c a.c",
     {},
     {"a.c:", "a.c 2: hello there"},
     true},
    {"LineDirective",
     {{"a.c", "\n#line 100\n\n#warning here\n"}},
     "-c a.c",
     {"Warning W8101 a.c 101: here"},
     {"a.c:"},
     true},
    {"LineDirectiveNamingAFile",
     {{"a.c", "#line 20 \"gen.y\"\n#warning there\n"}},
     "-c a.c",
     {"Warning W8101 gen.y 20: there"},
     {"a.c:"},
     true},
    {"ByteOrderMark",
     {{"a.c", "\xEF\xBB\xBF#warning first line\nint f(void) { return 0; }\n"}},
     "-c a.c",
     {"Warning W8101 a.c 1: first line"},
     {"a.c:"},
     true},
    {"HeaderInTheThirdIncludeFolder",
     {{"a.c", "#include <h.h>\n"}, {"i3\\h.h", "#warning from three\n"}, {"i1\\x.h", ""}},
     "-c -Ii1 -Ii2 -Ii3 a.c",
     {"Warning W8101 i3\\h.h 1: from three"},
     {"a.c:", "a.c 1: #include i3\\h.h"},
     true},
    {"JoinedIncludeFolders",
     {{"a.c", "#include <h.h>\n"}, {"i3\\h.h", "#warning joined\n"}},
     "-c -I\"i1;i2;i3\" a.c",
     {"Warning W8101 i3\\h.h 1: joined"},
     {"a.c:", "a.c 1: #include i3\\h.h"},
     true},
    {"QuotedFolderWithBlanks",
     {{"a.c", "#include <h.h>\n"}, {"my inc\\h.h", "#warning spaced\n"}},
     "-c -I\"my inc\" -D\"SPACED=1\" a.c",
     {"Warning W8101 my inc\\h.h 1: spaced"},
     {"a.c:", "a.c 1: #include my inc\\h.h"},
     true},
    {"DiagnosticInANestedHeader",
     {{"a.c", "int f(void);\n#include <outer.h>\n"},
      {"inc\\outer.h", "#include \"inner.h\"\n"},
      {"inc\\inner.h", "\n#warning deep\n"}},
     "-c -Iinc a.c",
     {"Warning W8101 inc\\inner.h 2: deep"},
     {"a.c:", "inc\\outer.h 1: #include inc\\inner.h", "a.c 2: #include inc\\outer.h"},
     true},
    {"IncludeGuard",
     {{"a.c", "#include \"g.h\"\n#include \"g.h\"\n"},
      {"g.h", "#ifndef G_H\n#define G_H\n#pragma message(\"guarded\")\n#endif\n"}},
     "-c a.c",
     {},
     {"a.c:", "g.h 3: guarded", "a.c 1: #include g.h"},
     true},
    {"PragmaOnce",
     {{"a.c", "#include \"o.h\"\n#include \"o.h\"\n"},
      {"o.h", "#pragma once\n#pragma message(\"once\")\n"}},
     "-c a.c",
     {},
     {"a.c:", "o.h 2: once", "a.c 1: #include o.h"},
     true},
    {"UnclosedBrace",
     {{"a.c", "int f(void)\n{\n    return 0;\n"}},
     "-c a.c",
     {"Error E2901 a.c 3: '{' has no matching '}' by the end of the file"},
     {"a.c:"},
     false},
    {"StrayParenthesis",
     {{"a.c", "int x = 1);\n"}},
     "-c a.c",
     {"Error E2904 a.c 1: ')' has no matching '('"},
     {"a.c:"},
     false},
    {"NulInTheSource",
     {{"a.c", "int f(void) { return 0; }\nint\0 x;\n"s}},
     "-c a.c",
     {"Error E2422 a.c 2: Illegal character (0x0) in the source"},
     {"a.c:"},
     false},
    // What a driver would hand on if it read a UTF-16 source raw: a zero byte
    // behind every character, the first of each line reported.
    {"RawUtf16Source",
     {{"a.c", "\xFF\xFEi\0n\0t\0 \0a\0;\0\n\0i\0;\0\n\0"s}},
     "-c a.c",
     {"Error E2422 a.c 1: Illegal character (0x0) in the source",
      "Error E2422 a.c 2: Illegal character (0x0) in the source",
      "Error E2422 a.c 3: Illegal character (0x0) in the source"},
     {"a.c:"},
     false},
    {"ControlCharacters",
     {{"a.c", "int a;\x01\x02\nint b; \x7F\nint c;\t\v\f\r\n\x1A"}},
     "-c a.c",
     {"Error E2422 a.c 1: Illegal character (0x1) in the source",
      "Error E2422 a.c 2: Illegal character (0x7F) in the source"},
     {"a.c:"},
     false},
    {"ControlCharactersInLiteralsCommentsAndSkippedLines",
     {{"a.c", "char s[] = \"\x01\\0\";\n/* \x02 */ // \x03\n#if 0\n\x04\n#endif\n"
              "int f(void) { return '\x05'; }\n"}},
     "-c a.c",
     {},
     {},
     true},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MessageCase. Without it a failure would show the raw bytes of the structure.
void PrintTo(const MessageCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// The parameter is a pair of back end and case, not the single letter the StageTest suites take,
// so this fixture makes its own StageRun.
class Bcc32Messages : public testing::TestWithParam<std::tuple<char, MessageCase>> {
protected:
    StageRun Stage{std::get<0>(GetParam())};
};

// Each stream is compared in order, but the order between the two streams is not checked, as they
// are captured apart.
TEST_P(Bcc32Messages, AppearInTheConsoleFormats) {
    const MessageCase& c = std::get<1>(GetParam());
    for (const auto& [name, text] : c.Files)
        Stage.Dir.Write(name, text);
    // The -q keeps the banner out of standard output, which would otherwise appear in the
    // comparison of Out.
    auto run = Stage.Bcc32(std::string("-q ") + c.Args);
    // If the program did not start, its output and exit code would mean nothing, so the test stops
    // here.
    ASSERT_TRUE(run.Started);
    EXPECT_EQ(Lines(run.Err), c.Err);
    EXPECT_EQ(Lines(run.Out), c.Out);
    EXPECT_EQ(run.ExitCode, c.Compiles ? 0u : 1u);
    // The cases that compile all use a.c as their source, so this one object name serves the whole
    // table. For the failing cases it checks that no object is left behind.
    EXPECT_EQ(Stage.Dir.Exists("a.obj"), c.Compiles);
}

// Every case runs against both back ends, so a new row in the table gives two tests.
INSTANTIATE_TEST_SUITE_P(Cases, Bcc32Messages,
                         testing::Combine(testing::Values('x', 'p'),
                                          testing::ValuesIn(MessageCases)),
                         [](const auto& Info) {
                             // Gives names such as x_UnknownOption. GoogleTest accepts only
                             // letters, digits and underscores here and wants each name once, so
                             // the Name of a new case must be unique and free of blanks and
                             // hyphens.
                             return std::string(1, std::get<0>(Info.param)) + "_" +
                                    std::get<1>(Info.param).Name;
                         });

// Kept apart from the table because it needs no expected output per case: one fixed source pair is
// tried with each back end.
class FatalError : public StageTest {};

// A fatal error must end the compile at once, where an ordinary error lets later ones be reported,
// as the three lines of the UTF-16 case show.
TEST_P(FatalError, StopsTheFile) {
    Dir.Write("a.c", "#include \"self.h\"\n#error never reached\n");
    // The header includes itself without a guard, so the nesting grows until the compiler's limit
    // stops it.
    Dir.Write("self.h", "#include \"self.h\"\n");
    auto run = Stage.Bcc32("-q -c a.c");
    // Exactly one line may appear. If the compiler returned to a.c after the fatal error, the
    // #error on its second line would add another. The code F1005 stands behind the position here,
    // unlike the codes of errors and warnings.
    EXPECT_EQ(Lines(run.Err),
              std::vector<std::string>{"Fatal self.h 1: F1005 Include files nested too deep"});
    EXPECT_EQ(run.ExitCode, 1u);
    EXPECT_FALSE(Dir.Exists("a.obj"));
}

INSTANTIATE_TEST_SUITE_P(Backends, FatalError, testing::Values('x', 'p'), BackendName);

} // namespace
