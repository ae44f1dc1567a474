// Conditional groups and the integer expressions of #if.
#include "PreprocessorFixture.h"

namespace stage::test {
namespace {

class Conditionals : public PreprocessorTest, public ::testing::WithParamInterface<TextCase> {};

// Besides the text that is kept, each case requires that nothing was reported, which matters where
// a skipped group holds broken code.
TEST_P(Conditionals, KeepTheGroupsThatHold) {
    EXPECT_EQ(Preprocess(GetParam().Text), GetParam().Expected);
    EXPECT_EQ(Host.DiagnosticLines(), "");
}

// Skipped groups are still read closely enough to find their end. Nested #if lines must be
// counted, or the inner #else would be taken for the outer one; an #endif inside a comment or a
// string does not count, while one after a comment or split by a line splice does. Once a group
// has been read, later #elif conditions are not evaluated: 1/0 and a lone parenthesis pass without
// an error. Macros are expanded before a condition is evaluated, even when they produce defined or
// __has_builtin.
const TextCase ConditionalCases[] = {
    {"if true", "#if 1\na\n#endif\nz", "a\nz"},
    {"if false with else", "#if 0\na\n#else\nb\n#endif", "b"},
    {"first true elif", "#if 0\na\n#elif 1\nb\n#elif 1\nc\n#else\nd\n#endif", "b"},
    {"else after no true elif", "#if 0\na\n#elif 0\nb\n#else\nc\n#endif", "c"},
    {"ifdef and ifndef",
     "#define D\n#ifdef D\na\n#endif\n#ifndef D\nb\n#endif\n#ifdef U\nc\n#endif\n#ifndef U\nd\n#"
     "endif",
     "a\nd"},
    {"nested groups inside a skipped one", "#if 0\n#if 1\na\n#else\nb\n#endif\n#else\nc\n#endif",
     "c"},
    {"nested groups inside a read one", "#if 1\n#if 0\na\n#elif 1\nb\n#endif\n#endif", "b"},
    {"skipped text is not checked",
     "#if 0\n#bogus\n#if ((( garbage\n'unterminated\n#error not me\n#endif\n#endif\nok", "ok"},
    {"elif after a read group is not evaluated", "#if 1\na\n#elif 1/0\nb\n#endif", "a"},
    {"elif after a true elif is not evaluated", "#if 0\n#elif 1\nb\n#elif (\nc\n#endif", "b"},
    {"directive inside a comment of a skipped group", "#if 0\n/*\n#endif\n*/\n#endif\nok", "ok"},
    {"directive after a comment that begins the line", "#if 0\n/* c */ #endif\nok", "ok"},
    {"quote in a skipped group", "#if 0\n\"#endif\" don't\n#endif\nok", "ok"},
    {"spliced directive in a skipped group", "#if 0\n#el\\\nse\na\n#endif", "a"},
    {"macros in conditions", "#define A 2\n#define B(x) (x * A)\n#if B(3) == 6\nyes\n#endif",
     "yes"},
    {"defined via a macro", "#define D\n#define IS defined(D)\n#if IS\nyes\n#endif", "yes"},
    {"has_builtin through a macro", "#define NO !__has_builtin(__debugbreak)\n#if NO\nyes\n#endif",
     "yes"},
};

INSTANTIATE_TEST_SUITE_P(Table, Conditionals, ::testing::ValuesIn(ConditionalCases),
                         CaseName<TextCase>);

struct ExpressionCase {
    const char* Name;
    const char* Expression;
    bool Holds;
};

// Each expression becomes the condition of an #if with an #else, so a wrong value shows up as the
// other word and not just as missing text.
class Expressions : public PreprocessorTest,
                    public ::testing::WithParamInterface<ExpressionCase> {};

TEST_P(Expressions, HoldOrNot) {
    // An empty file is enough for __has_include, which asks only whether the file can be found.
    Host.Files["here.h"] = "";
    // N is defined so that the cases can test defined with a known name; M is left undefined for
    // the opposite.
    const std::string text =
        std::string("#define N 5\n#if ") + GetParam().Expression + "\nyes\n#else\nno\n#endif";
    EXPECT_EQ(Preprocess(text), GetParam().Holds ? "yes" : "no");
    EXPECT_EQ(Host.DiagnosticLines(), "");
}

// Values follow 64-bit integer arithmetic. In -1 < 0u the left side turns into the largest
// unsigned value, so the comparison is false. A multi-character constant packs its bytes from the
// left: 'ab' is 97 * 256 + 98 = 24930. Plain '\377' is -1, while the wide form is 255. The nested
// conditional gives 0 when grouped to the right and would give 1 when grouped to the left.
// Operands that short-circuiting leaves out may divide by zero without a report.
const ExpressionCase ExpressionCases[] = {
    {"precedence", "1 + 2 * 3 == 7 && (1 + 2) * 3 == 9", true},
    {"division truncates", "10 / 3 == 3 && 10 % 3 == 1 && -7 / 2 == -3 && -7 % 2 == -1", true},
    {"shifts", "1 << 4 == 16 && 256 >> 4 == 16 && -1 >> 1 == -1", true},
    {"bit operators", "(2 ^ 3) == 1 && (6 & 3) == 2 && (4 | 1) == 5 && ~0 == -1", true},
    {"logical operators", "!0 && !!5 == 1 && (0 || 2) == 1", true},
    {"conditional", "(1 ? 2 : 3) == 2 && (0 ? 2 : 3) == 3", true},
    {"conditional groups to the right", "(1 ? 0 : 1 ? 1 : 1) == 0", true},
    {"comma", "(1, 0)", false},
    {"signed comparison", "-1 < 0", true},
    {"unsigned operand converts the other", "-1 < 0u", false},
    {"unsigned long suffix", "-1 > 0UL", true},
    {"all ones", "0xFFFFFFFFFFFFFFFF == -1 && 18446744073709551615u == -1", true},
    {"too large for signed is unsigned", "18446744073709551615 > 0", true},
    {"bases", "0x10 == 16 && 010 == 8 && 0b101 == 5", true},
    {"suffixes", "100LL == 100 && 5ul == 5 && 5LLU == 5 && 7i64 == 7", true},
    {"character constants", "'a' == 97 && '\\n' == 10 && '\\x41' == 65 && '\\101' == 65", true},
    {"plain char is signed", "'\\377' < 0", true},
    {"wide char is unsigned", "L'\\377' == 255 && u'x' == 120 && U'\\xFFFF' == 65535", true},
    {"multi-character constant", "'ab' == 24930", true},
    {"defined forms", "defined N && defined(N) && !defined M && !defined(M)", true},
    {"unknown identifiers are zero", "UNKNOWN == 0 && !UNKNOWN", true},
    {"short circuit keeps errors away", "(0 && 1 / 0) == 0 && (1 || 1 / 0) && (1 ? 1 : 1 / 0)",
     true},
    {"has_include", "__has_include(\"here.h\") && !__has_include(<nowhere.h>)", true},
    {"feature tests are zero",
     "__has_builtin(__builtin_expect) + __has_attribute(x) + "
     "__has_feature(y) + __has_cpp_attribute(z) == 0",
     true},
    {"feature tests are defined", "defined __has_builtin && defined(__has_include)", true},
};

INSTANTIATE_TEST_SUITE_P(Table, Expressions, ::testing::ValuesIn(ExpressionCases),
                         CaseName<ExpressionCase>);

TEST_F(PreprocessorTest, CPlusPlusKnowsTrueFalseAndAlternativeTokens) {
    // In C++ each operand holds, for example 6 bitand 3 is 2, and the final or joins a true left
    // side with 0.
    const char* text = "#if true && !false && (1 and 1) && not 0 && (6 bitand 3) == 2 && 1 or 0\n"
                       "yes\n#else\nno\n#endif";
    EXPECT_EQ(Preprocess(text), "no"); // C: true, false, and, not are identifiers: 0
    // In C, "1 and 1" is a number followed by an identifier, which is no valid expression.
    // Clearing what that run may have reported lets the last check judge the C++ run alone.
    Host.Diagnostics.clear();
    Options.CPlusPlus = true;
    EXPECT_EQ(Preprocess(text), "yes");
    EXPECT_EQ(Host.DiagnosticLines(), "");
}

struct ConditionalErrorCase {
    const char* Name;
    const char* Text;
    const char* Expected; // DiagnosticLines
};

class ConditionalErrors : public PreprocessorTest,
                          public ::testing::WithParamInterface<ConditionalErrorCase> {};

// The output is ignored here; the other tests cover which text is kept after an error.
TEST_P(ConditionalErrors, AreReported) {
    Preprocess(GetParam().Text);
    EXPECT_EQ(Host.DiagnosticLines(), GetParam().Expected);
    // Reported errors and the success of the run are separate: each case here has at least one
    // error and still runs to the end.
    EXPECT_TRUE(Succeeded) << "errors that are not fatal do not stop the run";
}

const ConditionalErrorCase ConditionalErrorCases[] = {
    {"missing operand", "#if 1 +\n#endif", "E2408 main.c(1): Invalid expression in '#if'\n"},
    {"unclosed parenthesis", "#if (1\n#endif", "E2408 main.c(1): Invalid expression in '#if'\n"},
    {"empty", "#if\n#endif", "E2408 main.c(1): Invalid expression in '#if'\n"},
    {"floating number", "#if 1.5\n#endif", "E2408 main.c(1): Invalid expression in '#if'\n"},
    {"string", "#if \"s\"\n#endif", "E2408 main.c(1): Invalid expression in '#if'\n"},
    {"defined without name", "#if defined\n#endif\n#if defined(1)\n#endif",
     "E2408 main.c(1): Invalid expression in '#if'\nE2408 main.c(3): Invalid expression in "
     "'#if'\n"},
    {"bad elif", "#if 0\n#elif 1 1\n#endif", "E2408 main.c(2): Invalid expression in '#elif'\n"},
    {"division by zero", "#if 1 / 0\n#endif\n#if 1 % (2 - 2)\n#endif",
     "E2409 main.c(1): Division by zero in '#if'\nE2409 main.c(3): Division by zero in '#if'\n"},
    {"ifdef without name", "#ifdef\n#endif",
     "E2413 main.c(1): Macro name missing after '#ifdef'\n"},
    {"unterminated if", "x\n#if 1\n#ifdef X\n#else",
     "E2402 main.c(2): '#if' without '#endif'\nE2402 main.c(3): '#ifdef' without '#endif'\n"},
    {"else after else", "#if 0\n#else\n#else\n#endif\n#if 1\n#else\n#else\n#endif",
     "E2403 main.c(3): '#else' after '#else'\nE2403 main.c(7): '#else' after '#else'\n"},
    {"elif after else", "#if 1\n#else\n#elif 1\n#endif",
     "E2404 main.c(3): '#elif' after '#else'\n"},
    {"else without if", "#else", "E2405 main.c(1): '#else' without '#if'\n"},
    {"elif without if", "#elif 1", "E2406 main.c(1): '#elif' without '#if'\n"},
    {"endif without if", "a\n#endif", "E2407 main.c(2): '#endif' without '#if'\n"},
    {"unknown directive", "#frobnicate x",
     "E2420 main.c(1): Unknown preprocessor directive "
     "'#frobnicate'\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, ConditionalErrors, ::testing::ValuesIn(ConditionalErrorCases),
                         CaseName<ConditionalErrorCase>);

TEST_F(PreprocessorTest, ConditionalsOfAnIncludedFileEndWithIt) {
    Host.Files["open.h"] = "#if 1\n";
    EXPECT_EQ(Preprocess("#include \"open.h\"\n#else\nx"), "x");
    EXPECT_EQ(Host.DiagnosticLines(), "E2402 open.h(1): '#if' without '#endif'\n"
                                      "E2405 main.c(2): '#else' without '#if'\n");
}

// A condition that cannot be evaluated counts as false, so the #else group is read. Exactly one of
// the two groups survives, which keeps one bad condition from setting off errors about missing or
// doubled code.
TEST_F(PreprocessorTest, GroupThatFailedToEvaluateIsSkipped) {
    EXPECT_EQ(Preprocess("#if 1 +\na\n#else\nb\n#endif"), "b");
}

} // namespace
} // namespace stage::test
