#include <algorithm>

#include "FakeCompilerLibrary.h"
#include "SessionFixture.h"
#include "host/CompilerCallbacks.h"
#include "session/RunReport.h"

namespace {

using Strings = std::vector<std::string>;

// Builds one timed source entry. Lines may be left out by tests that look at the order of the
// times alone.
TSourceTime Source(const std::string& Name, int64_t Ms, int64_t Lines = 0) {
    TSourceTime source;
    source.FileName = Name;
    source.Ms = Ms;
    source.Lines = Lines;
    return source;
}

// A report whose every figure differs from the others.
TRunReport SampleReport() {
    TRunReport report;
    report.Ok = true;
    TRunCounters& c = report.Counters;
    c.SourcesCompiled = 3;
    c.SourcesFailed = 1;
    c.SourcesSkipped = 2;
    c.OpensFromDisk = 5;
    c.OpensFromCache = 6;
    c.OpensGenerated = 7;
    c.MissesFromSystem = 8;
    c.MissesFromCache = 9;
    c.BytesFromDisk = 10000000000; // beyond 32 bits
    c.BytesFromMemory = 11;
    c.OutputFiles = 12;
    c.OutputWrites = 13;
    c.OutputBytes = 14;
    c.PchRebuilds = 1;
    c.PchSources = 15;
    c.PchFileOpens = 16;
    c.PchFileReuses = 17;
    report.ElapsedMs = 1250;
    report.ProcessMs = 1250;
    report.LibraryMs = 1004;
    report.DriverMs = 246;
    report.Slowest = {Source("C:\\p\\sub\\b.cpp", 12345, 800), Source("C:\\p\\a.cpp", 5, 12000)};
    report.Tables = {{"file_dates", THashChains{20, 32, 14, 3}}};
    return report;
}

} // namespace

// Seven sources go in and five come out: f with 2 ms and c with 1 ms fall away. b and d both took
// 9 ms and must keep their input order, so an unstable sort would not do. An empty list gives an
// empty result.
TEST(SlowestSources, AreTheFiveSlowestSlowestFirstEqualsInCompileOrder) {
    std::vector<TSourceTime> sources = {Source("a", 3), Source("b", 9), Source("c", 1),
                                        Source("d", 9), Source("e", 4), Source("f", 2),
                                        Source("g", 5)};
    Strings names;
    for (const TSourceTime& source : SlowestSources(sources))
        names.push_back(source.FileName);
    EXPECT_EQ(names, (Strings{"b", "d", "g", "e", "a"}));
    EXPECT_TRUE(SlowestSources({}).empty());
}

// Files below the given base folder lose that prefix. Times are rounded to hundredths: 12345 ms
// shows as 12.35 and 5 ms as 0.01. Times and line counts are right-aligned, and the second Slowest
// row leaves its label blank to stay in the columns of the first.
TEST(RunReportConsole, AlignsTheFiguresAndNamesFilesRelatively) {
    EXPECT_EQ(
        FormatReportLines(SampleReport(), "C:\\p\\"),
        (Strings{
            "Run report:",
            "  Sources        3 compiled, 1 failed, 2 up to date",
            "  Opens          5 from disk, 6 from the file cache, 7 generated or injected",
            "  Missing names  8 from the file system, 9 from the existence cache",
            "  Bytes read     10000000000 from disk, 11 from memory",
            "  Output         12 files, 13 writes, 14 bytes",
            "  Precompiled    1 rebuilt, 15 sources using it, file opened 16 times, reused 17",
            "  Time           1.25 seconds, 1.00 in the compiler library, 0.25 in the driver",
            "  Slowest        12.35 seconds    800 lines  sub\\b.cpp",
            "                  0.01 seconds  12000 lines  a.cpp",
        }));
}

// The sample report has eight lines ahead of its Slowest rows, but a report of zeros has seven, so
// one further line drops out when there is nothing to count. The Time line must then be the last.
TEST(RunReportConsole, ShowsNoSlowestLineWithoutCompiledSources) {
    TRunReport report;
    Strings lines = FormatReportLines(report, "C:\\p\\");
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines.back(),
              "  Time           0.00 seconds, 0.00 in the compiler library, 0.00 in the driver");
}

