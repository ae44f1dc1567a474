// The coordinator of a parallel run: the run's own session, which follows the
// turn book file by file. Workers take much larger sources first; the
// coordinator compiles a file itself when its turn comes before any worker
// took it, shows each worker's file at its turn from what
// the worker recorded, and commits or drops its outputs then. Workers start
// off its thread as the work left needs them.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Utils.h"
#include "host/CompilerCallbacks.h"
#include "parallel/JobServer.h"
#include "parallel/ParallelCompile.h"
#include "parallel/Recorder.h"
#include "parallel/TurnBook.h"
#include "parallel/WorkerDemand.h"
#include "parallel/WorkerOutputs.h"
#include "parallel/WorkerPool.h"
#include "session/Bcc32Compiler.h"
#include "session/CompileCache.h"
#include "session/FileAccess.h"
#include "session/SharedFiles.h"
#include "session/TextSink.h"
#include "trace/Trace.h"

namespace {

// Set by the console control handler, so that a wait for the workers ends at
// Ctrl+C as well.
HANDLE AbortEvent = nullptr;

// How long a wait for the workers goes without a look at the abort region.
constexpr DWORD AbortPollMs = 10;

// Registered after the console compiler's handler, so called before it; the
// console compiler's handler still runs and reports the event as handled.
BOOL WINAPI WakeOnControlEvent(DWORD) {
    if (HANDLE event = AbortEvent)
        SetEvent(event);
    return FALSE;
}

using TClock = std::chrono::steady_clock;

double MillisecondsSince(TClock::time_point Start) {
    return std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
}

// What a worker sent for a file, kept until the file's turn.
struct TJob {
    TCompilerFile* File = nullptr;
    std::deque<TWorkerRecord> Records;
    // The hand-out whose outputs wait in its folder; -1 for none.
    int HandOut = -1;
    // The worker of its last hand-out.
    int Worker = -1;
    // What the messages replayed so far count; the outcome counts them
    // again, so they are added to the run's counts only for a lost file.
    int Warnings = 0;
    int Errors = 0;
    int Fatals = 0;
    bool Begun = false;
    // No other file of the run writes its object.
    bool OwnObject = false;
    // Under FLock: its worker's object went into place before its turn
    // (CommitAhead), to be deleted when the run stops before that turn.
    bool InPlaceAhead = false;
};

// What a reader thread hands over: a record of a job's current hand-out, or
// the end of a worker.
struct TArrival {
    int Worker = 0;
    int Job = -1;
    int HandOut = -1;
    bool End = false;
    // A worker that ended while it compiled a hand-out taken back: the folder
    // of that hand-out, to remove once the process is gone.
    std::string TakenBackFolder;
    TWorkerRecord Record;
};

// FERRULECC_WORKERS_ONLY=1: every file goes to a worker, none is compiled by
// the coordinator, whatever the timing (the tests compare the replay with it).
bool WorkersOnly() {
    return EnvironmentText("FERRULECC_WORKERS_ONLY") == "1";
}

// The bytes of the run's shared file table: FERRULECC_SHARED_FILE_BYTES when
// set (the tests make the table small, or ask the system for one of 0 bytes,
// which it refuses), else room for a whole-file cache.
uint32_t SharedFileBytes() {
    const std::string value = EnvironmentText("FERRULECC_SHARED_FILE_BYTES");
    if (value.empty())
        return TSharedFiles::DefaultSize();
    return uint32_t(std::strtoul(value.c_str(), nullptr, 10));
}

// One reading of each file for the run's processes, beginning with what the
// run's own process read so far; null when the system gives no shared
// memory: then every process reads for itself, as it would alone.
std::shared_ptr<TSharedFiles> ShareTheRunsFiles(TCompiler& Session) {
    std::shared_ptr<TSharedFiles> files = TSharedFiles::Create(SharedFileBytes());
    if (files)
        Session.FileAccess().ShareWith(files);
    return files;
}

std::vector<bool> SkippedFiles(TCompiler& Session, int First, int Count) {
    std::vector<bool> skipped(Count, false);
    for (int i = First; i < Count; ++i)
        skipped[i] = Session.IsSkippedByAutomake(*Session.GetFile(i));
    return skipped;
}

// The compile cache's hits among the files -automake does not skip: looked
// up before any file is handed out, so that a hit costs no worker.
using THits = std::vector<std::unique_ptr<TCacheHit>>;
THits LookUpFiles(TCompiler& Session, int First, const std::vector<bool>& Skipped) {
    TCompileCache* cache = Session.Cache();
    if (!cache)
        return THits(Skipped.size());
    std::vector<const TCompilerFile*> files(Skipped.size(), nullptr);
    for (size_t i = First; i < Skipped.size(); ++i)
        if (!Skipped[i])
            files[i] = Session.GetFile(int(i));
    return cache->LookUpAll(files);
}

// The files no worker compiles: skipped, or hits.
std::vector<bool> NotHandedOut(std::vector<bool> Skipped, const THits& Hits) {
    for (size_t i = 0; i < Skipped.size(); ++i)
        Skipped[i] = Skipped[i] || Hits[i] != nullptr;
    return Skipped;
}

// The sizes of the sources to compile, for the order of the hand-outs; 0 for
// one skipped or whose size cannot be had.
std::vector<uint64_t> SourceSizes(TCompiler& Session, int First, const std::vector<bool>& Skipped) {
    std::vector<uint64_t> sizes(Skipped.size(), 0);
    for (int i = First; i < int(Skipped.size()); ++i) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!Skipped[i] && GetFileAttributesExA(Session.GetFile(i)->FileName.c_str(),
                                                GetFileExInfoStandard, &data))
            sizes[i] = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    return sizes;
}

