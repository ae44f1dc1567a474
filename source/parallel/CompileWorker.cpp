// The worker side of a parallel run: the session as a worker process runs
// it, sending what a compile shows back to the coordinator instead of
// printing it.
#include <functional>
#include <stdexcept>

#include "Utils.h"
#include "parallel/ParallelCompile.h"
#include "parallel/Recorder.h"
#include "parallel/WorkerOutputs.h"
#include "parallel/WorkerPipe.h"
#include "session/Bcc32Compiler.h"
#include "session/CompileCache.h"
#include "session/FileAccess.h"
#include "session/RunPreparation.h"
#include "session/SharedFiles.h"
#include "trace/Trace.h"

namespace {

// A worker's trace: each span goes to the coordinator as a record, which puts
// it into the worker's lane of the run's trace.
class TSpanSender : public TTrace {
public:
    using TSend = std::function<void(const TWorkerRecord& Record)>;
    explicit TSpanSender(TSend ASend) : FSend(std::move(ASend)) {}
    void Add(TTraceEvent Event) override {
        // The coordinator names the worker's lanes.
        if (Event.Phase == TTracePhase::Complete)
            FSend(SpanRecord(Event));
    }

private:
    TSend FSend;
};

// A worker's session: a session as the run's own process parsed it, whose
// events go as records to the coordinator, and whose current file's outputs
// go into a folder of their own until the file's turn.
class TWorkerSession : public TCompiler {
public:
    explicit TWorkerSession(HANDLE ARecords)
        : TCompiler(true), FRecords(ARecords),
          FRecorder(*this, [this](const TWorkerRecord& Record) { Send(Record); }),
          FSpans([this](const TWorkerRecord& Record) { Send(Record); }) {
        SetEvents(&FRecorder);
    }

    // The run as its own process prepared it: its command line, and the
    // progress its front end shows (an IDE link's) and how (Settings, the
    // Arguments bits).
    void Prepare(const std::string& CommandLine, int32_t Settings, HANDLE SharedFiles) {
        // Its files come one by one: the run's many file names are not
        // searched for again in every worker.
        PrepareRun(*this, CommandLine, TFileNames::Ignored);
        if (!FTraceFile.empty())
            FTrace = &FSpans;
        FVerbose = (Settings & ArgumentsVerbose) != 0;
        FConsoleOutput = (Settings & ArgumentsConsoleOutput) != 0;
        // The run's own process shows what the cache's settings and store
        // give to say; the worker only keeps its compiles.
        OpenCache(true);
        PrepareLoop();
        // Without the run's table (it could not be mapped) the worker reads
        // every file itself.
        if (SharedFiles)
            FileAccess().ShareWith(TSharedFiles::Open(SharedFiles));
    }
    void Compile(const TWorkerRecord& Job);

    // The file's object and assembler source go into its folder, under the
    // names the library gave them.
    std::string OutputOnDisk(const std::string& Name) const override {
        if (!FOutputFolder.empty() && (SameTextAnsi(Name, FJobObject) ||
                                       SameTextAnsi(Name, ChangeFileExt(FJobObject, ".asm"))))
            return InWorkerFolder(FOutputFolder, Name);
        return TCompiler::OutputOnDisk(Name);
    }

    // The records that show nothing (progress steps, trace spans) wait for
    // the next that does, or for enough bytes, and go in one write with it:
    // what a worker showed before it died has reached the run.
    void Send(const TWorkerRecord& Record) {
        FBatch.Add(Record);
        if (SentAtOnce(Record.Kind) || FBatch.Size() >= BatchBytes)
            Flush();
    }
    void Flush() {
        // A coordinator that went away ends the worker.
        if (!FBatch.Flush(FRecords))
            ExitProcess(1);
    }

private:
    static constexpr size_t BatchBytes = 32 * 1024;
    static bool SentAtOnce(TRecordKind Kind) {
        return Kind != TRecordKind::ProgressStep && Kind != TRecordKind::Span;
    }