TEST(RunReportJson, HasTheFixedKeysInTheirOrder) {
    EXPECT_EQ(FormatReportJson(SampleReport()),
              "{\n"
              "  \"ok\": true,\n"
              "  \"sources_compiled\": 3,\n"
              "  \"sources_failed\": 1,\n"
              "  \"sources_skipped\": 2,\n"
              "  \"opens_from_disk\": 5,\n"
              "  \"opens_from_cache\": 6,\n"
              "  \"opens_generated\": 7,\n"
              "  \"misses_from_system\": 8,\n"
              "  \"misses_from_cache\": 9,\n"
              "  \"bytes_read_from_disk\": 10000000000,\n"
              "  \"bytes_served_from_memory\": 11,\n"
              "  \"output_files\": 12,\n"
              "  \"output_writes\": 13,\n"
              "  \"output_bytes\": 14,\n"
              "  \"pch_rebuilt\": 1,\n"
              "  \"pch_sources\": 15,\n"
              "  \"pch_file_opens\": 16,\n"
              "  \"pch_file_reuses\": 17,\n"
              "  \"cache_hits\": 0,\n"
              "  \"cache_misses\": 0,\n"
              "  \"cache_stored\": 0,\n"
              "  \"cache_remote_hits\": 0,\n"
              "  \"cache_bytes_written\": 0,\n"
              "  \"cache_bytes_down\": 0,\n"
              "  \"cache_bytes_up\": 0,\n"
              "  \"elapsed_ms\": 1250,\n"
              "  \"library_ms\": 1004,\n"
              "  \"driver_ms\": 246,\n"
              "  \"process_ms\": 1250,\n"
              "  \"startup_ms\": 0,\n"
              "  \"waiting_ms\": 0,\n"
              "  \"slowest\": [\n"
              "    {\"file\": \"C:\\\\p\\\\sub\\\\b.cpp\", \"ms\": 12345, \"lines\": 800},\n"
              "    {\"file\": \"C:\\\\p\\\\a.cpp\", \"ms\": 5, \"lines\": 12000}\n"
              "  ],\n"
              "  \"workers\": [],\n"
              "  \"tables\": [\n"
              "    {\"name\": \"file_dates\", \"entries\": 20, \"buckets\": 32, \"used\": 14, "
              "\"longest\": 3}\n"
              "  ]\n"
              "}\n");
}

TEST(RunReportJson, FailedRunWithoutSources) {
    TRunReport report;
    std::string json = FormatReportJson(report);
    EXPECT_EQ(json.rfind("{\n  \"ok\": false,\n", 0), 0u) << json;
    EXPECT_NE(json.find("\n  \"slowest\": [],\n  \"workers\": [],\n  \"tables\": []\n}\n"),
              std::string::npos)
        << json;
}

TEST(RunReportJson, FileNamesBecomeUtf8WithQuotesAndControlsEscaped) {
    TRunReport report;
    // An e acute in code page 1252, a double quote (no file name holds one,
    // but the text must stay JSON) and a tab.
    report.Slowest = {Source("C:\\caf\xE9\\\"x\"\t.cpp", 1, 2)};
    std::string json = FormatReportJson(report);
    EXPECT_NE(json.find("{\"file\": \"C:\\\\caf\xC3\xA9\\\\\\\"x\\\"\\u0009.cpp\", "),
              std::string::npos)
        << json;
}

// ---- The time split over the run's processes ---------------------------------

// A run of 1000 ms on a loop of 2000 ticks (2 ticks a millisecond) whose own
// process compiled for 100 ms in the library and waited 600 ms, with two
// workers: one that compiled two sources, one stopped before it got ready.
TRunReport ParallelReport() {
    TRunReport report;
    report.ElapsedMs = 1000;
    TRunCounters& c = report.Counters;
    c.LoopTicks = 2000;
    c.LibraryTicks = 200;
    c.WaitMs = 600.4;
    TWorkerFigures compiled;
    compiled.Sources = 2;
    compiled.CompileTicks = 1000;
    compiled.LibraryTicks = 801;
    compiled.StartupMs = 120.2;
    compiled.LifeMs = 900;
    TWorkerFigures stopped;
    stopped.StartupMs = 30;
    stopped.LifeMs = 30;
    c.Workers = {compiled, stopped};
    SplitRunTime(report);
    return report;
}

TEST(RunTimeSplit, WithoutWorkersIsTheLoopsSplit) {
    TRunReport report;
    report.ElapsedMs = 1250;
    report.Counters.LoopTicks = 5000;
    report.Counters.LibraryTicks = 4016;
    SplitRunTime(report);
    EXPECT_EQ(report.ProcessMs, 1250);
    EXPECT_EQ(report.LibraryMs, 1004);
    EXPECT_EQ(report.DriverMs, 246);
    EXPECT_EQ(report.StartupMs, 0);
    EXPECT_EQ(report.WaitingMs, 0);
    EXPECT_TRUE(report.Workers.empty());
}