// The most processes that compile at once: no more than there are files,
// and one file to compile is the one-process loop's, since no worker could
// take it before its turn.
int MostProcesses(const std::vector<bool>& Skipped, int First, int Workers) {
    int files = 0;
    for (size_t i = First; i < Skipped.size(); ++i)
        files += !Skipped[i];
    return files < 2 ? 0 : std::max(0, std::min(Workers, files));
}

class TCoordinator {
public:
    TCoordinator(TCompiler& ASession, int First, const std::vector<bool>& Skipped, THits AHits,
                 int Workers, const std::string& CommandLine);
    ~TCoordinator();

    bool Run();
    // After Run: its waits and its workers' figures.
    void AddFigures(TRunCounters& Counters);

private:
    // The starter thread: one more worker while the work left wants more
    // than there are.
    void StartWorkers();
    // On a worker's reader thread.
    void Arrived(int Worker, bool End, TWorkerRecord& Record);
    // With FLock held: the worker's start-up span, once, when it got ready
    // or ended.
    void TraceStartUp(int Worker, bool Ready);
    // On the thread of a worker that could not be started: the run ends.
    void StartFailed(int Worker, const std::string& Why);
    // With FLock held: the next files for the idle workers, to be sent once
    // the lock is let go.
    void HandOutTo(int Worker, std::vector<THandOut>& Sends);
    void HandOutToIdle(std::vector<THandOut>& Sends);
    void Send(const std::vector<THandOut>& Sends);
    // With FLock held: what the run has seen, for the next worker's start.
    TWorkerDemand Demand() const;
    // The file's output folder of a hand-out.
    std::string FolderOf(int Job, int HandOut) const { return FolderOf(FJobs[Job], HandOut); }
    static std::string FolderOf(const TJob& Job, int HandOut);

    void CompileHere(TCompilerFile& File, bool& Ok);
    // A file no worker compiles: skipped by -automake, or from the cache.
    void FinishHere(int Job, TCompilerFile& File, bool& Ok);
    // Waits for one arrival and files it; false when the run was aborted.
    bool WaitForArrival();
    // Shows what arrived for the job at its turn; true when its outcome was
    // among it. Ok tells whether it compiled.
    bool Replay(TJob& Job, bool& Ok);
    // Counts a replayed message as the library's message callbacks count it.
    static void CountShown(TJob& Job, uint8_t Kind);
    void Finish(TJob& Job, const TFileOutcome& Outcome);
    // The turn's file switched the precompiled header off: the later files
    // handed out with it go out again without it.
    void SwitchOffPch();
    void FinishFailed(TJob& Job, int64_t LinesRead);
    bool Commit(TJob& Job, const std::string& Left);
    // Deletes the job's outputs aside, and with Object the file's own object.
    void Drop(TJob& Job, bool Object);
    // The one way the run's workers stop: no more hand-outs or starts, then
    // every worker ended (at once when Kill) and every job slot given back.
    void Stop(bool Kill);
    // Opens make's job server when MAKEFLAGS names one.
    void OpenJobServer();
    // With FLock held: the processes make's slots allow now.
    void LimitToSlots();
    // With FLock held: the worker compiles no more; its job slot goes back.
    void GiveBackSlot(int Worker);
    // With FLock held: nothing is left to hand out, so idle workers that hold
    // a job slot end (the end of the job pipe ends a worker), and their end
    // gives it back now rather than at the end of the run.
    void EndIdleSlotHolders();

