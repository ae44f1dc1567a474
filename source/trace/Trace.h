// The timeline of a run for -trace=<file>: spans of what each process of the
// run did, on one clock, written as JSON in the Trace Event Format that
// trace viewers open. Without -trace= the session has no trace and a span
// does nothing but test a null pointer.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Lanes (the format's "pid"): the run's own process, then its workers.
constexpr int RunLane = 1;
inline int WorkerLane(int Worker) {
    return Worker + 2;
}
// The one thread of a worker lane.
constexpr uint32_t WorkerThread = 1;

enum class TTracePhase : uint8_t {
    Complete = 1,    // a span: Start to End
    ProcessName = 2, // names the lane Process
    ThreadName = 3,  // names the thread Thread of the lane Process
};

struct TTraceEvent {
    TTracePhase Phase = TTracePhase::Complete;
    // Shown on the span; a lane's or thread's name for the others.
    std::string Name;
    std::string Category;
    // TraceClock ticks.
    int64_t Start = 0;
    int64_t End = 0;
    int Process = RunLane;
    uint32_t Thread = 0;
    // The span's arguments as JSON object members ("\"lines\": 12"), or empty.
    std::string Args;
};

// The system's performance counter: one clock for every process of the run
// (under Wine too: a child's reading falls between its parent's readings
// before and after its start).
int64_t TraceClock();
int64_t TraceClockFrequency();

// Where a process's events go: the run's own log, or a worker's pipe to it.
class TTrace {
public:
    virtual ~TTrace() = default;
    // From any thread.
    virtual void Add(TTraceEvent Event) = 0;
};

// A span from its construction to its end; nothing at all with no trace.
class TTraceSpan {
public:
    // Named and categorised Name ("cache lookup"), with File as its "file"
    // argument unless empty.
    TTraceSpan(TTrace* Trace, const char* Name, const std::string& File = std::string());
    // A source's compile: named by the source; Category "compile", or
    // "precompiled header" for the generated source that builds it.
    static TTraceSpan Compile(TTrace* Trace, const std::string& Source, bool PchFirst);
    TTraceSpan(TTraceSpan&& Other) noexcept;
    TTraceSpan(const TTraceSpan&) = delete;
    TTraceSpan& operator=(const TTraceSpan&) = delete;
    TTraceSpan& operator=(TTraceSpan&&) = delete;
    ~TTraceSpan() { End(); }

    void Arg(const char* Key, const std::string& Value);
    void Arg(const char* Key, const char* Value) { Arg(Key, std::string(Value)); }
    void Arg(const char* Key, int64_t Value);
    // Ends the span now rather than at its destruction.
    void End();

private:
    explicit TTraceSpan(TTrace* Trace) : FTrace(Trace) {}

    TTrace* FTrace;
    TTraceEvent FEvent;
};

// A span of the calling thread from Start to now.
TTraceEvent SpanSince(const char* Name, int64_t Start);

// Names the calling thread's lane in the run's own process.
void NameThisThread(TTrace* Trace, const std::string& Name);
void NameLane(TTrace* Trace, int Process, const std::string& Name);

// The events of a run, collected in its own process; spans of its threads
// are stamped with their thread, workers' arrive with their lane.
class TTraceLog : public TTrace {
public:
    // The trace's time 0 is the clock's Origin.
    explicit TTraceLog(int64_t Origin = TraceClock());
    void Add(TTraceEvent Event) override;
    // The whole trace as JSON.
    std::string Json() const;

private:
    const int64_t FOrigin;
    mutable std::mutex FLock;
    std::vector<TTraceEvent> FEvents;
};

// The Trace Event Format's JSON object of Events: metadata first, then the
// spans by lane and start; times in microseconds since Origin at Frequency
// ticks per second.
std::string FormatTraceJson(std::vector<TTraceEvent> Events, int64_t Origin, int64_t Frequency);