    HANDLE FRecords;
    TRecordBatch FBatch;
    TRecorder FRecorder;
    TSpanSender FSpans;
    // The job's object, and the folder its outputs go into until its turn.
    std::string FJobObject;
    std::string FOutputFolder;
};

void TWorkerSession::Compile(const TWorkerRecord& Job) {
    // From the job's arrival to its outcome sent: the compile and what the
    // worker does around it.
    TTraceSpan span(FTrace, "job", Job.FileName);
    FAborted = false;
    // Only a managed precompiled header is switched off for the rest of the
    // run; a -H= of its own stays in front of every file's options.
    if (Job.Extra != 0 && !FPchOptions->PchHeader.empty())
        SwitchOffPch();
    const bool withPch = !FPchOptions->PchHeader.empty();
    const int fatals = FFatalCount, errors = FErrorCount, warnings = FWarningCount;
    // The worker never reads its list of sources; cleared, the copy that
    // gives this file's share stays small however many files came before.
    FCounters.Sources.clear();
    const TRunCounters counters = FCounters;
    // The coordinator made the -automake check before it handed the file out.
    TCompilerFile file(Job.FileName, CreateFileData(Job.FileName), Job.Text);
    file.Args = Job.Args;
    FJobObject = Job.Text;
    FOutputFolder = Job.Folder;
    // A folder that cannot be made fails the outputs' opens, which name the
    // object as the one-process run does.
    CreateDirectoryA(FOutputFolder.c_str(), nullptr);
    TWorkerRecord done;
    const int64_t libraryTicks = int64_t(FCounters.LibraryTicks), ticks = int64_t(CycleTicks());
    try {
        TCompileCache* cache = Cache();
        done.Outcome.Ok = cache ? cache->CompileAndKeep(file, false) : CompileSource(file, false);
    } catch (const EHelpRequested&) {
        // Sent already; the run ends.
        throw;
    } catch (const std::exception& error) {
        done.Kind = TRecordKind::Failed;
        done.Text = error.what();
    } catch (...) {
        done.Kind = TRecordKind::Failed;
        done.Text = "Unknown error";
    }
    FCurrent = nullptr;
    TFileOutcome& outcome = done.Outcome;
    outcome.Left = LeftInWorkerFolder(FOutputFolder, FJobObject);
    FJobObject.clear();
    FOutputFolder.clear();
    outcome.Aborted = FAborted;
    outcome.Lines = FCurrentLines;
    outcome.Elapsed = file.Elapsed;
    outcome.Fatals = FFatalCount - fatals;
    outcome.Errors = FErrorCount - errors;
    outcome.Warnings = FWarningCount - warnings;
    outcome.Line = file.Line;
    outcome.PchSwitchedOff = withPch && FPchOptions->PchHeader.empty();
    outcome.Counters = SubtractCounters(FCounters, counters);
    outcome.CompileTicks = int64_t(CycleTicks()) - ticks;
    outcome.LibraryTicks = int64_t(FCounters.LibraryTicks) - libraryTicks;
    Send(done);
}

// A crash ends the worker at once, quietly: no crash dialog or debugger keeps
// it, and the run, which sees its pipe end, reports the file it compiled.
LONG WINAPI EndWorkerOnCrash(EXCEPTION_POINTERS* Exception) {
    TerminateProcess(GetCurrentProcess(), Exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

HANDLE HandleNumber(const std::string& Text) {
    return reinterpret_cast<HANDLE>(
        static_cast<uintptr_t>(std::strtoul(Text.c_str(), nullptr, 10)));
}

} // namespace

std::string ArgumentsAfterProgram(const std::string& CommandLine) {
    const char* rest = SkipArgument(CommandLine.c_str());
    while (*rest == ' ' || *rest == '\t')
        ++rest;
    return rest;
}

bool IsWorkerCommandLine(const std::string& CommandLine) {
    return ArgumentsAfterProgram(CommandLine).rfind(WorkerSwitch, 0) == 0;
}

int RunCompileWorker(const std::string& CommandLine) {
    const int64_t started = TraceClock();
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(EndWorkerOnCrash);
    // "--ferrule-compile-worker=<jobs>,<records>,<shared files>"
    const std::string rest = ArgumentsAfterProgram(CommandLine).substr(sizeof WorkerSwitch - 1);
    const size_t comma = rest.find(',');
    const size_t second = rest.find(',', comma + 1);
    if (comma == std::string::npos || second == std::string::npos)
        return 1;
    HANDLE jobs = HandleNumber(rest.substr(0, comma));
    HANDLE records = HandleNumber(rest.substr(comma + 1, second - comma - 1));
    HANDLE sharedFiles = HandleNumber(rest.substr(second + 1));
    // The assembler must not hold the pipes: the coordinator sees a worker's
    // end by its record pipe's end. Nor the shared table, closed once mapped.
    SetHandleInformation(jobs, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(records, HANDLE_FLAG_INHERIT, 0);
    if (sharedFiles)
        SetHandleInformation(sharedFiles, HANDLE_FLAG_INHERIT, 0);
    TRecordReader jobRecords(jobs);
    TWorkerRecord first;
    if (!jobRecords.Read(first) || first.Kind != TRecordKind::Arguments)
        return 1;
    try {
        TWorkerSession session(records);
        // The run's preparation, as the coordinator's process made it; what
        // its front end added (the progress an IDE link shows) comes along.
        session.Prepare(first.Text, first.Extra, sharedFiles);
        if (TCompileCache* cache = session.Cache())
            cache->TakeDamagedServerBlobs(first.Args);
        if (session.FTrace)
            session.FTrace->Add(SpanSince("prepare", started));
        // Jobs are handed to the workers that are ready first.
        TWorkerRecord ready;
        ready.Kind = TRecordKind::Ready;
        session.Send(ready);
        TWorkerRecord job;
        while (jobRecords.Read(job) && job.Kind == TRecordKind::Job) {
            session.Compile(job);
            // The job's own span ends after its outcome went.
            session.Flush();
        }
        // The uploads to a cache server end with the worker; what they sent
        // since the last outcome is counted in the run's report.
        if (session.FCache) {
            const TRunCounters before = session.FCounters;
            session.FCache->Finish();
            TWorkerRecord uploads;
            uploads.Kind = TRecordKind::CacheUploads;
            uploads.Lines = session.FCounters.CacheBytesUp - before.CacheBytesUp;
            uploads.Position = session.FCounters.CacheBytesDown - before.CacheBytesDown;
            session.Send(uploads);
        }
        session.Flush();
    } catch (const EHelpRequested&) {
        return 1;
    } catch (const std::exception& error) {
        TWorkerRecord failed;
        failed.Kind = TRecordKind::Failed;
        failed.Text = error.what();
        WriteRecord(records, failed);
        return 1;
    }
    return 0;
}
