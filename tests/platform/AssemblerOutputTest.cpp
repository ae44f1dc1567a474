// -B and -S: the back end writes an assembler source instead of the object,
// and tasm32.exe, started as the driver starts it, makes the object a direct
// compile gives.
#include "StageFixture.h"

#include <gmock/gmock.h>

#include <algorithm>

using namespace stage::test;
using ferrule::test::Lines;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

// Both compiles of a test and the assembler run share one scratch folder. The sources get fixed
// file times because the tests look for those times in the assembler text.
class AssemblerOutput : public StageTest {
protected:
    void SetUp() override {
        Dir.Write("inc\\stock.h", "struct Stock { int Add(int n); };\n");
        Dir.Write("a.cpp", "#include <stock.h>\nint Stock::Add(int n) { return n; }\n"
                           "int main() { return 0; }\n");
        // These times come back packed as DOS date and time. 2020-01-01 10:00:00 gives date 5021h
        // and time 5000h, so 50215000h; the header's 20 seconds are stored as 10 units of two, the
        // last digit of 52CF43CAh.
        Dir.SetTime("a.cpp", 2020, 1, 1, 10, 0, 0);
        Dir.SetTime("inc\\stock.h", 2021, 6, 15, 8, 30, 20);
        Dir.Write("obj\\direct\\.keep", "");
    }

    // Compiles a.cpp through the test host with the options after -c -Iinc.
    void Compile(const std::string& Options) {
        // A failed assertion here leaves only this function, so the calling test still goes on to
        // its own checks.
        auto run = Stage.Host("a.cpp \"-c -Iinc " + Options + "\"", Stage.TraceEnvironment());
        ASSERT_THAT(Lines(run.Out), Contains("result 1")) << run.Out;
    }

    // tasm32.exe in the folder of the source, with the driver's arguments.
    ferrule::test::ProgramResult Assemble(const std::string& Folder, const std::string& Name) {
        // The program comes from the 'x' folder for both back ends. Bare file names and Folder as
        // the current folder make messages say a.asm without a path.
        return ferrule::test::RunProgram("\"" + ferrule::test::DistDir('x') + "\\tasm32.exe\" \"" +
                                             Name + ".asm\", \"" + Name + ".obj\"",
                                         Dir / Folder);
    }
};

TEST_P(AssemblerOutput, WritesTheSourceInsteadOfTheObjectThroughTheCallbacks) {
    for (const char* option : {"-S", "-B"}) {
        SCOPED_TRACE(option);
        // The trace read below must hold the calls of this option alone.
        Dir.Remove("trace.txt");
        Compile(std::string(option) + " -o\"obj\\a.obj\"");
        EXPECT_FALSE(Dir.Exists("obj\\a.obj"));
        std::string source = Dir.Read("obj\\a.asm");
        EXPECT_THAT(source, HasSubstr("\tDEPENDENCY\t\"a.cpp\", 50215000h\n"));
        EXPECT_THAT(source, HasSubstr("\tDEPENDENCY\t\"inc\\stock.h\", 52CF43CAh\n"));
        EXPECT_THAT(source, HasSubstr("\tPUBLIC\t\"Stock::Add\"\n"));
        std::vector<std::string> trace = Stage.TraceLines();
        // What follows this prefix in the trace line is the handle. If the line ends in "= 3", the
        // trace must also hold "OnClose(3)".
        const std::string opened = "OnOpenWrite(\"obj\\a.asm\") = ";
        auto open = std::find_if(trace.begin(), trace.end(),
                                 [&](const std::string& L) { return L.rfind(opened, 0) == 0; });
        ASSERT_NE(open, trace.end());
        EXPECT_THAT(trace, Not(Contains(StartsWith("OnOpenWrite(\"obj\\a.obj\")"))));
        // The driver assembles the source when it sees it closed.
        EXPECT_THAT(trace, Contains("OnClose(" + open->substr(opened.size()) + ")"));
    }
}

TEST_P(AssemblerOutput, AssemblesIntoTheObjectOfADirectCompile) {
    Compile("-o\"obj\\direct\\a.obj\"");
    Compile("-B -o\"obj\\a.obj\"");
    auto run = Assemble("obj", "a");
    ASSERT_EQ(run.ExitCode, 0u) << run.Out;
    EXPECT_EQ(run.Out, "");
    std::string direct = Dir.Read("obj\\direct\\a.obj");
    EXPECT_EQ(Dir.Read("obj\\a.obj"), direct);
    // Equal bytes alone would also hold for two equally broken objects, so the dump checks that
    // this one is well formed and has the expected contents.
    OmfDump dump = DumpOmf(direct);
    EXPECT_EQ(dump.Error, "");
    EXPECT_THAT(DependencyNames(dump), testing::ElementsAre("a.cpp", "inc\\stock.h"));
    EXPECT_THAT(dump.Publics, testing::ElementsAre("Stock::Add", "main"));
}

TEST_P(AssemblerOutput, ABadSourceFailsAndLeavesNoObject) {
    Compile("-B -o\"obj\\a.obj\"");
    std::string source = Dir.Read("obj\\a.asm");
    size_t bytes = source.find("\tdb\t");
    ASSERT_NE(bytes, std::string::npos);
    // The search text is four characters long, so 300 becomes the first operand of that db line,
    // and it does not fit in a byte.
    source.insert(bytes + 4, "300, ");
    Dir.Write("obj\\a.asm", source);
    // The planted file lets the last check show that a failed run removes an old object, not
    // merely that it writes none.
    Dir.Write("obj\\a.obj", "an object of an earlier run");
    int line = int(std::count(source.begin(), source.begin() + bytes, '\n')) + 1;

    auto run = Assemble("obj", "a");
    EXPECT_EQ(run.ExitCode, 1u);
    EXPECT_EQ(Lines(run.Out), std::vector<std::string>{"**Error** a.asm(" + std::to_string(line) +
                                                       ") Value out of range: 300"});
    EXPECT_FALSE(Dir.Exists("obj\\a.obj"));
}

INSTANTIATE_TEST_SUITE_P(Backends, AssemblerOutput, testing::Values('x', 'p'), BackendName);

} // namespace