    TCompiler& FSession;
    const bool FWorkersOnly;
    const int FMostWorkers;
    std::vector<TJob> FJobs;
    // The compile cache's hits, by job.
    THits FHits;
    std::mutex FLock;
    // Under FLock: the order and the workers' jobs.
    TTurnBook FBook;
    // Under FLock: why a worker could not be started.
    std::string FStartError;
    // Under FLock: compile times and start-ups seen, for the next start.
    int FFinished = 0;
    double FFinishedMs = 0;
    int FReady = 0;
    double FStartupMs = 0;
    std::vector<TClock::time_point> FStartedAt;
    // Under FLock, with a trace: the clock at each worker's start.
    std::vector<int64_t> FStartTicks;
    // Under FLock: what each worker did, for the run report.
    std::vector<TWorkerFigures> FFigures;
    // The run's own waits for its workers' records.
    double FWaitMs = 0;
    TClock::time_point FCompilingSince;
    // Under FLock: what the readers handed over, in order.
    std::deque<TArrival> FArrivals;
    // Under FLock: what workers without a job sent about their uploads to a
    // cache server (their warnings, their bytes), taken in at the run's end.
    std::vector<TWorkerRecord> FLateCacheRecords;
    HANDLE FArrived = nullptr;
    // Wakes the starter thread at the end of the run.
    std::condition_variable FStarterWake;
    // Ends a wait for a job slot at the end of the run.
    HANDLE FStopEvent = nullptr;
    // Make's job slots when make runs the build with -j: every worker beyond
    // the first takes one, the run's implicit slot covering the one more
    // compile at once. Under FLock: which workers hold one.
    TJobSlots FSlots;
    std::vector<bool> FHoldsSlot;
    std::thread FStarter;
    // The run's shared file table, null without one; the session's file
    // access holds it too, beyond the coordinator.
    const std::shared_ptr<TSharedFiles> FSharedFiles;
    TWorkerPool FPool;
    // The folders of committed files, removed while the run goes on.
    TFolderRemover FEmptied;
    // The run's trace, or null; the turn of a worker's file being shown.
    TTrace* const FTrace;
    std::optional<TTraceSpan> FReplaying;
};

TCoordinator::TCoordinator(TCompiler& ASession, int First, const std::vector<bool>& Skipped,
                           THits AHits, int Workers, const std::string& CommandLine)
    : FSession(ASession), FWorkersOnly(WorkersOnly()),
      FMostWorkers(MostProcesses(Skipped, First, Workers)), FJobs(Skipped.size()),
      FHits(std::move(AHits)),
      // Without workers every file is the run's own process's.
      FBook(Skipped, First, FMostWorkers, !ASession.FPchOptions->PchHeader.empty(),
            FWorkersOnly && FMostWorkers > 0,
            CostsOfMuchLarger(SourceSizes(ASession, First, Skipped))),
      FStartedAt(FMostWorkers), FStartTicks(FMostWorkers), FFigures(FMostWorkers),
      FHoldsSlot(FMostWorkers, false),
      FSharedFiles(FMostWorkers > 0 ? ShareTheRunsFiles(ASession) : nullptr),
      FPool(
          FMostWorkers,
          // Every lookup is made before a worker starts.
          {CommandLine, ASession.FVerbose, ASession.FConsoleOutput,
           FSharedFiles ? FSharedFiles->WorkerHandle() : nullptr,
           ASession.Cache() ? ASession.Cache()->DamagedServerBlobs() : std::string()},
          [this](int Worker, bool End, TWorkerRecord& Record) { Arrived(Worker, End, Record); },
          [this](int Worker, const std::string& Why) { StartFailed(Worker, Why); }),
      FTrace(ASession.FTrace) {
    std::vector<const TCompilerFile*> written(Skipped.size(), nullptr);
    for (size_t i = First; i < Skipped.size(); ++i) {
        FJobs[i].File = FSession.GetFile(i);
        if (!Skipped[i])
            written[i] = FJobs[i].File;
    }
    const std::vector<bool> twice = ObjectsWrittenTwice(FSession.FCurrentDir, written);
    for (size_t i = First; i < Skipped.size(); ++i)
        FJobs[i].OwnObject = !twice[i];
    FArrived = CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr);
    AbortEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    FStopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!FArrived || !AbortEvent || !FStopEvent)
        throw std::runtime_error("Cannot create the events of the worker processes");
    SetConsoleCtrlHandler(WakeOnControlEvent, TRUE);
    if (FMostWorkers > 1)
        OpenJobServer();
}

void TCoordinator::OpenJobServer() {
    const std::string flags = EnvironmentText("MAKEFLAGS");
    if (flags.empty())
        return;
    std::string why;
    // One that cannot be used leaves the run as without make: quietly, as
    // make's own clients do, unless the run is verbose.
    if (!FSlots.Open(flags, why) && !why.empty() && FSession.FVerbose) {
        FSession.Err().WriteLine("Job server of make not used: " + why);
        FSession.Err().Flush();
    }
    std::lock_guard<std::mutex> hold(FLock);
    LimitToSlots();
}

