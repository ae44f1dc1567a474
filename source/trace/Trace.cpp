#include "trace/Trace.h"

#include <windows.h>

#include <algorithm>
#include <tuple>

#include "JsonText.h"

int64_t TraceClock() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

int64_t TraceClockFrequency() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

TTraceSpan::TTraceSpan(TTrace* Trace, const char* Name, const std::string& File) : FTrace(Trace) {
    if (!FTrace)
        return;
    FEvent.Name = Name;
    FEvent.Category = Name;
    FEvent.Thread = GetCurrentThreadId();
    if (!File.empty())
        Arg("file", File);
    FEvent.Start = TraceClock();
}

TTraceSpan TTraceSpan::Compile(TTrace* Trace, const std::string& Source, bool PchFirst) {
    TTraceSpan span(Trace);
    if (Trace) {
        span.FEvent.Name = Source;
        span.FEvent.Category = PchFirst ? "precompiled header" : "compile";
        span.FEvent.Thread = GetCurrentThreadId();
        span.FEvent.Start = TraceClock();
    }
    return span;
}

TTraceSpan::TTraceSpan(TTraceSpan&& Other) noexcept
    : FTrace(Other.FTrace), FEvent(std::move(Other.FEvent)) {
    Other.FTrace = nullptr;
}

void TTraceSpan::Arg(const char* Key, const std::string& Value) {
    if (!FTrace)
        return;
    if (!FEvent.Args.empty())
        FEvent.Args += ", ";
    FEvent.Args += JsonString(Key) + ": " + JsonString(Value);
}

void TTraceSpan::Arg(const char* Key, int64_t Value) {
    if (!FTrace)
        return;
    if (!FEvent.Args.empty())
        FEvent.Args += ", ";
    FEvent.Args += JsonString(Key) + ": " + std::to_string(Value);
}

void TTraceSpan::End() {
    if (!FTrace)
        return;
    FEvent.End = TraceClock();
    TTrace* trace = FTrace;
    FTrace = nullptr;
    trace->Add(std::move(FEvent));
}

TTraceEvent SpanSince(const char* Name, int64_t Start) {
    TTraceEvent event;
    event.Name = event.Category = Name;
    event.Start = Start;
    event.End = TraceClock();
    event.Thread = GetCurrentThreadId();
    return event;
}

void NameThisThread(TTrace* Trace, const std::string& Name) {
    if (!Trace)
        return;
    TTraceEvent event;
    event.Phase = TTracePhase::ThreadName;
    event.Name = Name;
    event.Thread = GetCurrentThreadId();
    Trace->Add(std::move(event));
}

void NameLane(TTrace* Trace, int Process, const std::string& Name) {
    if (!Trace)
        return;
    TTraceEvent event;
    event.Phase = TTracePhase::ProcessName;
    event.Name = Name;
    event.Process = Process;
    Trace->Add(std::move(event));
}

TTraceLog::TTraceLog(int64_t Origin) : FOrigin(Origin) {
}

void TTraceLog::Add(TTraceEvent Event) {
    std::lock_guard<std::mutex> hold(FLock);
    FEvents.push_back(std::move(Event));
}

std::string TTraceLog::Json() const {
    std::lock_guard<std::mutex> hold(FLock);
    return FormatTraceJson(FEvents, FOrigin, TraceClockFrequency());
}

namespace {

// Each end is rounded alone, so that spans that nest in ticks nest in
// microseconds too.
int64_t Microseconds(int64_t Ticks, int64_t Origin, int64_t Frequency) {
    const int64_t since = Ticks - Origin;
    return since / Frequency * 1000000 + since % Frequency * 1000000 / Frequency;
}

std::string MetadataJson(const TTraceEvent& Event) {
    const bool thread = Event.Phase == TTracePhase::ThreadName;
    std::string json = std::string("{\"name\": \"") + (thread ? "thread_name" : "process_name") +
                       "\", \"ph\": \"M\", \"pid\": " + std::to_string(Event.Process);
    if (thread)
        json += ", \"tid\": " + std::to_string(Event.Thread);
    return json + ", \"args\": {\"name\": " + JsonString(Event.Name) + "}}";
}

std::string SpanJson(const TTraceEvent& Event, int64_t Origin, int64_t Frequency) {
    const int64_t start = Microseconds(Event.Start, Origin, Frequency);
    const int64_t end = Microseconds(std::max(Event.Start, Event.End), Origin, Frequency);
    return "{\"name\": " + JsonString(Event.Name) + ", \"cat\": " + JsonString(Event.Category) +
           ", \"ph\": \"X\", \"ts\": " + std::to_string(start) +
           ", \"dur\": " + std::to_string(end - start) +
           ", \"pid\": " + std::to_string(Event.Process) +
           ", \"tid\": " + std::to_string(Event.Thread) + ", \"args\": {" + Event.Args + "}}";
}

} // namespace

std::string FormatTraceJson(std::vector<TTraceEvent> Events, int64_t Origin, int64_t Frequency) {
    // Metadata first; spans by lane, then start, the longer (enclosing) first.
    std::stable_sort(Events.begin(), Events.end(), [](const TTraceEvent& A, const TTraceEvent& B) {
        const bool aSpan = A.Phase == TTracePhase::Complete,
                   bSpan = B.Phase == TTracePhase::Complete;
        return std::make_tuple(aSpan, A.Process, A.Thread, A.Start, B.End) <
               std::make_tuple(bSpan, B.Process, B.Thread, B.Start, A.End);
    });
    std::string json = "{\"traceEvents\": [";
    const char* separator = "\n";
    for (const TTraceEvent& event : Events) {
        json += separator;
        json += event.Phase == TTracePhase::Complete ? SpanJson(event, Origin, Frequency)
                                                     : MetadataJson(event);
        separator = ",\n";
    }
    return json + "\n], \"displayTimeUnit\": \"ms\"}\n";
}
