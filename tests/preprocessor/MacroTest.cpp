// Macro expansion: object- and function-like macros, # and ##, variable
// arguments, rescanning and the rule that a macro never expands inside itself.
#include "PreprocessorFixture.h"

namespace stage::test {
namespace {

// Expands macros in short sources and compares the resulting tokens, which the output separates by
// one blank. A first table holds sources that must expand without diagnostics, a second one
// sources whose diagnostics are compared. Single tests cover what a table row cannot set: options,
// the language, and text and warnings of the same source. Each row brings its own definitions, as
// it runs in a fixture of its own.
class MacroExpansion : public PreprocessorTest, public ::testing::WithParamInterface<TextCase> {};

// Arguments are fully expanded before they enter the body, except as operands of # and ##. With N
// defined as 3, S(N) gives "N", while X(N) first expands its argument and hands 3 on to S, giving
// "3". Rescanning then goes on into the tokens after the call, so a function-like name left at the
// end of an expansion can find its parenthesis there.
TEST_P(MacroExpansion, GivesTheExpectedTokens) {
    // A name met inside its own expansion is marked and stays as it is for good: foo, defined as
    // "foo + 1", gives "foo + 1" and stops. For the GNU comma, E(a) has no variable argument and
    // loses the comma, but E(a,) has an empty one and keeps it.
    EXPECT_EQ(Preprocess(GetParam().Text), GetParam().Expected);
    EXPECT_EQ(Host.DiagnosticLines(), "");
}

// The examples of the C standard (6.10.3.5) are among them.
const TextCase MacroCases[] = {
    {"object", "#define N 42\nN", "42"},
    {"function", "#define F(a, b) a + b\nF(1, 2)", "1 + 2"},
    {"name without parenthesis is no call", "#define F(a) [a]\nF + F(1)", "F + [ 1 ]"},
    {"parenthesis must follow the name directly", "#define F (x)\nF", "( x )"},
    {"call over several lines", "#define F(a, b) a b\nF(1,\n2)\nnext", "1 2\nnext"},
    {"parentheses protect commas", "#define F(a) [a]\nF((1, 2))", "[ ( 1 , 2 ) ]"},
    {"empty argument", "#define F(a) [a]\n#define E\nF() F( ) F(E)", "[ ] [ ] [ ]"},
    {"nested calls", "#define F(a) [a]\nF(F(1))", "[ [ 1 ] ]"},
    {"undef", "#define N 1\n#undef N\nN", "N"},
    {"argument expanded before substitution", "#define N 3\n#define F(a) a\nF(N)", "3"},
    {"operands of # and ## are not expanded",
     "#define N 3\n#define S(x) #x\n#define X(x) S(x)\nS(N) X(N)", "\"N\" \"3\""},
    {"stringize", "#define S(x) #x\nS(  a  +  \"b\\n\"  'c' )", "\"a + \\\"b\\\\n\\\" 'c'\""},
    {"stringize empty", "#define S(x) #x\nS()", "\"\""},
    {"paste", "#define C(a, b) a##b\nC(x, y) C(1, 2) C(<, <=) C(L, 'a')", "xy 12 <<= L'a'"},
    {"paste gives a macro name that expands", "#define C(a, b) a##b\n#define xy 7\nC(x, y)", "7"},
    {"paste in an object-like macro", "#define H # ## #\nH", "##"},
    {"placemarkers",
     "#define t(x,y,z) x ## y ## z\n"
     "t(1,2,3), t(,4,5), t(6,,7), t(8,9,), t(10,,), t(,11,), t(,,12), t(,,)",
     "123 , 45 , 67 , 89 , 10 , 11 , 12 ,"},
    {"variadic", "#define V(f, ...) f(__VA_ARGS__)\nV(g, 1, 2)", "g ( 1 , 2 )"},
    {"variadic stringized", "#define L(...) #__VA_ARGS__\nL(a, b ,c)", "\"a, b ,c\""},
    {"variadic left out", "#define V(a, ...) [a|__VA_ARGS__]\nV(1)", "[ 1 | ]"},
    {"GNU comma swallowed without variable arguments",
     "#define E(f, ...) p(f, ## __VA_ARGS__)\nE(a) E(a, 1, 2) E(a,)",
     "p ( a ) p ( a , 1 , 2 ) p ( a , )"},
    {"GNU named variable arguments", "#define E(f, args...) p(f , ## args)\nE(a) E(a, 1)",
     "p ( a ) p ( a , 1 )"},
    {"self reference", "#define foo foo + 1\nfoo", "foo + 1"},
    {"mutual reference", "#define AA BB\n#define BB AA\nAA BB", "AA BB"},
    {"painted name stays unexpanded as an argument", "#define a a b\n#define b(x) x\nb(a)", "a b"},
    {"rescan takes the following tokens", "#define F(x) [x]\n#define G F\nG(1)", "[ 1 ]"},
    {"function name at the end of an expansion", "#define F(x) [x]\n#define G(x) F(x) F\nG(1)(2)",
     "[ 1 ] [ 2 ]"},
    {"standard example of rescanning",
     "#define x 3\n#define f(a) f(x * (a))\n#undef x\n#define x 2\n#define g f\n#define z z[0]\n"
     "#define h g(~\n#define m(a) a(w)\n#define w 0,1\n#define t(a) a\n"
     "f(y+1) + f(f(z)) % t(t(g)(0) + t)(1);\ng(x+(3,4)-w) | h 5) & m\n(f)^m(m);",
     "f ( 2 * ( y + 1 ) ) + f ( 2 * ( f ( 2 * ( z [ 0 ] ) ) ) ) % f ( 2 * ( 0 ) ) + t ( 1 ) ;\n"
     "f ( 2 * ( 2 + ( 3 , 4 ) - 0 , 1 ) ) | f ( 2 * ( ~ 5 ) ) & f ( 2 * ( 0 , 1 ) ) ^ m ( 0 , 1 "
     ") ;"},
    {"standard example of # and ##",
     "#define str(s) # s\n#define xstr(s) str(s)\n#define INCFILE(n) vers ## n\n"
     "#define glue(a, b) a ## b\n#define xglue(a, b) glue(a, b)\n"
     "#define HIGHLOW \"hello\"\n#define LOW LOW \", world\"\n"
     "xstr(INCFILE(2).h) glue(HIGH, LOW) xglue(HIGH, LOW)",
     "\"vers2.h\" \"hello\" \"hello\" \", world\""},
    {"## between # operands",
     "#define hash_hash # ## #\n#define mkstr(a) # a\n#define in_between(a) mkstr(a)\n"
     "#define join(c, d) in_between(c hash_hash d)\njoin(x, y)",
     "\"x ## y\""},
    {"expansion deferred by an empty macro",
     "#define E\n#define D(id) id E\n#define F(x) [x]\nD(F)(3)", "F ( 3 )"},
    {"_Pragma is taken out", "a _Pragma(\"once\") b", "a b"},
    {"counter", "__COUNTER__ __COUNTER__ __COUNTER__", "0 1 2"},
    {"expansion keeps the line of its name", "#define N 1\nx\nN y", "x\n1 y"},
};

INSTANTIATE_TEST_SUITE_P(Table, MacroExpansion, ::testing::ValuesIn(MacroCases),
                         CaseName<TextCase>);

TEST_F(PreprocessorTest, DefinitionsFromOptionsComeAfterPredefinedOnesAndUndefinesLast) {
    // Each entry tests one step of the order. The entry for _WIN32 replaces the predefined 1 with
    // 7, and does so without the redefinition warning. TWO is defined here and taken away again by
    // Undefines, which also removes the predefined __STDC__. The name may carry a parameter list,
    // as SQ(x) does.
    Options.Defines = {{"ONE", "1"}, {"TWO", "2"}, {"SQ(x)", "((x)*(x))"}, {"_WIN32", "7"}};
    Options.Undefines = {"TWO", "__STDC__"};
    EXPECT_EQ(Preprocess("ONE TWO SQ(3) _WIN32 __STDC__"), "1 TWO ( ( 3 ) * ( 3 ) ) 7 __STDC__");
    EXPECT_EQ(Host.DiagnosticLines(), "");
}

TEST_F(PreprocessorTest, PredefinesTheTargetAndTheLanguage) {
    const char* text = "_WIN32 __WIN32__ _M_IX86 __i386__ __FLAT__ __STDC__ __cplusplus";
    // In C, __cplusplus is not defined and passes through as a plain name.
    EXPECT_EQ(Preprocess(text), "1 1 300 1 1 1 __cplusplus");
    // The second run must pick up the changed option, so the predefined macros have to be made
    // anew for each run.
    Options.CPlusPlus = true;
    EXPECT_EQ(Preprocess(text), "1 1 300 1 1 1 199711L");
}

// A source and the exact diagnostics it must give; an empty Expected means that the run has to
// stay silent.
struct DiagnosticCase {
    const char* Name;
    const char* Text;
    const char* Expected; // DiagnosticLines of the run
};

class MacroDiagnostics : public PreprocessorTest,
                         public ::testing::WithParamInterface<DiagnosticCase> {};

TEST_P(MacroDiagnostics, AreReported) {
    // The output is ignored here, so a row says nothing about how the run recovers.
    Preprocess(GetParam().Text);
    EXPECT_EQ(Host.DiagnosticLines(), GetParam().Expected);
}

const DiagnosticCase MacroDiagnosticCases[] = {
    {"same definition again", "#define F(a) ( a  + 1 )\n#define F(a) ( a + 1 )", ""},
    {"other body", "#define N 1\n#define N 2",
     "W8102 main.c(2): Macro 'N' redefined differently\n"},
    {"other spacing", "#define N (1)\n#define N ( 1 )",
     "W8102 main.c(2): Macro 'N' redefined differently\n"},
    {"other parameters", "#define F(a) a\n#define F(b) b",
     "W8102 main.c(2): Macro 'F' redefined differently\n"},
    {"too many arguments", "#define F(a) a\nF(1, 2)",
     "E2412 main.c(2): Wrong number of arguments in call of macro 'F'\n"},
    {"too few arguments", "#define F(a, b) a\nF(1)",
     "E2412 main.c(2): Wrong number of arguments in call of macro 'F'\n"},
    {"call not closed", "#define F(a) a\nx\nF(1,\n2",
     "E2411 main.c(3): Unterminated call of macro 'F'\n"},
    {"hash without parameter", "#define F(a) #b",
     "E2416 main.c(1): '#' not followed by a parameter in macro 'F'\n"},
    {"paste operator at the end", "#define F(a) a ##",
     "E2417 main.c(1): '##' at either end of macro 'F'\n"},
    {"bad parameter list", "#define F(a, a) a\n#define G(1) x",
     "E2415 main.c(1): Invalid parameter list of macro 'F'\n"
     "E2415 main.c(2): Invalid parameter list of macro 'G'\n"},
    {"no name", "#define\n#undef",
     "E2413 main.c(1): Macro name missing after '#define'\n"
     "E2413 main.c(2): Macro name missing after '#undef'\n"},
    {"defined is no name", "#define defined 1", "E2414 main.c(1): Invalid macro name 'defined'\n"},
    {"paste that gives no token", "#define C(a, b) a ## b\nC(., +)",
     "W8103 main.c(2): Pasting gives '.+', which is not a single token\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, MacroDiagnostics, ::testing::ValuesIn(MacroDiagnosticCases),
                         CaseName<DiagnosticCase>);

TEST_F(PreprocessorTest, FailedPasteKeepsBothTokens) {
    // A dot and a plus form no single token, so both are kept side by side. The table above checks
    // the warning for the same source.
    EXPECT_EQ(Preprocess("#define C(a, b) a ## b\nC(., +)"), ". +");
}

TEST_F(PreprocessorTest, PushAndPopMacroRestoreTheDefinition) {
    // The name is passed as a string and so is not expanded to 1. Between push and pop N is
    // undefined and comes out as itself; the pop brings back the saved body, not the undefined
    // state.
    EXPECT_EQ(Preprocess("#define N 1\n#pragma push_macro(\"N\")\n#undef N\nN\n"
                         "#pragma pop_macro(\"N\")\nN"),
              "N\n1");
}

} // namespace
} // namespace stage::test