void TCoordinator::LimitToSlots() {
    if (FSlots.IsOpen())
        FBook.LimitProcesses(1 + FSlots.Held());
}

void TCoordinator::GiveBackSlot(int Worker) {
    if (!FHoldsSlot[Worker])
        return;
    FHoldsSlot[Worker] = false;
    FSlots.GiveBack();
    LimitToSlots();
}

void TCoordinator::EndIdleSlotHolders() {
    // A run that stops ends its workers itself.
    if (FBook.Stopped() || !FBook.AllHandedOut())
        return;
    for (int w = 0; w < FPool.Started(); ++w)
        // One still starting reads its arguments first; it ends once ready.
        if (FHoldsSlot[w] && FBook.IsIdle(w))
            FPool.EndJobs(w);
}

TCoordinator::~TCoordinator() {
    Stop(true);
    for (TJob& job : FJobs)
        Drop(job, false);
    // A run that stopped early: the objects and hits put into place for
    // files whose turn never came.
    TCompileCache* cache = FSession.Cache();
    for (size_t j = std::max(FBook.Turn(), 0); j < FJobs.size(); ++j) {
        if (FJobs[j].InPlaceAhead)
            DeleteFileA(FJobs[j].File->ObjName.c_str());
        if (cache && FHits[j])
            cache->TakeBackWrittenAhead(*FJobs[j].File, *FHits[j]);
    }
    // The folders of hand-outs taken back that no end has removed yet.
    for (const TArrival& arrival : FArrivals)
        if (!arrival.TakenBackFolder.empty())
            RemoveWorkerFolder(arrival.TakenBackFolder);
    for (int w = 0; w < FPool.Started(); ++w) {
        THandOut back;
        if (FBook.TakenBack(w, back))
            RemoveWorkerFolder(FolderOf(back.Job, back.HandOut));
    }
    SetConsoleCtrlHandler(WakeOnControlEvent, FALSE);
    CloseHandle(AbortEvent);
    AbortEvent = nullptr;
    CloseHandle(FArrived);
    CloseHandle(FStopEvent);
}

std::string TCoordinator::FolderOf(const TJob& Job, int HandOut) {
    return WorkerFolderName(Job.File->ObjName, HandOut);
}

void TCoordinator::StartWorkers() {
    NameThisThread(FTrace, "worker starts");
    std::unique_lock<std::mutex> hold(FLock);
    // A slot taken for the next worker while its start was still wanted.
    bool slotInHand = false;
    for (;;) {
        TWorkerStart start = FBook.Stopped() || !FStartError.empty() ? TWorkerStart::Never
                                                                     : DecideWorkerStart(Demand());
        if (start == TWorkerStart::Later && FWorkersOnly)
            start = TWorkerStart::Now;
        if (start != TWorkerStart::Now && slotInHand) {
            FSlots.GiveBack();
            slotInHand = false;
        }
        if (start == TWorkerStart::Never)
            return;
        if (start == TWorkerStart::Later) {
            // What decides changes as files finish and compiles run on.
            FStarterWake.wait_for(hold, std::chrono::milliseconds(5));
            continue;
        }
        const int index = FPool.Started();
        if (index > 0 && FSlots.IsOpen() && !slotInHand) {
            // Only this thread waits: the run's own process compiles on with
            // its implicit slot meanwhile.
            hold.unlock();
            slotInHand = FSlots.Take(FStopEvent);
            hold.lock();
            if (!slotInHand)
                return;
            // The wait may have been long: decide again with the slot.
            continue;
        }
        FBook.AddWorker();
        FStartedAt[index] = TClock::now();
        FStartTicks[index] = FTrace ? TraceClock() : 0;
        FHoldsSlot[index] = slotInHand;
        slotInHand = false;
        LimitToSlots();
        hold.unlock();
        try {
            NameLane(FTrace, WorkerLane(index), "worker " + std::to_string(index + 1));
            // Returns at once: the workers start side by side, each on a thread
            // of its own, and the start-up span shows until when.
            TTraceSpan span(FTrace, "worker start");
            span.Arg("worker", int64_t(index + 1));
            FPool.Start(index);
        } catch (const std::exception& error) {
            StartFailed(index, error.what());
            return;
        }
        hold.lock();
    }
}

void TCoordinator::StartFailed(int Worker, const std::string& Why) {
    std::lock_guard<std::mutex> hold(FLock);
    FBook.WorkerEnded(Worker);
    GiveBackSlot(Worker);
    if (FStartError.empty())
        FStartError = Why;
}

