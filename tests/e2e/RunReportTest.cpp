// The run report of ferrulecc on both back ends, against runs whose counts are
// known: what was opened from where, what was missing, what was compiled.
#include <algorithm>
#include <regex>

#include "CompilerRunFixture.h"
#include "JsonReader.h"

using namespace ferrule::test;

namespace {

using Strings = std::vector<std::string>;

// The console line that starts with Label, after its indent.
std::string ReportLine(const std::string& Out, const std::string& Label) {
    // The first matching line is returned whole, with its two-space indent, so the expected texts
    // must start with those spaces too.
    for (const std::string& line : Lines(Out))
        if (line.rfind("  " + Label, 0) == 0)
            return line;
    // A missing line gives a text that names the label, so the failed comparison explains itself.
    return "<no " + Label + " line>";
}

class RunReport : public CompilerRun, public testing::WithParamInterface<char> {
protected:
    // Asks for both forms at once: -report prints to the console and -report=r.json writes the
    // file. Json is emptied when there is no file, so ExpectFigure cannot read the figures of an
    // earlier call.
    ProgramResult Report(const std::string& Arguments) {
        ProgramResult run = Run("-report -report=r.json " + Arguments, GetParam());
        Json = Project.Exists("r.json") ? Project.Read("r.json") : "";
        return run;
    }
    // A figure of the JSON form.
    void ExpectFigure(const std::string& Key, int64_t Value) {
        EXPECT_EQ(JsonNumber(Json, Key), Value) << Key << "\n" << Json;
    }

    std::string Json;
};

// Two sources share three headers in inc; a.cpp includes h1.h twice. Every
// header name is first looked for in vain beside the source.
class ReportedSharedHeaders : public RunReport {
protected:
    // The test framework builds the fixture before it calls SetUp, so A and B already hold their
    // texts here.
    void SetUp() override {
        for (const char* name : {"h1", "h2", "h3"})
            Project.Write(std::string("inc\\") + name + ".h",
                          std::string("extern int ") + name + ";\n");
        Project.Write("a.cpp", A);
        Project.Write("b.cpp", B);
    }

