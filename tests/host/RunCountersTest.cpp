// What the callbacks count for the run report, called through the table as
// the compiler library calls them.
#include "CallbackSession.h"

using namespace ferrule::test;

namespace {

class RunCounters : public CallbackTest {
protected:
    // Every test starts with a compile already under way: main.cpp holds 15 bytes and the header
    // 7, which are the sizes behind the byte counts expected below.
    void SetUp() override {
        Scratch.Write("main.cpp", "#include \"a.h\"\n");
        Scratch.Write("inc\\a.h", "int a;\n");
        Session.Compile(Path("main.cpp"), Path("main.obj"));
    }
    // Reads the live counters by reference, so each call sees what the callbacks have added up to
    // that moment.
    const TRunCounters& Counted() const { return Session.FCounters; }
};

TEST_F(RunCounters, OpensAndMissesByWhereTheyWereAnswered) {
    EXPECT_EQ(Library::Slurp(Path("main.cpp")), "#include \"a.h\"\n");
    EXPECT_EQ(Library::Slurp(Path("inc\\a.h")), "int a;\n");
    EXPECT_EQ(Library::Slurp(Path("inc\\a.h")), "int a;\n");
    EXPECT_EQ(Library::Slurp(Path("a.h")), "<missing>");
    EXPECT_EQ(Library::Slurp(Path("a.h")), "<missing>");
    EXPECT_EQ(Library::Slurp(Path("a.h")), "<missing>");

    EXPECT_EQ(Counted().OpensFromDisk, 2);
    EXPECT_EQ(Counted().OpensFromCache, 1);
    EXPECT_EQ(Counted().OpensGenerated, 0);
    EXPECT_EQ(Counted().MissesFromSystem, 1);
    EXPECT_EQ(Counted().MissesFromCache, 2);
    // The source from its handle, the header once into the cache; the header
    // twice from the cache.
    EXPECT_EQ(Counted().BytesFromDisk, 15 + 7);
    // The header's first open counts on both sides: 7 bytes loaded from disk, then the same 7
    // served from memory.
    EXPECT_EQ(Counted().BytesFromMemory, 2 * 7);
}

TEST_F(RunCounters, SourceWithTextInFrontIsAnInjectedOpen) {
    Session.FForceIncludeText = "#include \"f.h\"\r\n";
    // rfind with position 0 can only match at the very start, so 0 means the text is a prefix.
    EXPECT_EQ(Library::Slurp(Path("main.cpp")).rfind("#include \"f.h\"\r\n", 0), 0u);
    EXPECT_EQ(Counted().OpensGenerated, 1);
    EXPECT_EQ(Counted().OpensFromDisk, 0);
}

TEST_F(RunCounters, OutputFilesWritesAndBytes) {
    // Two writes of 3 and 2 bytes through one handle give one file, two writes and five bytes.
    int32_t handle = Library::OpenWrite(Path("main.obj"));
    ASSERT_NE(handle, -1);
    EXPECT_EQ(Library::Write(handle, "abc"), 3);
    EXPECT_EQ(Library::Write(handle, "de"), 2);
    Library::Close(handle);
    EXPECT_EQ(Counted().OutputFiles, 1);
    EXPECT_EQ(Counted().OutputWrites, 2);
    EXPECT_EQ(Counted().OutputBytes, 5);
    EXPECT_EQ(Scratch.Read("main.obj"), "abcde");
}

struct LineCase {
    const char* Name;
    bool Verbose;
    bool Report;
    bool Compiling;
    // Expected LinesRead after reading a file of three lines; with both switches on it stays 3,
    // not 6.
    int64_t Counted;
};

void PrintTo(const LineCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class LinesForTheReport : public RunCounters, public testing::WithParamInterface<LineCase> {};

TEST_P(LinesForTheReport, AreCountedWhileCompilingWithTheReportOrProgress) {
    const LineCase& c = GetParam();
    Scratch.Write("inc\\three.h", "a\nb\nc\n");
    // The switches are set after SetUp has started the compile and before the read, because the
    // read is what counts lines.
    Session.FVerbose = c.Verbose;
    Session.FReportConsole = c.Report;
    Session.FCompiling = c.Compiling;
    EXPECT_EQ(Library::Slurp(Path("inc\\three.h")), "a\nb\nc\n");
    EXPECT_EQ(Counted().LinesRead, c.Counted);
    // Progress display keeps its own count, untouched by the report.
    EXPECT_EQ(Session.FCurrentLines, c.Verbose && c.Compiling ? 3 : 0);
}

INSTANTIATE_TEST_SUITE_P(Switches, LinesForTheReport,
                         testing::Values(LineCase{"Neither", false, false, true, 0},
                                         LineCase{"Report", false, true, true, 3},
                                         LineCase{"Verbose", true, false, true, 3},
                                         LineCase{"Both", true, true, true, 3},
                                         LineCase{"NotCompiling", false, true, false, 0}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(RunCounters, TimeInsideTheEntriesIsAddedUp) {
    // Starting the compile in SetUp adds no ticks, so the rise seen next comes from the Slurp
    // calls alone.
    EXPECT_EQ(Counted().CallbackTicks, 0u);
    Library::Slurp(Path("inc\\a.h"));
    uint64_t afterSlurp = Counted().CallbackTicks;
    EXPECT_GT(afterSlurp, 0u);
    CompilerCallbacks.OnFileDate(Path("inc\\a.h").c_str());
    EXPECT_GT(Counted().CallbackTicks, afterSlurp);
}

} // namespace