TWorkerDemand TCoordinator::Demand() const {
    TWorkerDemand demand;
    demand.Wanted = FMostWorkers;
    demand.Unclaimed = FBook.Unclaimed();
    demand.Started = FPool.Started();
    demand.Spare = FBook.SpareWorkers();
    demand.Finished = FFinished;
    demand.FinishedMs = FFinishedMs;
    demand.Compiling = FBook.CompilingHere();
    demand.CompilingMs = demand.Compiling ? MillisecondsSince(FCompilingSince) : 0;
    demand.Ready = FReady;
    demand.StartupMs = FStartupMs;
    return demand;
}

void TCoordinator::HandOutTo(int Worker, std::vector<THandOut>& Sends) {
    THandOut handOut;
    if (!FBook.NextHandOut(Worker, handOut))
        return;
    // Its folder is the job's from now on, whatever arrives of it.
    FJobs[handOut.Job].HandOut = handOut.HandOut;
    FJobs[handOut.Job].Worker = handOut.Worker;
    Sends.push_back(handOut);
}

void TCoordinator::HandOutToIdle(std::vector<THandOut>& Sends) {
    for (int w = 0; w < FPool.Started(); ++w)
        HandOutTo(w, Sends);
}

void TCoordinator::Send(const std::vector<THandOut>& Sends) {
    for (const THandOut& handOut : Sends) {
        const TCompilerFile& file = *FJobs[handOut.Job].File;
        TTraceSpan span(FTrace, "hand-out", file.FileName);
        span.Arg("worker", int64_t(handOut.Worker + 1));
        TWorkerRecord record;
        record.Kind = TRecordKind::Job;
        record.FileName = file.FileName;
        record.Text = file.ObjName;
        record.Args = file.Args;
        record.Folder = FolderOf(handOut.Job, handOut.HandOut);
        record.Extra = handOut.WithPch ? 0 : 1;
        // A worker that cannot take it has ended; its end marks the job lost.
        FPool.Send(handOut.Worker, record);
    }
}

void TCoordinator::Arrived(int Worker, bool End, TWorkerRecord& Record) {
    if (!End && Record.Kind == TRecordKind::Span) {
        if (FTrace)
            FTrace->Add(RecordedSpan(Record, Worker));
        return;
    }
    // A compile's end: from its arrival to the next job sent.
    const bool outcome =
        !End && (Record.Kind == TRecordKind::Done || Record.Kind == TRecordKind::Failed);
    TTraceSpan span(outcome ? FTrace : nullptr, "outcome arrival");
    std::vector<THandOut> sends;
    std::string takenBackFolder;
    bool queue = true;
    bool ahead = false;
    TArrival arrival;
    {
        std::lock_guard<std::mutex> hold(FLock);
        const bool endsJob =
            !End && (Record.Kind == TRecordKind::Done || Record.Kind == TRecordKind::Failed);
        TFiling filing;
        if (End) {
            // A worker ends its record pipe only by ending.
            filing = FBook.WorkerEnded(Worker);
            GiveBackSlot(Worker);
            TraceStartUp(Worker, false);
            TWorkerFigures& figures = FFigures[Worker];
            figures.LifeMs = MillisecondsSince(FStartedAt[Worker]);
            // Never ready: all of its life was its start-up.
            if (figures.StartupMs == 0)
                figures.StartupMs = figures.LifeMs;
        } else if (Record.Kind == TRecordKind::Ready) {
            FBook.WorkerReady(Worker);
            ++FReady;
            FFigures[Worker].StartupMs = MillisecondsSince(FStartedAt[Worker]);
            FStartupMs += FFigures[Worker].StartupMs;
            queue = false;
            TraceStartUp(Worker, true);
            NameThisThread(FTrace, "records of worker " + std::to_string(Worker + 1));
        } else {
            filing = FBook.RecordArrived(Worker, endsJob);
            // A compile taken back took its worker's time too.
            if (endsJob) {
                FFigures[Worker].CompileTicks += Record.Outcome.CompileTicks;
                FFigures[Worker].LibraryTicks += Record.Outcome.LibraryTicks;
            }
            // Of a hand-out taken back: dropped.
            queue = filing.Job >= 0;
            if (!queue && (Record.Kind == TRecordKind::CacheWarning ||
                           Record.Kind == TRecordKind::CacheUploads))
                FLateCacheRecords.push_back(Record);
            if (endsJob && filing.Job >= 0) {
                ++FFinished;
                FFinishedMs += static_cast<double>(Record.Outcome.Elapsed);
            }
        }
        if (filing.TakenBack >= 0 && !End)
            takenBackFolder = FolderOf(filing.TakenBackJob, filing.TakenBack);
        else if (filing.TakenBack >= 0)
            arrival.TakenBackFolder = FolderOf(filing.TakenBackJob, filing.TakenBack);
        if (!End)
            HandOutTo(Worker, sends);
        EndIdleSlotHolders();
        // A compile's object goes into place here, off the turn, when it can.
        ahead = queue && endsJob && Record.Kind == TRecordKind::Done && Record.Outcome.Ok &&
                FJobs[filing.Job].OwnObject;
        if (End || queue) {
            arrival.Worker = Worker;
            arrival.Job = filing.Job;
            arrival.HandOut = filing.HandOut;
            arrival.End = End;
            arrival.Record = std::move(Record);
            if (!ahead)
                FArrivals.push_back(std::move(arrival));
        }
    }
    if (!takenBackFolder.empty())
        RemoveWorkerFolder(takenBackFolder);
    // The next source first: the worker compiles while this thread moves.
    Send(sends);
    if (ahead) {
        TFileOutcome& outcome = arrival.Record.Outcome;
        TTraceSpan moving(FTrace, "commit ahead", FJobs[arrival.Job].File->ObjName);
        const bool moved = CommitAhead(FolderOf(arrival.Job, arrival.HandOut), outcome.Left,
                                       FJobs[arrival.Job].File->ObjName);
        moving.Arg("moved", moved ? "yes" : "at its turn");
        std::lock_guard<std::mutex> hold(FLock);
        if (moved) {
            outcome.Left.clear();
            FJobs[arrival.Job].InPlaceAhead = true;
        }
        FArrivals.push_back(std::move(arrival));
    }
    if (End || queue)
        ReleaseSemaphore(FArrived, 1, nullptr);
}