// Each worker's life is its start-up, its compiles (library and driver) and
// its idle rest; the run's figures are the sums over every process and add
// up to their time.
TEST(RunTimeSplit, CoversEveryProcessOfTheRun) {
    const TRunReport report = ParallelReport();
    ASSERT_EQ(report.Workers.size(), 2u);
    const TWorkerTimes& w = report.Workers[0];
    EXPECT_EQ(w.Sources, 2);
    EXPECT_EQ(w.StartupMs, 120);
    EXPECT_EQ(w.LibraryMs, 401);
    EXPECT_EQ(w.DriverMs, 99);
    EXPECT_EQ(w.IdleMs, 280);
    const TWorkerTimes& stopped = report.Workers[1];
    EXPECT_EQ(stopped.StartupMs, 30);
    EXPECT_EQ(stopped.LibraryMs + stopped.DriverMs + stopped.IdleMs, 0);
    EXPECT_EQ(report.ProcessMs, 1000 + 900 + 30);
    EXPECT_EQ(report.LibraryMs, 100 + 401);
    EXPECT_EQ(report.StartupMs, 150);
    EXPECT_EQ(report.WaitingMs, 600 + 280);
    EXPECT_EQ(report.DriverMs, 300 + 99);
    EXPECT_EQ(report.ProcessMs,
              report.LibraryMs + report.DriverMs + report.StartupMs + report.WaitingMs);
}

// Figures a clock's jitter puts past their process's time are cut to it.
TEST(RunTimeSplit, NoPartExceedsItsProcess) {
    TRunReport report;
    report.ElapsedMs = 100;
    report.Counters.LoopTicks = 100;
    report.Counters.LibraryTicks = 60;
    report.Counters.WaitMs = 70;
    TWorkerFigures w;
    w.StartupMs = 50;
    w.LifeMs = 40;
    w.CompileTicks = 30;
    report.Counters.Workers = {w};
    SplitRunTime(report);
    EXPECT_EQ(report.WaitingMs, 40);
    EXPECT_EQ(report.Workers[0].StartupMs, 40);
    EXPECT_EQ(report.Workers[0].LibraryMs + report.Workers[0].DriverMs, 0);
    EXPECT_EQ(report.DriverMs, 0);
    EXPECT_EQ(report.ProcessMs, 140);
}

TEST(RunTimeSplit, ConsoleShowsEveryProcessAndTheWorkersSums) {
    const Strings lines = FormatReportLines(ParallelReport(), "C:\\p\\");
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[6], "  Time           1.00 seconds, 3 processes 1.93: 0.50 in the compiler "
                        "library, 0.40 in the driver, 0.15 starting, 0.88 waiting");
    EXPECT_EQ(lines[7], "  Workers        2 started, 2 sources, 0.15 starting, 0.40 in the "
                        "compiler library, 0.10 in the driver, 0.28 idle");
}

TEST(RunTimeSplit, JsonListsEveryWorker) {
    const std::string json = FormatReportJson(ParallelReport());
    EXPECT_NE(
        json.find("  \"process_ms\": 1930,\n  \"startup_ms\": 150,\n  \"waiting_ms\": 880,\n"),
        std::string::npos)
        << json;
    EXPECT_NE(
        json.find("  \"workers\": [\n"
                  "    {\"worker\": 1, \"sources\": 2, \"startup_ms\": 120, \"library_ms\": 401, "
                  "\"driver_ms\": 99, \"idle_ms\": 280},\n"
                  "    {\"worker\": 2, \"sources\": 0, \"startup_ms\": 30, \"library_ms\": 0, "
                  "\"driver_ms\": 0, \"idle_ms\": 0}\n"
                  "  ],\n"),
        std::string::npos)
        << json;
}

// ---- Atomic file writing ------------------------------------------------------

class ReportFile : public SessionFixture {
protected:
    // Names in the scratch folder other than Except.
    Strings OtherFiles(const std::string& Except) const {
        Strings names;
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((Scratch / "*").c_str(), &found);
        // On failure there is no search handle to close, so this returns before FindClose.
        if (search == INVALID_HANDLE_VALUE)
            return names;
        // The first entry arrives with the opening of the search, so the body has to run before
        // FindNextFileA is asked for another.
        do {
            std::string name = found.cFileName;
            if (name != "." && name != ".." && name != Except)
                names.push_back(name);
        } while (FindNextFileA(search, &found));
        FindClose(search);
        return names;
    }
};

// The old content is longer than the new, so overwriting in place without truncating would leave a
// tail behind and fail the comparison.
TEST_F(ReportFile, ReplacesAnOlderFileAndLeavesNoTemporaryFile) {
    Scratch.Write("r.json", "an older and much longer report that must go entirely\n");
    ASSERT_TRUE(WriteFileAtomically(At("r.json"), "{}\n"));
    EXPECT_EQ(Scratch.Read("r.json"), "{}\n");
    EXPECT_EQ(OtherFiles("r.json"), Strings{});
}

