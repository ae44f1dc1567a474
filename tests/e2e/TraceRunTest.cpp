// -trace=<file>: the run's timeline as a file the trace viewers open, with
// every process of the run in its lane and the spans of each lane nested.
#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "CompilerRunFixture.h"
#include "JsonReader.h"

using namespace ferrule::test;

namespace {

using Strings = std::vector<std::string>;

// The lane (pid) of worker W, counted from 0; the run's own is 1.
int WorkerLaneOf(int W) {
    return W + 2;
}

// A complete event of the trace.
struct Span {
    std::string Name;
    std::string Category;
    int64_t Start = 0;
    int64_t End = 0;
    int Lane = 0;
    int64_t Thread = 0;
    const JsonValue* Args = nullptr;
};

struct Trace {
    std::vector<Span> Spans;
    // Lane (pid) -> the name its metadata gives.
    std::map<int, std::string> Lanes;

    std::vector<Span> Of(const std::string& Category, int Lane = 0) const {
        std::vector<Span> found;
        for (const Span& span : Spans)
            if (span.Category == Category && (Lane == 0 || span.Lane == Lane))
                found.push_back(span);
        return found;
    }
};

// Parses the file as a viewer would: one JSON object whose events all have
// the fields of their phase.
void ReadTrace(const std::string& Text, JsonValue& Json, Trace& Out) {
    std::string error;
    ASSERT_TRUE(ParseJson(Text, Json, error)) << error << "\n" << Text;
    ASSERT_EQ(Json["traceEvents"].Type, JsonValue::Kind::Array) << Text;
    for (const JsonValue& event : Json["traceEvents"].Array) {
        const std::string phase = event["ph"].String;
        ASSERT_TRUE(phase == "X" || phase == "M") << phase;
        ASSERT_EQ(event["pid"].Type, JsonValue::Kind::Number);
        if (phase == "M") {
            if (event["name"].String == "process_name")
                Out.Lanes[int(event["pid"].Number)] = event["args"]["name"].String;
            continue;
        }
        for (const char* key : {"ts", "dur", "tid"})
            ASSERT_EQ(event[key].Type, JsonValue::Kind::Number) << key;
        ASSERT_GE(event["dur"].Number, 0);
        Span span;
        span.Name = event["name"].String;
        span.Category = event["cat"].String;
        span.Start = int64_t(event["ts"].Number);
        span.End = span.Start + int64_t(event["dur"].Number);
        span.Lane = int(event["pid"].Number);
        span.Thread = int64_t(event["tid"].Number);
        span.Args = &event["args"];
        Out.Spans.push_back(span);
    }
}

// Within each thread of each lane, two spans nest or follow each other.
void ExpectNestedPerThread(const Trace& T) {
    std::map<std::pair<int, int64_t>, std::vector<Span>> threads;
    for (const Span& span : T.Spans)
        threads[{span.Lane, span.Thread}].push_back(span);
    for (auto& thread : threads) {
        std::vector<Span>& spans = thread.second;
        std::sort(spans.begin(), spans.end(), [](const Span& A, const Span& B) {
            return std::make_tuple(A.Start, -A.End) < std::make_tuple(B.Start, -B.End);
        });
        // The spans still open at each start.
        std::vector<const Span*> open;
        for (const Span& span : spans) {
            while (!open.empty() && open.back()->End <= span.Start)
                open.pop_back();
            if (!open.empty()) {
                EXPECT_LE(span.End, open.back()->End)
                    << span.Name << " overlaps " << open.back()->Name << " in lane " << span.Lane
                    << ", thread " << span.Thread;
            }
            open.push_back(&span);
        }
    }
}

bool Contains(const Span& Outer, const Span& Inner) {
    return Outer.Start <= Inner.Start && Inner.End <= Outer.End;
}

class TraceRun : public CompilerRun {
protected:
    void SetUp() override {
        Project.Write("inc\\h.h", "#define H 1\n");
        Project.Write("inc\\all.h", "#include \"h.h\"\n");
        for (const char* name : {"a", "b", "c", "d", "e", "f"})
            Project.Write(name + std::string(".cpp"),
                          "#include \"h.h\"\nint " + std::string(name) + " = H;\n");
        Project.Write("bad.cpp", "int bad;\n#error broken\n");
        Project.Write("out\\.keep", "");
    }
    ProgramResult Traced(const std::string& Arguments, EnvironmentOverrides Env = {}) {
        ProgramResult run = Run("-q -trace=out\\t.json -Iinc " + Arguments, 'x', Env);
        if (Project.Exists("out\\t.json"))
            ReadTrace(Project.Read("out\\t.json"), Json, Timeline);
        return run;
    }
    // The compile spans' sources, as the compiler got them.
    Strings Compiled(const std::string& Category = "compile") const {
        Strings names;
        for (const Span& span : Timeline.Of(Category))
            names.push_back(span.Name);
        std::sort(names.begin(), names.end());
        return names;
    }
    Strings Sources(const Strings& Names) const {
        Strings paths;
        for (const std::string& name : Names)
            paths.push_back(Project / name);
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    JsonValue Json;
    Trace Timeline;
};

// Workers only: every source once, in a worker's lane, with its result; each
// worker started has its lane, its start-up and its own preparation inside
// that (the processes' clocks agree); the run's own lane shows each file's
// turn and the move of its object.
TEST_F(TraceRun, ParallelRunHasEverySourceOnceAndALanePerWorker) {
    ProgramResult run = Traced("-parallel=3 a.cpp b.cpp bad.cpp c.cpp d.cpp e.cpp f.cpp",
                               {{"FERRULECC_WORKERS_ONLY", "1"}, {"STAGE_COMPILE_MS", "40"}});
    ASSERT_EQ(run.ExitCode, 1u) << run.Out << run.Err;
    ASSERT_FALSE(Timeline.Spans.empty());
    EXPECT_EQ(Json["displayTimeUnit"].String, "ms");
    ExpectNestedPerThread(Timeline);

    EXPECT_EQ(Compiled(),
              Sources({"a.cpp", "b.cpp", "bad.cpp", "c.cpp", "d.cpp", "e.cpp", "f.cpp"}));
    for (const Span& compile : Timeline.Of("compile")) {
        EXPECT_GE(compile.Lane, WorkerLaneOf(0)) << compile.Name;
        const bool bad = compile.Name == Project / "bad.cpp";
        EXPECT_EQ((*compile.Args)["result"].String, bad ? "failed" : "ok") << compile.Name;
        EXPECT_EQ((*compile.Args)["lines"].Number, bad ? 2 : 3) << compile.Name;
    }

    const std::vector<Span> starts = Timeline.Of("worker start");
    ASSERT_GE(starts.size(), 1u);
    ASSERT_LE(starts.size(), 3u);
    EXPECT_EQ(Timeline.Lanes.at(1), "ferrulecc");
    EXPECT_EQ(Timeline.Lanes.size(), 1 + starts.size());
    for (size_t w = 0; w < starts.size(); ++w) {
        const int lane = WorkerLaneOf(int(w));
        SCOPED_TRACE("worker " + std::to_string(w + 1));
        EXPECT_EQ(Timeline.Lanes[lane], "worker " + std::to_string(w + 1));
        const std::vector<Span> startUp = Timeline.Of("start-up", lane);
        ASSERT_EQ(startUp.size(), 1u);
        EXPECT_LE(startUp[0].Start, starts[w].Start + 1);
        // Its own reading of the clock from its first moment to its first
        // record falls inside the coordinator's.
        for (const Span& prepare : Timeline.Of("prepare", lane))
            EXPECT_TRUE(Contains(startUp[0], prepare));
        for (const Span& compile : Timeline.Of("compile", lane))
            EXPECT_GE(compile.Start, startUp[0].End);
    }
    // A worker that compiled was ready and prepared, and was handed the
    // source: the compile lies in the worker's job of it.
    for (const Span& compile : Timeline.Of("compile")) {
        EXPECT_EQ(Timeline.Of("prepare", compile.Lane).size(), 1u) << compile.Lane;
        const std::vector<Span> jobs = Timeline.Of("job", compile.Lane);
        EXPECT_TRUE(std::any_of(jobs.begin(), jobs.end(), [&](const Span& Job) {
            return (*Job.Args)["file"].String == compile.Name && Contains(Job, compile);
        })) << compile.Name;
    }
    Strings handedOut;
    for (const Span& handOut : Timeline.Of("hand-out", 1))
        handedOut.push_back((*handOut.Args)["file"].String);
    std::sort(handedOut.begin(), handedOut.end());
    EXPECT_EQ(handedOut, Compiled());

    // The run's own lane: a turn per file, in which what its compile left
    // moves into place.
    const std::vector<Span> replays = Timeline.Of("replay", 1);
    ASSERT_EQ(replays.size(), 7u);
    EXPECT_EQ(Timeline.Of("commit", 1).size(), 7u);
    for (const Span& commit : Timeline.Of("commit", 1))
        EXPECT_TRUE(std::any_of(replays.begin(), replays.end(),
                                [&](const Span& R) { return Contains(R, commit); }));
    EXPECT_FALSE(Timeline.Of("wait", 1).empty());
}

// One process: the checks of -automake, the precompiled header's compile
// and the library build in the run's own lane, and no worker lane.
TEST_F(TraceRun, OneProcessRunHasItsStepsInItsOwnLane) {
    ASSERT_EQ(Run("-q -parallel=1 -pch=all.h -Iinc a.cpp b.cpp").ExitCode, 0u);
    // The header is built again, b.cpp is newer than its object, c.cpp has
    // none.
    Project.Remove("all.h.pch");
    Project.SetTime("b.cpp", 2030, 1, 1);
    ProgramResult run = Traced("-parallel=1 -automake -pch=all.h -autolib=x.lib a.cpp b.cpp c.cpp");
    ASSERT_EQ(run.ExitCode, 0u) << run.Out << run.Err;
    ExpectNestedPerThread(Timeline);
    EXPECT_EQ(Timeline.Lanes, (std::map<int, std::string>{{1, "ferrulecc"}}));
    for (const Span& span : Timeline.Spans)
        EXPECT_EQ(span.Lane, 1) << span.Name;

    // a.cpp's object is older than nothing it names: skipped.
    EXPECT_EQ(Compiled(), Sources({"b.cpp", "c.cpp"}));
    const std::vector<Span> pch = Timeline.Of("precompiled header");
    ASSERT_EQ(pch.size(), 1u);
    EXPECT_EQ((*pch[0].Args)["result"].String, "ok");
    std::map<std::string, std::string> checks;
    for (const Span& check : Timeline.Of("automake check"))
        checks[(*check.Args)["file"].String] = (*check.Args)["result"].String;
    // The generated source that builds the header is checked too.
    EXPECT_EQ(checks, (std::map<std::string, std::string>{{Project / "a.cpp", "up to date"},
                                                          {Project / "b.cpp", "stale"},
                                                          {Project / "c.cpp", "stale"},
                                                          {Project / "inc\\all.h.cpp", "stale"}}));
    const std::vector<Span> library = Timeline.Of("library build");
    ASSERT_EQ(library.size(), 1u);
    EXPECT_EQ((*library[0].Args)["file"].String, "x.lib");
    // The library is built after every compile.
    for (const Span& compile : Timeline.Of("compile"))
        EXPECT_LE(compile.End, library[0].Start);
}

// A trace file that cannot be written, after a run that succeeds or fails.
struct UnwritableTraceCase {
    const char* Name;
    const char* Source;
    unsigned ExitCode;
};

void PrintTo(const UnwritableTraceCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class UnwritableTrace : public CompilerRun,
                        public testing::WithParamInterface<UnwritableTraceCase> {};

TEST_P(UnwritableTrace, IsAWarningNamingTheFileAndLeavesTheExitCode) {
    const UnwritableTraceCase& c = GetParam();
    Project.Write("s.cpp", c.Source);
    ProgramResult run = Run("-q -trace=no\\such\\t.json s.cpp");
    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Out << run.Err;
    EXPECT_EQ(Lines(run.Err).back(), "Warning W0000: Cannot write trace file no\\such\\t.json")
        << run.Err;
    // The compile itself is as without the option.
    EXPECT_EQ(Project.Exists("s.obj"), c.ExitCode == 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, UnwritableTrace,
                         testing::Values(UnwritableTraceCase{"Compiled", "int s;\n", 0},
                                         UnwritableTraceCase{"Failed", "#error no\n", 1}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
