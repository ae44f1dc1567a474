// How the text is split into tokens: line splices, comments, literals, line
// ends and the byte-order mark.
#include "PreprocessorFixture.h"

namespace stage::test {
namespace {

// Feeds small sources to the preprocessor and reads the token split off the output text. The
// output puts one blank between tokens and starts a new line only where the source has tokens, so
// a wrong split shows as a blank too many or too few. Each table row must also run without
// diagnostics; unterminated comments, which do report, have their own tests at the end.
struct LexCase {
    const char* Name;
    const char* Text;
    const char* Expected;
    bool CPlusPlus;
};

class Lexing : public PreprocessorTest, public ::testing::WithParamInterface<LexCase> {};

TEST_P(Lexing, GivesTheExpectedTokens) {
    // Must be set before the run: raw strings and digit separators are recognised only in C++.
    Options.CPlusPlus = GetParam().CPlusPlus;
    EXPECT_EQ(Preprocess(GetParam().Text), GetParam().Expected);
    EXPECT_EQ(Host.DiagnosticLines(), "");
}

// Splices go before tokens are formed, so "12\" followed by "34" is the one number 1234. In
// "0x1e+1" the sign after the e belongs to the number. Without raw strings, R is an identifier
// followed by a string, hence the blank in the C row. A quote without its end takes the rest of
// the word and is not reported.
const LexCase LexCases[] = {
    {"tokens one blank apart", "a+=b->c...d", "a += b -> c ... d", false},
    {"one output line per line with tokens", "a\n\n  b c\n\n\nd", "a\nb c\nd", false},
    {"block comment is a blank", "a/**/b /* x\ny */ c", "a b c", false},
    {"line comment", "a // b\nc", "a\nc", false},
    {"line comment continued by a splice", "a // b \\\nc\nd", "a\nd", false},
    {"comment markers inside literals", "\"/*\" x '//' y \"*/\"", "\"/*\" x '//' y \"*/\"", false},
    {"splice inside an identifier", "ab\\\ncd", "abcd", false},
    {"splice inside a number and an operator", "12\\\n34 +\\\n=", "1234 +=", false},
    {"splice with CR LF", "#define X 1 + \\\r\n 2\r\nX", "1 + 2", false},
    {"splice inside a string", "\"ab\\\ncd\"", "\"abcd\"", false},
    {"escaped quote in a string", "\"a\\\"b\" c", "\"a\\\"b\" c", false},
    {"literal prefixes", "L\"w\" u8\"s\" u\"c\" U\"d\" L'x' u'y' U'z'",
     "L\"w\" u8\"s\" u\"c\" U\"d\" L'x' u'y' U'z'", false},
    {"raw string in C++", "R\"x(a \"b\" // c)x\" d", "R\"x(a \"b\" // c)x\" d", true},
    {"raw string over lines hides directives", "#define X 1\nR\"(\n#undef X\n)\" X",
     "R\"(\n#undef X\n)\" 1", true},
    {"no raw strings in C", "R\"(a)\"", "R \"(a)\"", false},
    {"numbers with exponents", "1e+5 0x1p-3 .5e-2 0x1e+1 1.2.3", "1e+5 0x1p-3 .5e-2 0x1e+1 1.2.3",
     false},
    {"digit separators in C++", "1'000'000", "1'000'000", true},
    {"CR LF line ends", "#define A 1\r\n#if A\r\nyes\r\n#endif\r\nz\r\n", "yes\nz", false},
    {"byte-order mark before a directive", "\xEF\xBB\xBF#define B 2\nB", "2", false},
    {"digraphs", "%:define D 1\nD <: :> <% %>", "1 <: :> <% %>", false},
    {"hash inside a line is a token", "a # b", "a # b", false},
    {"directive after blanks and a comment", "  /* c */ # define E 5\nE", "5", false},
    {"quote without its end", "don't", "don 't", false},
};

INSTANTIATE_TEST_SUITE_P(Table, Lexing, ::testing::ValuesIn(LexCases), CaseName<LexCase>);

TEST_F(PreprocessorTest, UnterminatedCommentIsReportedWhereItBegins) {
    EXPECT_EQ(Preprocess("a\nb /* c\nd\n"), "a\nb");
    EXPECT_EQ(Host.DiagnosticLines(), "E2410 main.c(2): Unterminated comment\n");
}

TEST_F(PreprocessorTest, UnterminatedCommentInSkippedGroupIsReported) {
    // Comments are followed even in skipped text. This one hides the #endif, so the #if is
    // reported as well.
    Preprocess("#if 0\n/* open\n#endif\n");
    EXPECT_EQ(Host.DiagnosticLines(), "E2402 main.c(1): '#if' without '#endif'\n"
                                      "E2410 main.c(2): Unterminated comment\n");
}

} // namespace
} // namespace stage::test