// Two ways to fail: the folder of the target does not exist, or the target name is itself a folder
// and cannot be replaced by a file. After both, the scratch folder may hold nothing but the folder
// made here.
TEST_F(ReportFile, FailsWithoutLeavingATemporaryFile) {
    EXPECT_FALSE(WriteFileAtomically(At("missing\\r.json"), "{}\n"));
    CreateDirectoryA(At("folder.json").c_str(), nullptr);
    EXPECT_FALSE(WriteFileAtomically(At("folder.json"), "{}\n"));
    EXPECT_EQ(OtherFiles("folder.json"), Strings{});
}

// ---- Publishing after a run -------------------------------------------------------

class PublishedReport : public SessionFixture {
protected:
    // Creates the session bound to the compiler library. This has to wait until a test calls it,
    // because Library is a member of this class and is constructed after the base fixture.
    // Publishing comes last, since it reports the counters and the result of CompileAll.
    TRecordingSession& Run(const std::string& CommandLine) {
        TRecordingSession& s = Session(true);
        s.ParseCommandLine(CommandLine);
        Ok = s.CompileAll();
        PublishRunReport(s, Ok);
        return s;
    }

    FakeCompilerLibrary Library;
    bool Ok = false;
};

TEST_F(PublishedReport, NothingWithoutTheOption) {
    Run("a.cpp");
    EXPECT_EQ(Out.Text(), "");
    EXPECT_EQ(Err.Text(), "");
}

TEST_F(PublishedReport, ConsoleFormCountsCompiledAndFailedSources) {
    // The fake compiler reports failure with 0 and success with 1, so b.cpp fails.
    Library.Compile = [](const std::string& Name) { return Name == "b.cpp" ? 0u : 1u; };
    Run("-report a.cpp b.cpp");
    EXPECT_FALSE(Ok);
    Strings lines = ferrule::test::Lines(Out.Text());
    ASSERT_GE(lines.size(), 2u) << Out.Text();
    EXPECT_EQ(lines[0], "Run report:");
    // A failed source counts as compiled too: two were compiled, and one of these failed.
    EXPECT_EQ(lines[1], "  Sources        2 compiled, 1 failed, 0 up to date");
    // Counts the rows of the Slowest block by their "lines" column. There are two, so the failed
    // source is timed as well.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find(" lines  ") != std::string::npos;
                            }),
              2);
    EXPECT_FALSE(Scratch.Exists("r.json"));
}

// The relative name r.json lands in the scratch folder because the fixture made that the current
// directory. Naming a file does not switch on the console form.
TEST_F(PublishedReport, FileFormAloneWritesNothingOnTheConsole) {
    Run("-report=r.json a.cpp");
    EXPECT_EQ(Out.Text(), "");
    std::string json = Scratch.Read("r.json");
    EXPECT_NE(json.find("\"ok\": true,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"sources_compiled\": 1,"), std::string::npos) << json;
    EXPECT_NE(json.find("{\"file\": \"a.cpp\", "), std::string::npos) << json;
}

// Both forms of the option may be given together. The file that cannot be written costs a warning,
// and the console report still appears.
TEST_F(PublishedReport, UnwritableFileIsAWarningNamingIt) {
    Run("-report -report=missing\\r.json a.cpp");
    EXPECT_TRUE(Ok);
    EXPECT_EQ(Err.Text(), "Warning W0000: Cannot write report file missing\\r.json\n");
    EXPECT_EQ(Out.Text().rfind("Run report:\n", 0), 0u);
}

TEST_F(PublishedReport, LibraryShareLeavesOutTheTimeInsideCallbacks) {
    Library.Compile = [](const std::string& Name) {
        // Calls back into the session from inside the compile, a hundred times over the two
        // sources, so that CallbackTicks has time to collect.
        for (int i = 0; i < 50; ++i)
            CompilerCallbacks.OnFileDate(Name.c_str());
        return 1u;
    };
    TRecordingSession& s = Run("a.cpp b.cpp");
    const TRunCounters& c = s.FCounters;
    EXPECT_EQ(c.SourcesCompiled, 2);
    EXPECT_EQ(c.Sources.size(), 2u);
    EXPECT_GT(c.CallbackTicks, 0u);
    // Both shares are parts of the loop's time. If time spent in callbacks were also left in
    // LibraryTicks, it would count twice and the sum could exceed the loop.
    EXPECT_LE(c.LibraryTicks + c.CallbackTicks, c.LoopTicks);
}
