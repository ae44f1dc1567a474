/*
 * Runs ScanDefinitions over small C and C++ texts and checks both halves of its result: the
 * function definitions at file scope and the unpaired brackets. Two tables drive most of it, one
 * of texts that must scan without problems and one of texts with exactly one problem. Positions
 * are checked as file and line, including those set by line markers inside the text.
 */
#include "Scanner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace stage;

namespace {

std::vector<std::string> Names(const std::string& Text) {
    ScanResult result = ScanDefinitions(Text);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
    // stand in a function that returns one. The text is printed on failure, since the helper
    // itself does not know which case it serves.
    EXPECT_TRUE(result.Problems.empty()) << Text;
    std::vector<std::string> names;
    for (const auto& d : result.Definitions)
        names.push_back(d.Name);
    return names;
}

struct DefinitionCase {
    const char* Name;
    const char* Text;
    std::vector<std::string> Expected;
};

class Definitions : public testing::TestWithParam<DefinitionCase> {};

// Names are compared in source order, and an empty list means that the text looks like a
// definition but holds none.
TEST_P(Definitions, AreFoundAtFileScopeOnly) {
    EXPECT_EQ(Names(GetParam().Text), GetParam().Expected);
}

// Most texts hold a decoy next to the real name. In the constructor case m(1) and n{2} precede the
// body, yet the name is ns::a::B::B; in the callback case neither cb nor g(2) may replace f.
// Braces inside strings, character constants, raw strings and comments must not count, or ok would
// appear to lie inside an open block.
INSTANTIATE_TEST_SUITE_P(
    Scanner, Definitions,
    testing::Values(
        DefinitionCase{
            "Plain", "int add(int a, int b) { return a + b; }\nvoid f(void){}", {"add", "f"}},
        DefinitionCase{"Declarations", "int g(int);\nint x(5);\nint (*fp)(int) = 0;", {}},
        DefinitionCase{"Nested", "int f() { if (x) { g(); } while (y) {} return h(1); }", {"f"}},
        DefinitionCase{
            "ParametersWithParentheses", "void f(int (*cb)(int), int n = g(2)) {}", {"f"}},
        DefinitionCase{"ClassBodiesAreNotFileScope",
                       "struct S { int m() { return 1; } };\nint S::n() const { return 2; }",
                       {"S::n"}},
        DefinitionCase{"Qualified",
                       "Shape::~Shape() {}\nns::a::B::B(int) : m(1), n{2} {}",
                       {"Shape::~Shape", "ns::a::B::B"}},
        DefinitionCase{"NamespaceAndExternC",
                       "namespace a { namespace b { int f() {} } }\n"
                       "extern \"C\" { int g(void) { return 0; } }\nnamespace { void h() {} }",
                       {"f", "g", "h"}},
        DefinitionCase{"ExternCWithoutBlock", "extern \"C\" int g() { return 0; }", {"g"}},
        DefinitionCase{"Suffixes",
                       "int A::f() const noexcept { }\nvoid g() throw() {}\n"
                       "auto h() -> int { return 1; }",
                       {"A::f", "g", "h"}},
        DefinitionCase{"AttributesBeforeTheName",
                       "__declspec(dllexport) int __stdcall Api(int) { return 0; }",
                       {"Api"}},
        DefinitionCase{"Keywords", "static_assert(sizeof(int) == 4, \"\");", {}},
        DefinitionCase{"OperatorsAreSkipped", "bool operator==(A, A) { return true; }", {}},
        DefinitionCase{"LiteralsAndComments",
                       "const char* s = \"f() {\"; char c = '{';\n// g() {\n/* h() { */\n"
                       "const char* r = R\"x(k() { )x\";\nint ok() {}",
                       {"ok"}},
        DefinitionCase{"DirectiveLines", "#pragma once\n#line 7 \"a.h\"\nint f() {}", {"f"}},
        DefinitionCase{"InitialisersAreNotBodies", "int v[] = { 1, 2 };\nS s{3};", {}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// File stays empty while no line marker in the text has named one.
struct ProblemCase {
    const char* Name;
    const char* Text;
    ScanProblemKind Kind;
    const char* File;
    int Line;
};

class Problems : public testing::TestWithParam<ProblemCase> {};

TEST_P(Problems, AreLocatedAtTheUnpairedToken) {
    ScanResult result = ScanDefinitions(GetParam().Text);
    // The size check must be fatal, as the lines below index the first problem.
    ASSERT_EQ(result.Problems.size(), 1u);
    EXPECT_EQ(result.Problems[0].Kind, GetParam().Kind);
    EXPECT_EQ(result.Problems[0].Position.File, GetParam().File);
    EXPECT_EQ(result.Problems[0].Position.Line, GetParam().Line);
}

INSTANTIATE_TEST_SUITE_P(
    Scanner, Problems,
    testing::Values(
        ProblemCase{"UnclosedBody", "int f()\n{\n  if (x) {\n  }\n", ScanProblemKind::UnclosedBrace,
                    "", 2},
        ProblemCase{"UnclosedParenthesis", "int x = f(1,\n2;\n",
                    ScanProblemKind::UnclosedParenthesis, "", 1},
        ProblemCase{"StrayBrace", "int f() {}\n}\n", ScanProblemKind::StrayBrace, "", 2},
        ProblemCase{"StrayParenthesis", "int x = 1);", ScanProblemKind::StrayParenthesis, "", 1},
        ProblemCase{"AfterALineMarker", "# 1 \"src\\\\a.cpp\"\nint a;\n#line 40 \"inc\\b.h\"\n{\n",
                    ScanProblemKind::UnclosedBrace, "inc\\b.h", 40},
        ProblemCase{"CommentLinesCount", "/* one\n two */\n}\n", ScanProblemKind::StrayBrace, "",
                    3}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Scanner, DefinitionsCarryTheirLine) {
    ScanResult result = ScanDefinitions("\n\nint f()\n{}\n#line 10 \"x.h\"\nvoid g() {}");
    ASSERT_EQ(result.Definitions.size(), 2u);
    EXPECT_EQ(result.Definitions[0].Position.Line, 3);
    EXPECT_EQ(result.Definitions[1].Position.Line, 10);
    EXPECT_EQ(result.Definitions[1].Position.File, "x.h");
}

} // namespace
