// Macros with "#", "##" and variadic arguments, seen through the functions
// they define and the lines they print.
#include "StageFixture.h"

#include <gmock/gmock.h>

using namespace stage::test;
using ferrule::test::Lines;
using testing::ElementsAre;

namespace {

class Macros : public StageTest {};

// Each definition gets its name or parameters from a macro, so a wrong expansion changes the
// object's publics. DEFINE(none) leaves the variadic part empty and yields int none().
TEST_P(Macros, ShapeTheDefinitionsTheCompilerFinds) {
    Dir.Write("m.cpp", "#define CAT(a, b) a##b\n"
                       "#define STR(x) #x\n"
                       "#define DEFINE(name, ...) int name(__VA_ARGS__) { return 0; }\n"
                       "#define CALL(f, ...) f(__VA_ARGS__)\n"
                       "int CAT(make_, widget)(void) { return CALL(CAT(ma, in)); }\n"
                       "DEFINE(sum_all, int a, int b)\n"
                       "DEFINE(none)\n"
                       "#pragma message(STR(built with CAT(a, b)))\n");
    auto run = Stage.Bcc32("-q -c m.cpp");
    ASSERT_EQ(run.ExitCode, 0u) << run.Out << run.Err;
    EXPECT_THAT(Stage.Object("m.obj").Publics, ElementsAre("make_widget", "sum_all", "none"));
    // An operand of # is not expanded first, so CAT(a, b) is printed as written and does not
    // become ab.
    EXPECT_THAT(Lines(run.Out), ElementsAre("m.cpp:", "m.cpp 8: built with CAT(a, b)"));
}

TEST_P(Macros, ComeFromTheOptionsInEitherListForm) {
    // S passes its argument through S2 so that it is expanded before # applies: S(LEVEL) prints 3,
    // where S2(LEVEL) would print LEVEL.
    Dir.Write("o.c", "#define S2(x) #x\n#define S(x) S2(x)\n"
                     "#pragma message(S(__MT__) \" \" S(_M_IX86) \" \" S(LEVEL))\n"
                     "#ifdef GONE\n#error GONE is defined\n#endif\n");
    // The first form repeats -D, the second lists both macros in one, parted by a semicolon. In
    // both, -UGONE must remove GONE again or the #error fires.
    for (const char* options :
         {"-tWM -6 -DLEVEL=3 -DGONE -UGONE", "-tWM -6 -D\"LEVEL=3;GONE\" -UGONE"}) {
        auto run = Stage.Bcc32(std::string("-q -c ") + options + " o.c");
        EXPECT_EQ(run.ExitCode, 0u) << options << "\n" << run.Err;
        EXPECT_THAT(Lines(run.Out), ElementsAre("o.c:", "o.c 3: 1 600 3")) << options;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, Macros, testing::Values('x', 'p'), BackendName);

} // namespace