void TCoordinator::TraceStartUp(int Worker, bool Ready) {
    if (!FTrace || FStartTicks[Worker] == 0)
        return;
    // From before its process was created to its first record, or to its
    // end when it never got ready.
    TTraceEvent startUp = SpanSince("start-up", FStartTicks[Worker]);
    startUp.Process = WorkerLane(Worker);
    startUp.Thread = WorkerThread;
    if (!Ready)
        startUp.Args = "\"ready\": false";
    FTrace->Add(std::move(startUp));
    FStartTicks[Worker] = 0;
}

void TCoordinator::CompileHere(TCompilerFile& File, bool& Ok) {
    std::vector<THandOut> sends;
    {
        std::lock_guard<std::mutex> hold(FLock);
        FCompilingSince = TClock::now();
    }
    const bool withPch = !FSession.FPchOptions->PchHeader.empty();
    // Every file before it is done and shown: compiled here, it is the
    // one-process loop's compile, without a worker's start-up.
    TCompileCache* cache = FSession.Cache();
    Ok = cache ? cache->CompileAndKeep(File, false) : FSession.CompileSource(File, false);
    {
        std::lock_guard<std::mutex> hold(FLock);
        FBook.CompiledHere();
        ++FFinished;
        FFinishedMs += MillisecondsSince(FCompilingSince);
        HandOutToIdle(sends);
        EndIdleSlotHolders();
    }
    Send(sends);
    if (withPch && FSession.FPchOptions->PchHeader.empty())
        SwitchOffPch();
}

void TCoordinator::FinishHere(int Job, TCompilerFile& File, bool& Ok) {
    const TCacheHit* hit = FHits[Job].get();
    if (!hit) {
        FSession.SkipUpToDate(File);
        return;
    }
    TCompileCache* cache = FSession.Cache();
    // Outputs that went from the store since the lookup: compiled here.
    if (!cache || !cache->Replay(File, *hit, Ok))
        Ok = cache ? cache->CompileAndKeep(File, false) : FSession.CompileSource(File, false);
}

void TCoordinator::SwitchOffPch() {
    std::vector<THandOut> sends;
    std::vector<std::string> folders;
    {
        std::lock_guard<std::mutex> hold(FLock);
        for (const THandOut& back : FBook.SwitchOffPch(FBook.Turn())) {
            TJob& job = FJobs[back.Job];
            job.Records.clear();
            // A worker still compiling it sends its end; the folder goes then.
            if (back.Worker < 0)
                folders.push_back(FolderOf(back.Job, back.HandOut));
            job.HandOut = -1;
        }
        HandOutToIdle(sends);
    }
    for (const std::string& folder : folders)
        RemoveWorkerFolder(folder);
    Send(sends);
}