    // Four one-line headers and five lines of its own make the 9 lines reported for a.cpp; b.cpp
    // has three and four, which makes 7. The second h1.h is what gives a.cpp a cached open within
    // one source.
    const std::string A = "#include \"h1.h\"\n#include \"h2.h\"\n#include \"h3.h\"\n"
                          "#include \"h1.h\"\nint a;\n";
    const std::string B = "#include \"h1.h\"\n#include \"h2.h\"\n#include \"h3.h\"\nint b;\n";
    // Each header is "extern int hN;\n".
    const int64_t HeaderBytes = 15;
};

TEST_P(ReportedSharedHeaders, CountOpensMissesAndBytesByWhereTheyWereAnswered) {
    // One process's counts: a worker that took b.cpp would read the headers
    // from disk again.
    ProgramResult run = Report("-parallel=1 -Iinc a.cpp b.cpp");
    ASSERT_TRUE(run.Started);
    ASSERT_EQ(run.ExitCode, 0u) << run.Out << run.Err;
    EXPECT_EQ(run.Err, "");

    // Disk: both sources and each header once; the cache: the rest.
    ExpectFigure("opens_from_disk", 5);
    ExpectFigure("opens_from_cache", 4);
    ExpectFigure("opens_generated", 0);
    // Three names missing beside a.cpp, asked again by its second h1.h and
    // by b.cpp.
    ExpectFigure("misses_from_system", 3);
    ExpectFigure("misses_from_cache", 4);
    ExpectFigure("bytes_read_from_disk", int64_t(A.size() + B.size()) + 3 * HeaderBytes);
    ExpectFigure("bytes_served_from_memory", 7 * HeaderBytes);
    ExpectFigure("sources_compiled", 2);
    ExpectFigure("sources_failed", 0);
    ExpectFigure("sources_skipped", 0);
    ExpectFigure("output_files", 2);
    EXPECT_GT(JsonNumber(Json, "output_bytes"), JsonNumber(Json, "output_writes"));
    // The split covers every process of the run (a worker may have started).
    EXPECT_EQ(JsonNumber(Json, "process_ms"),
              JsonNumber(Json, "library_ms") + JsonNumber(Json, "driver_ms") +
                  JsonNumber(Json, "startup_ms") + JsonNumber(Json, "waiting_ms"));
    // Lines are the line feeds read: the source's and its headers'.
    EXPECT_TRUE(std::regex_search(
        Json, std::regex(R"(\{"file": "[^"]*\\\\a\.cpp", "ms": \d+, "lines": 9\})")))
        << Json;
    EXPECT_TRUE(std::regex_search(
        Json, std::regex(R"(\{"file": "[^"]*\\\\b\.cpp", "ms": \d+, "lines": 7\})")))
        << Json;

    EXPECT_EQ(ReportLine(run.Out, "Sources"),
              "  Sources        2 compiled, 0 failed, 0 up to date");
    EXPECT_EQ(ReportLine(run.Out, "Opens"),
              "  Opens          5 from disk, 4 from the file cache, 0 generated or injected");
    EXPECT_EQ(ReportLine(run.Out, "Missing names"),
              "  Missing names  3 from the file system, 4 from the existence cache");
    EXPECT_EQ(ReportLine(run.Out, "Bytes read"),
              "  Bytes read     " + std::to_string(A.size() + B.size() + 3 * HeaderBytes) +
                  " from disk, " + std::to_string(7 * HeaderBytes) + " from memory");
    EXPECT_EQ(ReportLine(run.Out, "Output").rfind("  Output         2 files, ", 0), 0u) << run.Out;
    EXPECT_TRUE(std::regex_search(
        run.Out, std::regex(R"(\n  Slowest +[0-9.]+ seconds  [79] lines  [ab]\.cpp\r\n)"
                            R"( {17}[0-9 .]+ seconds  [79] lines  [ab]\.cpp\r\n$)")))
        << run.Out;
}

TEST_P(ReportedSharedHeaders, ConsoleFormFollowsTheSummaryEvenUnderQuiet) {
    // Calls Run directly, because Report would add the JSON form, and this test checks that a
    // plain -report writes no file.
    ProgramResult run = Run("-q -report -Iinc a.cpp b.cpp", GetParam());
    ASSERT_EQ(run.ExitCode, 0u) << run.Out << run.Err;
    Strings lines = Lines(run.Out);
    // Guards the two indexed reads below.
    ASSERT_GE(lines.size(), 2u) << run.Out;
    EXPECT_NE(lines[0].find(" lines in 2 files compiled in "), std::string::npos) << run.Out;
    EXPECT_EQ(lines[1], "Run report:");
    EXPECT_FALSE(Project.Exists("r.json"));
}

TEST_P(ReportedSharedHeaders, ForcedIncludeMakesTheSourcesInjectedOpens) {
    ProgramResult run = Report("-Iinc -FIh2.h a.cpp b.cpp");
    ASSERT_EQ(run.ExitCode, 0u) << run.Out << run.Err;
    // Both sources move from the disk figure to this one, which leaves the three headers: 5 - 2 =
    // 3.
    ExpectFigure("opens_generated", 2);
    ExpectFigure("opens_from_disk", 3);
}

TEST_P(ReportedSharedHeaders, FailedSourceIsCountedAndTheRunReportedNotOk) {
    // Replaces the source that SetUp wrote.
    Project.Write("b.cpp", "#error b fails\n");
    ProgramResult run = Report("-Iinc a.cpp b.cpp");
    EXPECT_EQ(run.ExitCode, 1u);
    EXPECT_EQ(Json.rfind("{\n  \"ok\": false,\n", 0), 0u) << Json;
    // A failed source counts as compiled too, so sources_failed is a part of this figure and not
    // an addition to it.
    ExpectFigure("sources_compiled", 2);
    ExpectFigure("sources_failed", 1);
}

INSTANTIATE_TEST_SUITE_P(BackEnds, ReportedSharedHeaders, testing::Values('x', 'p'),
                         [](const auto& Info) { return std::string(1, Info.param); });

// Three sources built once; then one object goes stale through its header.
class ReportedAutomake : public RunReport {
protected:
    // All four files get the same date, so after the first build only a deliberate SetTime can
    // make an object stale.
    void SetUp() override {
        Project.Write("h.h", "#define H 1\n");
        Project.Write("a.cpp", "#include \"h.h\"\nint a = H;\n");
        Project.Write("b.cpp", "int b;\n");
        Project.Write("c.cpp", "int c;\n");
        for (const char* name : {"h.h", "a.cpp", "b.cpp", "c.cpp"})
            Project.SetTime(name, 2020, 1, 1, 10, 0, 10);
    }
};

TEST_P(ReportedAutomake, AutomakeCountsTheCompiledAndTheSkippedSources) {
    // This build goes through Run and leaves no report, so the figures read later belong to the
    // second run alone.
    ASSERT_EQ(Run("-q -automake a.cpp b.cpp c.cpp", GetParam()).ExitCode, 0u);
    // Two seconds later but still in 2020, so the header stays older than the object just built.
    // The change must be found by comparing dates with those recorded, not by which file is newer.
    Project.SetTime("h.h", 2020, 1, 1, 10, 0, 12);
    ProgramResult run = Report("-q -automake a.cpp b.cpp c.cpp");
    ASSERT_EQ(run.ExitCode, 0u) << run.Out << run.Err;
    EXPECT_EQ(CompiledSources().size(), 1u);
    ExpectFigure("sources_compiled", 1);
    ExpectFigure("sources_skipped", 2);
    // Just a.cpp and h.h: the two skipped sources add no opens.
    ExpectFigure("opens_from_disk", 2);
    ExpectFigure("output_files", 1);
    // The closing bracket right after the entry shows that skipped sources are not listed. The 3
    // lines are two of a.cpp and one of h.h.
    EXPECT_TRUE(std::regex_search(
        Json,
        std::regex(
            R"("slowest": \[\n    \{"file": "[^"]*\\\\a\.cpp", "ms": \d+, "lines": 3\}\n  \])")))
        << Json;
    EXPECT_EQ(ReportLine(run.Out, "Sources"),
              "  Sources        1 compiled, 0 failed, 2 up to date");
}

TEST_P(ReportedAutomake, NothingToCompileStillReports) {
    ASSERT_EQ(Run("-q -automake a.cpp b.cpp c.cpp", GetParam()).ExitCode, 0u);
    ProgramResult run = Report("-q -automake a.cpp b.cpp c.cpp");
    ASSERT_EQ(run.ExitCode, 0u) << run.Out << run.Err;
    // With nothing compiled no summary line is printed, so the report comes first; after a run
    // that compiles, it follows the summary.
    EXPECT_EQ(Lines(run.Out).front(), "Run report:");
    ExpectFigure("sources_compiled", 0);
    ExpectFigure("sources_skipped", 3);
    // The key stays, with an empty list, so a reader of the JSON can rely on finding it.
    EXPECT_NE(Json.find("\"slowest\": []"), std::string::npos) << Json;
}

INSTANTIATE_TEST_SUITE_P(BackEnds, ReportedAutomake, testing::Values('x', 'p'),
                         [](const auto& Info) { return std::string(1, Info.param); });

// Sources that each compile for at least 40 ms inside the library.
class ReportedWorkers : public RunReport {
protected:
    void SetUp() override {
        for (const char* name : {"a", "b", "c", "d", "e", "f"})
            Project.Write(name + std::string(".cpp"), "int " + std::string(name) + ";\n");
    }
    const std::string Sources = "a.cpp b.cpp c.cpp d.cpp e.cpp f.cpp";
    const EnvironmentOverrides Slow = {{"STAGE_COMPILE_MS", "40"}};
};

// Workers only: every source is a worker's, so the workers' sources add up to
// the run's; each worker started is listed with its start-up, and the split
// of every process's time adds up.
TEST_P(ReportedWorkers, ListsEveryWorkerAndTheirSourcesAddUp) {
    EnvironmentOverrides env = Slow;
    env.emplace_back("FERRULECC_WORKERS_ONLY", "1");
    ProgramResult run = Run("-q -report -report=r.json -parallel=3 " + Sources, GetParam(), env);
    ASSERT_EQ(run.ExitCode, 0u) << run.Out << run.Err;
    JsonValue report;
    std::string error;
    ASSERT_TRUE(ParseJson(Project.Read("r.json"), report, error)) << error;
    const std::vector<JsonValue>& workers = report["workers"].Array;
    ASSERT_GE(workers.size(), 1u);
    ASSERT_LE(workers.size(), 3u);
    double sources = 0, startup = 0, library = 0, driver = 0, idle = 0;
    for (size_t i = 0; i < workers.size(); ++i) {
        const JsonValue& w = workers[i];
        SCOPED_TRACE("worker " + std::to_string(i + 1));
        EXPECT_EQ(w["worker"].Number, double(i + 1));
        EXPECT_GT(w["startup_ms"].Number, 0);
        EXPECT_GE(w["library_ms"].Number, 36 * w["sources"].Number);
        for (const char* key : {"driver_ms", "idle_ms"})
            EXPECT_GE(w[key].Number, 0) << key;
        sources += w["sources"].Number;
        startup += w["startup_ms"].Number;
        library += w["library_ms"].Number;
        driver += w["driver_ms"].Number;
        idle += w["idle_ms"].Number;
    }
    EXPECT_EQ(sources, 6);
    EXPECT_EQ(report["sources_compiled"].Number, 6);
    EXPECT_EQ(report["startup_ms"].Number, startup);
    // The run's own process compiled nothing: the library's time is the
    // workers', its waits add to theirs.
    EXPECT_EQ(report["library_ms"].Number, library);
    EXPECT_GE(report["waiting_ms"].Number, idle);
    EXPECT_GE(report["driver_ms"].Number, driver);
    EXPECT_EQ(report["process_ms"].Number,
              report["library_ms"].Number + report["driver_ms"].Number +
                  report["startup_ms"].Number + report["waiting_ms"].Number);
    EXPECT_GT(report["process_ms"].Number, report["elapsed_ms"].Number);
    const std::string line = ReportLine(run.Out, "Workers");
    EXPECT_TRUE(std::regex_match(
        line,
        std::regex("  Workers        " + std::to_string(workers.size()) +
                   R"( started, 6 sources, [0-9.]+ starting, [0-9.]+ in the compiler library, )"
                   R"([0-9.]+ in the driver, [0-9.]+ idle)")))
        << line;
    EXPECT_TRUE(std::regex_match(
        ReportLine(run.Out, "Time"),
        std::regex(R"(  Time           [0-9.]+ seconds, )" + std::to_string(workers.size() + 1) +
                   R"( processes [0-9.]+: [0-9.]+ in the compiler library, [0-9.]+ in the driver, )"
                   R"([0-9.]+ starting, [0-9.]+ waiting)")))
        << run.Out;
}

// In one process the split is the loop's, and no worker is listed.
TEST_P(ReportedWorkers, OneProcessRunListsNone) {
    ProgramResult run = Report("-q -parallel=1 " + Sources);
    ASSERT_EQ(run.ExitCode, 0u) << run.Out << run.Err;
    EXPECT_NE(Json.find("\"workers\": [],"), std::string::npos) << Json;
    ExpectFigure("process_ms", JsonNumber(Json, "elapsed_ms"));
    EXPECT_EQ(JsonNumber(Json, "elapsed_ms"),
              JsonNumber(Json, "library_ms") + JsonNumber(Json, "driver_ms"));
    ExpectFigure("startup_ms", 0);
    ExpectFigure("waiting_ms", 0);
    EXPECT_EQ(ReportLine(run.Out, "Workers"), "<no Workers line>");
}

INSTANTIATE_TEST_SUITE_P(BackEnds, ReportedWorkers, testing::Values('x', 'p'),
                         [](const auto& Info) { return std::string(1, Info.param); });

// A report file that cannot be written, after a run that succeeds or fails.
struct UnwritableCase {
    const char* Name;
    const char* Source;
    // The code the compilation alone would give; a failed report must not change it in either
    // direction.
    unsigned ExitCode;
};

// Found by the test framework through the argument's type, so it must stay in the same namespace
// as UnwritableCase. Without it, failures would print the raw bytes of the struct.
void PrintTo(const UnwritableCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class UnwritableReport : public CompilerRun, public testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableReport, IsAWarningNamingTheFileAndLeavesTheExitCode) {
    const UnwritableCase& c = GetParam();
    Project.Write("s.cpp", c.Source);
    // The folder no\such is never created, so the report file cannot be opened for writing.
    ProgramResult run = Run("-q -report=no\\such\\r.json s.cpp");
    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Out << run.Err;
    // The warning must be the last line, so in the failing case it comes after the compiler's own
    // error.
    EXPECT_EQ(Lines(run.Err).back(), "Warning W0000: Cannot write report file no\\such\\r.json")
        << run.Err;
}

INSTANTIATE_TEST_SUITE_P(Runs, UnwritableReport,
                         testing::Values(UnwritableCase{"Compiled", "int s;\n", 0},
                                         UnwritableCase{"Failed", "#error no\n", 1}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
