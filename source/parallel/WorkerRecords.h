// The records a compile worker and its coordinator exchange over their pipes:
// a job (one source to compile) one way; the file's messages, context lines,
// progress and console text, then its outcome, the other way. Pure encoding
// and decoding of bytes; WorkerPipe moves them.
#pragma once

#include <cstdint>
#include <string>

#include "session/CompileOutcome.h"
#include "trace/Trace.h"

enum class TRecordKind : uint8_t {
    Job = 1,           // coordinator to worker: compile FileName into the object Text
    Message = 2,       // ShowMessage
    Context = 3,       // ShowContext
    Progress = 4,      // ShowProgress; Extra carries the file's lines so far
    ProgressStep = 5,  // ShowProgressStep; Line and Context carry its two values
    Fatal = 6,         // ShowFatal
    Output = 7,        // text written straight to standard output
    ErrorOutput = 8,   // text written straight to standard error
    Help = 9,          // the compiler rejected an option: the help screen, then the end
    Done = 10,         // the file's outcome
    Failed = 11,       // an error escaped the compile; Text is its message
    ChildStdOut = 12,  // bytes a child program (the assembler) wrote to standard output
    ChildStdErr = 13,  // the same for standard error
    Ready = 14,        // worker to coordinator: bound and waiting for its first job
    Arguments = 15,    // coordinator to worker, first: the run's command line in Text, its
                       // progress settings in Extra (the bits below), in Args the blobs
                       // the cache server sent the run damaged
    Span = 16,         // worker to coordinator, under -trace=: a span (SpanRecord)
    CacheWarning = 17, // ShowCacheWarning: the subject in FileName
    CacheUploads = 18, // worker to coordinator after its last job: the bytes its uploads to a
                       // cache server sent (Lines) and got (Position) since its last outcome
};

// The bits of an Arguments record's Extra: the run is verbose; its own
// process writes to a console (which shows progress less often).
constexpr int32_t ArgumentsVerbose = 1;
constexpr int32_t ArgumentsConsoleOutput = 2;

struct TWorkerRecord {
    TRecordKind Kind = TRecordKind::Done;
    uint8_t MessageKind = 0;
    int32_t Number = 0;
    int32_t Line = 0;
    int32_t Context = 0;
    int32_t Extra = 0;
    int64_t Lines = 0;
    int64_t Position = 0;
    std::string FileName;
    std::string Text;
    // Job: the file's own compiler arguments.
    std::string Args;
    // Job: where the worker writes the file's outputs until its turn
    // (WorkerOutputs.h).
    std::string Folder;
    // Done only.
    TFileOutcome Outcome;
};

std::string EncodeRecord(const TWorkerRecord& Record);
// False when Bytes are not exactly one well-formed record.
bool DecodeRecord(const std::string& Bytes, TWorkerRecord& Record);

// A span of a worker's trace as a record: its name in Text, category in
// FileName, arguments in Args, start and end ticks in Lines and Position.
TWorkerRecord SpanRecord(const TTraceEvent& Span);
// The span of such a record, in the lane of Worker.
TTraceEvent RecordedSpan(const TWorkerRecord& Record, int Worker);