bool TCoordinator::Run() {
    if (FMostWorkers > 0 && FBook.Unclaimed() > 0)
        // Decided off this thread, which compiles the first files meanwhile.
        FStarter = std::thread([this] { StartWorkers(); });

    bool result = true;
    // Every turn taken: no worker has a file of the run left, so each may end
    // by itself, once its compiles are sent to a cache server.
    bool allTurns = false;
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(FLock);
            if (!FStartError.empty())
                throw std::runtime_error(FStartError);
        }
        TTurnStep step;
        {
            std::lock_guard<std::mutex> hold(FLock);
            step = FBook.Step();
            // The run's own claim may have taken the last file.
            EndIdleSlotHolders();
        }
        if (step == TTurnStep::End) {
            allTurns = true;
            break;
        }
        TJob& job = FJobs[FBook.Turn()];
        TCompilerFile& file = *job.File;
        bool ok = true;
        if (step == TTurnStep::Skip) {
            FinishHere(FBook.Turn(), file, ok);
        } else if (step == TTurnStep::CompileHere) {
            CompileHere(file, ok);
        } else {
            if (!job.Begun) {
                job.Begun = true;
                FReplaying.emplace(FTrace, "replay", file.FileName);
                FSession.BeginReplay(file);
                if (FSession.FAborted) {
                    result = false;
                    break;
                }
            }
            if (!Replay(job, ok)) {
                if (FSession.FAborted || !WaitForArrival()) {
                    // Stopped while the file compiles: it loses its object, as a
                    // compile cut short does. Its worker holds the file open until
                    // it is ended.
                    FSession.Abort();
                    Stop(true);
                    Drop(job, true);
                    result = false;
                    break;
                }
                continue;
            }
        }
        result = result && ok;
        FReplaying.reset();
        {
            std::lock_guard<std::mutex> hold(FLock);
            FBook.EndTurn();
        }
        if (!ok && FSession.ShouldStop())
            break;
    }
    FSession.EndReplay();
    TTraceSpan span(FTrace, "workers' end");
    Stop(!allTurns);
    std::vector<TWorkerRecord> late;
    {
        std::lock_guard<std::mutex> hold(FLock);
        late.swap(FLateCacheRecords);
    }
    for (const TWorkerRecord& record : late) {
        if (record.Kind == TRecordKind::CacheUploads) {
            FSession.FCounters.CacheBytesUp += record.Lines;
            FSession.FCounters.CacheBytesDown += record.Position;
        } else {
            ReplayRecord(FSession, record);
        }
    }
    return result;
}

void TCoordinator::AddFigures(TRunCounters& Counters) {
    std::lock_guard<std::mutex> hold(FLock);
    Counters.WaitMs += FWaitMs;
    Counters.Workers.insert(Counters.Workers.end(), FFigures.begin(),
                            FFigures.begin() + FPool.Started());
}

bool TCoordinator::WaitForArrival() {
    TTraceSpan span(FTrace, "wait");
    struct TWaited {
        double& Ms;
        TClock::time_point Start;
        ~TWaited() { Ms += MillisecondsSince(Start); }
    } waited{FWaitMs, TClock::now()};
    HANDLE waits[] = {FArrived, AbortEvent};
    for (;;) {
        // The abort region has no event to wait for: it is looked at between
        // arrivals as the one-process run looks at it between library events.
        FSession.CheckAbort();
        if (FSession.FAborted)
            return false;
        const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, AbortPollMs);
        if (woken == WAIT_OBJECT_0)
            break;
        if (woken != WAIT_TIMEOUT)
            return false;
        // A worker that could not start ends the run at the loop's next
        // look, even when no worker will ever send anything.
        std::lock_guard<std::mutex> hold(FLock);
        if (!FStartError.empty())
            return true;
    }
    TArrival arrival;
    bool current;
    {
        std::lock_guard<std::mutex> hold(FLock);
        arrival = std::move(FArrivals.front());
        FArrivals.pop_front();
        // Sent for a hand-out of the job that was taken back since.
        current = FBook.IsCurrent(arrival.Job, arrival.HandOut);
    }
    if (arrival.End) {
        // A worker ends its pipe only by ending. Its files are closed, and
        // can be deleted, once its process is gone.
        FPool.AwaitEnd(arrival.Worker);
        if (!arrival.TakenBackFolder.empty())
            RemoveWorkerFolder(arrival.TakenBackFolder);
    }
    if (!current)
        return true;
    if (!arrival.End)
        FJobs[arrival.Job].Records.push_back(std::move(arrival.Record));
    return true;
}

