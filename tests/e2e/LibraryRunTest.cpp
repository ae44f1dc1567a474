// Libraries through the stage's MakeLibrary: -autolib= after the compile loop
// and -tlib without one.
#include "CompilerRunFixture.h"

using namespace ferrule::test;

namespace {

using Strings = std::vector<std::string>;

// An empty file is ruled out first, so that Bytes[0] is not read from it. The cast matters where
// char is signed: there the byte 0xF0 reads as -16 and would never equal 0xF0.
bool IsLibrary(const std::string& Bytes) {
    return !Bytes.empty() && uint8_t(Bytes[0]) == 0xF0;
}

// Searches the raw bytes, so a match inside a longer name counts too.
bool Holds(const std::string& Bytes, const std::string& Name) {
    return Bytes.find(Name) != std::string::npos;
}

class LibraryRun : public CompilerRun, public ::testing::WithParamInterface<char> {
protected:
    void SetUp() override {
        Project.Write("a.cpp", "int fa(void) { return 1; }\n");
        Project.Write("b.cpp", "int fb(void) { return 2; }\n");
    }
    ProgramResult Build(const std::string& Arguments) { return Run(Arguments, GetParam()); }
    // The command of the one MakeLibrary call of the last run; "" when none.
    std::string LibraryCommand() const {
        // Two or more calls also give "", so a comparison with an expected command also checks
        // that the librarian was called exactly once.
        auto calls = Traced("MakeLibrary");
        if (calls.size() != 1)
            return "";
        // MakeLibrary("<command>") = <result>, the string as it crossed.
        const std::string& call = calls[0];
        // sizeof counts the terminating null, hence the - 1: the prefix is 13 characters. rfind
        // takes the last closing mark, so the quotes around file names inside the command do not
        // cut it short.
        const size_t begin = sizeof "MakeLibrary(\"" - 1;
        return call.substr(begin, call.rfind("\") = ") - begin);
    }
    std::string Quoted(const std::string& Relative) const {
        return "\"" + (Project / Relative) + "\"";
    }
};

TEST_P(LibraryRun, AutolibRebuildsFromAllObjectsAlsoWhenNoneWasCompiled) {
    const std::string arguments = "-q -automake -autolib=x.lib a.cpp b.cpp";
    ASSERT_EQ(Build(arguments).ExitCode, 0u);
    // The first run left both objects up to date. Text in place of its library means the checks
    // below pass only if the second run, which compiles nothing, writes x.lib again.
    Project.Write("x.lib", "not a library");
    Project.Write("x.BAK", "old backup");
    auto result = Build(arguments);
    EXPECT_EQ(result.ExitCode, 0u) << result.Out << result.Err;
    EXPECT_TRUE(CompiledSources().empty());
    EXPECT_EQ(result.Out, "Creating lib file: x.lib\r\n");
    // The library keeps the relative name from the command line, while each object is given by its
    // path in the project folder.
    EXPECT_EQ(LibraryCommand(), "\"x.lib\" +" + Quoted("a.obj") + " +" + Quoted("b.obj"));
    ASSERT_TRUE(Project.Exists("x.lib"));
    std::string library = Project.Read("x.lib");
    EXPECT_TRUE(IsLibrary(library));
    EXPECT_TRUE(Holds(library, "fa") && Holds(library, "fb"));
    EXPECT_FALSE(Project.Exists("x.BAK"));
}

TEST_P(LibraryRun, TlibPutsTheNamedObjectsInWithoutCompiling) {
    ASSERT_EQ(Build("-q -c a.cpp b.cpp").ExitCode, 0u);
    auto result = Build("-q -tlib a.obj b.obj -autolib=x.lib");
    EXPECT_EQ(result.ExitCode, 0u) << result.Out << result.Err;
    EXPECT_TRUE(CompiledSources().empty());
    EXPECT_EQ(LibraryCommand(), "\"x.lib\" +" + Quoted("a.obj") + " +" + Quoted("b.obj"));
    ASSERT_TRUE(Project.Exists("x.lib"));
    EXPECT_TRUE(IsLibrary(Project.Read("x.lib")));
}

// a.cpp is valid and only b.cpp fails, so one failed source is enough to keep MakeLibrary from
// being called.
TEST_P(LibraryRun, FailedCompileLeavesTheOldLibraryUntouched) {
    Project.Write("b.cpp", "#error broken\n");
    Project.Write("x.lib", "old library");
    auto result = Build("-q -autolib=x.lib a.cpp b.cpp");
    EXPECT_EQ(result.ExitCode, 1u);
    EXPECT_TRUE(Traced("MakeLibrary").empty());
    EXPECT_EQ(Project.Read("x.lib"), "old library");
    EXPECT_EQ(result.Out.find("Creating lib file"), std::string::npos) << result.Out;
}

TEST_P(LibraryRun, LibrarianFailureFailsTheRun) {
    Project.Write("bad.obj", "not an object");
    auto result = Build("-q -tlib bad.obj -autolib=x.lib");
    EXPECT_EQ(result.ExitCode, 1u);
    // The one traced call shows that the failure comes out of the librarian, not from a check
    // ahead of it.
    EXPECT_EQ(Traced("MakeLibrary").size(), 1u);
    // The librarian reports the object as an error of its own.
    EXPECT_EQ(Lines(result.Out).back(), "1 errors, 0 warnings") << result.Out;
    EXPECT_NE(result.Err.find("bad.obj"), std::string::npos) << result.Err;
    EXPECT_FALSE(Project.Exists("x.lib"));
}

INSTANTIATE_TEST_SUITE_P(BackEnds, LibraryRun, ::testing::Values('x', 'p'),
                         [](const auto& Info) { return std::string(1, Info.param); });

} // namespace
