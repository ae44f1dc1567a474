// Macros with "#", "##" and variadic arguments, seen through the functions
// they define and the lines they print.
#include "StageFixture.h"

#include <gmock/gmock.h>

using namespace stage::test;
using ferrule::test::Lines;
using testing::ElementsAre;

namespace {

class Macros : public StageTest {};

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
    EXPECT_THAT(Lines(run.Out), ElementsAre("m.cpp:", "m.cpp 8: built with CAT(a, b)"));
}

INSTANTIATE_TEST_SUITE_P(Backends, Macros, testing::Values('x', 'p'), BackendName);

} // namespace