bool TCoordinator::Replay(TJob& Job, bool& Ok) {
    TCompilerFile& file = *Job.File;
    // After an abort nothing more of the file is shown: its compile counts as
    // cut short.
    while (!Job.Records.empty() && !FSession.FAborted) {
        TWorkerRecord r = std::move(Job.Records.front());
        Job.Records.pop_front();
        if (r.Kind == TRecordKind::Message || r.Kind == TRecordKind::Context)
            CountShown(Job, r.MessageKind);
        if (ReplayRecord(FSession, r))
            continue;
        switch (r.Kind) {
        case TRecordKind::Help:
            // As the one-process run: the help screen ends the run.
            Drop(Job, true);
            FSession.ShowHelp(r.Text);
            break;
        case TRecordKind::Done:
            Finish(Job, r.Outcome);
            Ok = r.Outcome.Ok;
            return true;
        case TRecordKind::Failed:
            Drop(Job, true);
            throw std::runtime_error(r.Text);
        default:
            break;
        }
    }
    bool lost;
    {
        std::lock_guard<std::mutex> hold(FLock);
        lost = FBook.Lost(FBook.Turn());
    }
    if (!lost || FSession.FAborted)
        return false;
    // As the one-process run counts what it showed before the fatal error.
    FSession.CountShownBefore(Job.Warnings, Job.Errors, Job.Fatals);
    ReportDriverFatal("F0000", "The worker process compiling %s ended unexpectedly",
                      {file.FileName});
    FinishFailed(Job, 0);
    Ok = false;
    return true;
}

void TCoordinator::CountShown(TJob& Job, uint8_t Kind) {
    Job.Warnings += Kind == MessageWarning;
    Job.Errors += Kind == MessageError || Kind == MessageFatal;
    Job.Fatals += Kind == MessageFatal;
}

void TCoordinator::Finish(TJob& Job, const TFileOutcome& Outcome) {
    TCompilerFile& file = *Job.File;
    {
        std::lock_guard<std::mutex> hold(FLock);
        ++FFigures[Job.Worker].Sources;
    }
    if (Outcome.PchSwitchedOff && !FSession.FPchOptions->PchHeader.empty()) {
        FSession.SwitchOffPch();
        SwitchOffPch();
    }
    FSession.TakeOutcome(file, Outcome);
    // What the compile left goes into place as the one-process run leaves
    // it (a failed -B compile keeps its assembler source); a failed file then
    // loses its object.
    const bool committed = Commit(Job, Outcome.Left) && Outcome.Ok;
    if (!committed) {
        FinishFailed(Job, Outcome.Counters.LinesRead);
        return;
    }
    FSession.AddObjectFile(file.ObjName);
    FSession.CountFinishedFile(file, true, Outcome.Counters.LinesRead);
}

void TCoordinator::FinishFailed(TJob& Job, int64_t LinesRead) {
    TCompilerFile& file = *Job.File;
    Drop(Job, true);
    FSession.FailFile(file, LinesRead);
}

bool TCoordinator::Commit(TJob& Job, const std::string& Left) {
    if (Job.HandOut < 0)
        return true;
    TTraceSpan span(FTrace, "commit", Job.File->ObjName);
    const std::string folder = FolderOf(Job, Job.HandOut);
    std::string failed;
    if (!CommitWorkerFiles(folder, Left, ExtractFilePath(Job.File->ObjName), failed)) {
        ReportCannotCreate(failed, GetLastError());
        return false;
    }
    FEmptied.Add(folder);
    Job.HandOut = -1;
    return true;
}

void TCoordinator::Drop(TJob& Job, bool Object) {
    if (Job.HandOut >= 0) {
        RemoveWorkerFolder(FolderOf(Job, Job.HandOut));
        Job.HandOut = -1;
    }
    if (Object && Job.File)
        DeleteFileA(Job.File->ObjName.c_str());
}

void TCoordinator::Stop(bool Kill) {
    {
        std::lock_guard<std::mutex> hold(FLock);
        FBook.Stop();
    }
    FStarterWake.notify_all();
    SetEvent(FStopEvent);
    if (FStarter.joinable())
        FStarter.join();
    FPool.Stop(Kill);
    std::lock_guard<std::mutex> hold(FLock);
    for (int w = 0; w < int(FHoldsSlot.size()); ++w)
        GiveBackSlot(w);
}

} // namespace

int ProcessorCount() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

bool CompileInWorkers(TCompiler& Session, int Count, bool PchFirst, int Workers,
                      const std::string& CommandLine) {
    bool result = true;
    int first = 0;
    if (PchFirst && Count > 0) {
        // The precompiled header every worker reads is written first, alone.
        if (!Session.CompileFile(*Session.GetFile(0), true)) {
            result = false;
            if (Session.ShouldStop())
                return false;
        }
        first = 1;
    }
    const std::vector<bool> skipped = SkippedFiles(Session, first, Count);
    THits hits = LookUpFiles(Session, first, skipped);
    const std::vector<bool> notHandedOut = NotHandedOut(skipped, hits);
    TCoordinator coordinator(Session, first, notHandedOut, std::move(hits), Workers, CommandLine);
    result = coordinator.Run() && result;
    coordinator.AddFigures(Session.FCounters);
    return result;
}
