#include <gtest/gtest.h>

#include <windows.h>

#include "JsonReader.h"
#include "trace/Trace.h"

using ferrule::test::JsonValue;
using ferrule::test::ParseJson;

namespace {

TTraceEvent Span(const std::string& Name, int Process, uint32_t Thread, int64_t Start, int64_t End,
                 const std::string& Args = "") {
    TTraceEvent event;
    event.Name = Name;
    event.Category = "compile";
    event.Process = Process;
    event.Thread = Thread;
    event.Start = Start;
    event.End = End;
    event.Args = Args;
    return event;
}

TTraceEvent Named(TTracePhase Phase, const std::string& Name, int Process, uint32_t Thread = 0) {
    TTraceEvent event;
    event.Phase = Phase;
    event.Name = Name;
    event.Process = Process;
    event.Thread = Thread;
    return event;
}

// A trace that collects into a list, for the spans' own behaviour.
struct TListTrace : TTrace {
    void Add(TTraceEvent Event) override { Events.push_back(std::move(Event)); }
    std::vector<TTraceEvent> Events;
};

} // namespace

// Metadata first by lane, then spans by lane, thread and start, an enclosing span before
// what it encloses; times in microseconds from the origin at the clock's
// frequency (here 10 ticks a microsecond, the origin at tick 1000).
TEST(TraceJson, IsTheEventFormatOrderedByLaneWithTimesInMicroseconds) {
    const std::vector<TTraceEvent> events = {
        Span("b.cpp", WorkerLane(0), WorkerThread, 1500, 1620, "\"lines\": 3"),
        Span("a.cpp", RunLane, 7, 1100, 1199),
        Span("replay", RunLane, 7, 1100, 1300),
        Named(TTracePhase::ProcessName, "worker 1", WorkerLane(0)),
        Named(TTracePhase::ThreadName, "turns", RunLane, 7),
    };
    EXPECT_EQ(FormatTraceJson(events, 1000, 10000000),
              "{\"traceEvents\": [\n"
              "{\"name\": \"thread_name\", \"ph\": \"M\", \"pid\": 1, \"tid\": 7, \"args\": "
              "{\"name\": \"turns\"}},\n"
              "{\"name\": \"process_name\", \"ph\": \"M\", \"pid\": 2, \"args\": {\"name\": "
              "\"worker 1\"}},\n"
              "{\"name\": \"replay\", \"cat\": \"compile\", \"ph\": \"X\", \"ts\": 10, \"dur\": "
              "20, \"pid\": 1, \"tid\": 7, \"args\": {}},\n"
              "{\"name\": \"a.cpp\", \"cat\": \"compile\", \"ph\": \"X\", \"ts\": 10, \"dur\": 9, "
              "\"pid\": 1, \"tid\": 7, \"args\": {}},\n"
              "{\"name\": \"b.cpp\", \"cat\": \"compile\", \"ph\": \"X\", \"ts\": 50, \"dur\": 12, "
              "\"pid\": 2, \"tid\": 1, \"args\": {\"lines\": 3}}\n"
              "], \"displayTimeUnit\": \"ms\"}\n");
}

// Names a viewer's parser must take: quotes, backslashes, control characters
// and ANSI bytes beyond ASCII, which become UTF-8.
TEST(TraceJson, EscapesNamesIntoValidJson) {
    const std::string name = "C:\\p\\\"odd\"\tname\x01\xE9.cpp";
    TListTrace list;
    {
        TTraceSpan span = TTraceSpan::Compile(&list, name, false);
        span.Arg("file", name);
    }
    ASSERT_EQ(list.Events.size(), 1u);
    JsonValue trace;
    std::string error;
    ASSERT_TRUE(ParseJson(FormatTraceJson(list.Events, 0, 1000), trace, error)) << error;
    const JsonValue& span = trace["traceEvents"].Array.at(0);
    std::string expected = name;
    expected.replace(expected.find('\xE9'), 1, "\xC3\xA9");
    EXPECT_EQ(span["name"].String, expected);
    EXPECT_EQ(span["args"]["file"].String, expected);
    EXPECT_EQ(trace["displayTimeUnit"].String, "ms");
}

// Each end is rounded down alone: spans that nest or follow each other in
// ticks still do in microseconds, at any frequency and past 32 bits.
TEST(TraceJson, RoundingKeepsSpansNestedAndInOrder) {
    const int64_t origin = int64_t(1) << 40;
    const int64_t frequency = 3579545;
    const std::vector<TTraceEvent> events = {
        Span("outer", RunLane, 1, origin + 10, origin + 50),
        Span("inner", RunLane, 1, origin + 12, origin + 49),
        Span("next", RunLane, 1, origin + 50, origin + 51),
        Span("late", RunLane, 1, origin + frequency * 5000 + 7, origin + frequency * 5001),
    };
    JsonValue trace;
    std::string error;
    ASSERT_TRUE(ParseJson(FormatTraceJson(events, origin, frequency), trace, error)) << error;
    const auto& spans = trace["traceEvents"].Array;
    ASSERT_EQ(spans.size(), 4u);
    auto end = [](const JsonValue& Span) { return Span["ts"].Number + Span["dur"].Number; };
    EXPECT_LE(spans[0]["ts"].Number, spans[1]["ts"].Number);
    EXPECT_LE(end(spans[1]), end(spans[0]));
    EXPECT_GE(spans[2]["ts"].Number, end(spans[0]));
    EXPECT_EQ(spans[3]["ts"].Number, 5000.0 * 1000000 + 1);
    EXPECT_EQ(spans[3]["dur"].Number, 1000000.0 - 1);
}

// A span ends once, whether ended early, moved or destroyed; its arguments
// keep their order and form.
TEST(TraceSpan, EndsOnceWithItsArguments) {
    TListTrace list;
    {
        TTraceSpan span(&list, "cache lookup", "a.cpp");
        span.Arg("result", "hit");
        span.Arg("bytes", int64_t(1) << 33);
        TTraceSpan moved(std::move(span));
        moved.End();
        moved.Arg("late", "ignored");
    }
    TTraceSpan(&list, "wait");
    ASSERT_EQ(list.Events.size(), 2u);
    const TTraceEvent& lookup = list.Events[0];
    EXPECT_EQ(lookup.Name, "cache lookup");
    EXPECT_EQ(lookup.Category, "cache lookup");
    EXPECT_EQ(lookup.Args, "\"file\": \"a.cpp\", \"result\": \"hit\", \"bytes\": 8589934592");
    EXPECT_EQ(lookup.Process, RunLane);
    EXPECT_EQ(lookup.Thread, GetCurrentThreadId());
    EXPECT_LE(lookup.Start, lookup.End);
    EXPECT_EQ(list.Events[1].Args, "");
}
