// bcc32.exe compiling whole projects from each dist folder.
#include "StageFixture.h"

#include <gmock/gmock.h>

using namespace stage::test;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::SizeIs;

namespace {

// 2020-01-01 10:00:00 and 2021-06-15 08:30:20 as local DOS dates (TZ=UTC).
constexpr int32_t SourceDate = 0x50215000;
// In a DOS date the high word holds year minus 1980, month and day, and the low word holds hour,
// minute and seconds halved. Here 0x52CF gives 41, 6, 15 and 0x43CA gives 8, 30, 10, so the
// seconds come back as 20. A time set in a test needs an even second to survive this.
constexpr int32_t HeaderDate = 0x52CF43CA;

// Writes a small project whose sources share headers in different orders, so that each object's
// dependency list can be checked against the order of its own includes.
class Bcc32Project : public StageTest {
protected:
    void SetUp() override {
        Dir.Write("common.h", "#ifndef COMMON_H\n#define COMMON_H\nint Twice(int x);\n#endif\n");
        Dir.Write("inc\\shared.h",
                  "#ifndef SHARED_H\n#define SHARED_H\n#define LIMIT 10\n#endif\n");
        // util.h includes shared.h by its bare name although both lie in inc, so the dependency
        // lists show a nested header under its parent's folder, as inc\shared.h.
        Dir.Write("inc\\util.h", "#ifndef UTIL_H\n#define UTIL_H\n#include \"shared.h\"\n"
                                 "struct Counter {\n    int Next() { return ++value % LIMIT; }\n"
                                 "    int Reset();\n    int value;\n};\n#endif\n");
        Dir.Write("a.cpp", "#include \"common.h\"\n#include <util.h>\n"
                           "int Twice(int x) { return 2 * x; }\n"
                           "int main() { Counter c{0}; return Twice(c.Next()); }\n");
        // The two includes stand in the opposite order to a.cpp. A dependency list that leaked
        // from one source to the next, or was sorted, would fail for one of them.
        Dir.Write("b.cpp", "#include <util.h>\n#include \"common.h\"\n"
                           "namespace tools { int Add(int a, int b) { return a + b; } }\n"
                           "int Counter::Reset() { return value = 0; }\n");
        Dir.Write("c.c", "#include \"common.h\"\nstatic int hidden(void) { return 1; }\n"
                         "int visible(int (*f)(void)) { return f ? f() : hidden(); }\n");
        // Sources and headers get different times, so a dependency stamped with the date of the
        // wrong file is noticed.
        for (const char* source : {"a.cpp", "b.cpp", "c.c"})
            Dir.SetTime(source, 2020, 1, 1, 10, 0, 0);
        for (const char* header : {"common.h", "inc\\shared.h", "inc\\util.h"})
            Dir.SetTime(header, 2021, 6, 15, 8, 30, 20);
    }
};

TEST_P(Bcc32Project, CompilesEverySourceInOneRun) {
    auto run = Stage.Bcc32("-c -Iinc a.cpp b.cpp c.c");
    ASSERT_TRUE(run.Started);
    EXPECT_EQ(run.ExitCode, 0u) << run.Out << run.Err;
    EXPECT_EQ(run.Err, "");

    OmfDump a = Stage.Object("a.obj");
    ASSERT_EQ(a.Error, "");
    EXPECT_EQ(a.ModuleName, "a.cpp");
    // Order is that of first opening: the source, common.h, then util.h and the shared.h it pulls
    // in. Headers found through -Iinc carry that folder as it was given on the command line.
    EXPECT_THAT(a.Dependencies, ElementsAre(OmfDumpDependency{"a.cpp", SourceDate},
                                            OmfDumpDependency{"common.h", HeaderDate},
                                            OmfDumpDependency{"inc\\util.h", HeaderDate},
                                            OmfDumpDependency{"inc\\shared.h", HeaderDate}));
    EXPECT_TRUE(a.DependencyListEnded);
    // Counter::Next is defined inside its class and used by main, yet it is not expected among the
    // publics.
    EXPECT_THAT(a.Publics, ElementsAre("Twice", "main"));

    OmfDump b = Stage.Object("b.obj");
    ASSERT_EQ(b.Error, "");
    EXPECT_THAT(DependencyNames(b),
                ElementsAre("b.cpp", "inc\\util.h", "inc\\shared.h", "common.h"));
    // The function is declared in namespace tools, but the expected list holds its plain name,
    // while a member function keeps its class in front.
    EXPECT_THAT(b.Publics, ElementsAre("Add", "Counter::Reset"));

    OmfDump c = Stage.Object("c.obj");
    ASSERT_EQ(c.Error, "");
    EXPECT_THAT(DependencyNames(c), ElementsAre("c.c", "common.h"));
    // C names carry a leading underscore, unlike the C++ names above. The static function is
    // expected in the list as well.
    EXPECT_THAT(c.Publics, ElementsAre("_hidden", "_visible"));
}

TEST_P(Bcc32Project, PutsObjectsWhereTheOptionsSay) {
    // The empty files are there only for their folders, which the object options below name as
    // targets.
    Dir.Write("obj\\keep", "");
    Dir.Write("out dir\\keep", "");
    EXPECT_EQ(Stage.Bcc32("-c -Iinc -nobj a.cpp b.cpp").ExitCode, 0u);
    EXPECT_TRUE(Dir.Exists("obj\\a.obj"));
    EXPECT_TRUE(Dir.Exists("obj\\b.obj"));
    // Quotes stand around the path alone, right after -o, which tests an option value with a space
    // in it.
    auto single = Stage.Bcc32("-c -Iinc -o\"out dir\\x.obj\" a.cpp");
    EXPECT_EQ(single.ExitCode, 0u) << single.Err;
    EXPECT_EQ(Stage.Object("out dir\\x.obj").Error, "");
}

TEST_P(Bcc32Project, AFailedSourceLeavesNoObjectAndTheOthersCompile) {
    // The brace is never closed, so this source must fail. It comes first on the command line, so
    // a.obj can exist only if the run goes on after the failure, while the exit code still reports
    // it.
    Dir.Write("bad.cpp", "int f() {\n");
    auto run = Stage.Bcc32("-c -Iinc bad.cpp a.cpp");
    EXPECT_EQ(run.ExitCode, 1u);
    EXPECT_FALSE(Dir.Exists("bad.obj"));
    EXPECT_TRUE(Dir.Exists("a.obj"));
}

TEST_P(Bcc32Project, CompilesASourceThatIncludesWindowsH) {
    Dir.Write("win.cpp", "#include <windows.h>\n"
                         "int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {\n"
                         "    return MessageBoxA(NULL, \"hi\", \"stage\", MB_OK);\n}\n");
    // The headers want one of the compiler's own, which this compiler lacks.
    Dir.Write("cc\\mm_malloc.h", "");
    auto run = Stage.Bcc32("-c -tW -IZ:\\usr\\share\\mingw-w64\\include -Icc win.cpp");
    ASSERT_EQ(run.ExitCode, 0u) << run.Out << run.Err;
    OmfDump dump = Stage.Object("win.obj");
    ASSERT_EQ(dump.Error, "");
    std::vector<std::string> names = DependencyNames(dump);
    // Stops the test on a short list, as the indexed checks below need at least two names.
    ASSERT_THAT(names, SizeIs(testing::Gt(10u)));
    EXPECT_EQ(names[0], "win.cpp");
    EXPECT_EQ(names[1], "Z:\\usr\\share\\mingw-w64\\include\\windows.h");
    EXPECT_THAT(names, Contains(HasSubstr("winbase.h")));
    EXPECT_THAT(dump.Publics, Contains("WinMain"));
}

TEST_P(Bcc32Project, ShowsItsHelpWithAnyOtherArguments) {
    // The source is valid and would compile without -h, so a missing a.obj shows that asking for
    // help suppresses the compile.
    auto run = Stage.Bcc32("-h -Q a.cpp");
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_THAT(run.Out, HasSubstr("-I<dirs>"));
    EXPECT_THAT(run.Out, HasSubstr("-tWM"));
    EXPECT_FALSE(Dir.Exists("a.obj"));
    EXPECT_EQ(Stage.Bcc32("-?").ExitCode, 0u);
}

// Runs every test of the fixture once for each back end; the letter reaches the test through
// GetParam.
INSTANTIATE_TEST_SUITE_P(Backends, Bcc32Project, testing::Values('x', 'p'), BackendName);

class SampleProject : public StageTest {};

TEST_P(SampleProject, CompilesAsTheReadmeShows) {
    // Sources and the include folder are relative to the samples folder, while -n sends the
    // objects to the scratch folder, where Stage.Object looks for them.
    auto run = ferrule::test::RunProgram("\"" + ferrule::test::DistDir(GetParam()) +
                                             "\\bcc32.exe\" -c -Iinc -n\"" + Dir.Path() +
                                             "\" src\\main.cpp src\\item.cpp src\\stock.cpp",
                                         ferrule::test::SourcePath("samples"));
    ASSERT_EQ(run.ExitCode, 0u) << run.Out << run.Err;
    EXPECT_EQ(run.Err, "");
    EXPECT_THAT(Stage.Object("main.obj").Publics, ElementsAre("SampleStock", "main"));
    EXPECT_THAT(Stage.Object("item.obj").Publics,
                ElementsAre("CopyName", "InitItem", "ItemValue", "IsLow"));
    OmfDump stock = Stage.Object("stock.obj");
    EXPECT_THAT(stock.Publics,
                ElementsAre("Stock::Stock", "Stock::Add", "Stock::TotalValue", "Stock::CountLow"));
    EXPECT_THAT(DependencyNames(stock),
                ElementsAre("src\\stock.cpp", "inc\\stock.h", "inc\\config.h", "inc\\item.h"));
}

INSTANTIATE_TEST_SUITE_P(Backends, SampleProject, testing::Values('x', 'p'), BackendName);

} // namespace
