// The coordinator of a parallel run: starts the workers as the files need
// them, hands out the files in list order, compiles a file itself when its
// turn comes before any worker took it, replays each worker's file at its
// turn and commits or drops its object then.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Utils.h"
#include "host/ChildProcess.h"
#include "host/CompilerCallbacks.h"
#include "parallel/JobServer.h"
#include "parallel/ParallelCompile.h"
#include "parallel/Recorder.h"
#include "parallel/WorkerDemand.h"
#include "parallel/WorkerOutputs.h"
#include "parallel/WorkerPipe.h"
#include "session/Bcc32Compiler.h"
#include "session/FileNames.h"
#include "session/TextSink.h"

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

struct TJob {
    TCompilerFile* File = nullptr;
    // -automake found the object up to date.
    bool Skipped = false;
    // The worker's outputs while they are not committed; empty otherwise.
    std::string WorkerFolder;
    // The hand-out it was given with, -1 while it has none: what arrives
    // from an earlier one is stale.
    int HandOut = -1;
    // Records that arrived and wait for the file's turn.
    std::deque<TWorkerRecord> Records;
    // The worker ended before it reported the outcome.
    bool Lost = false;
    // What the messages replayed so far count; the outcome counts them
    // again, so they are added to the run's counts only for a lost file.
    int Warnings = 0;
    int Errors = 0;
    int Fatals = 0;
    bool Begun = false;
    // Handed out with the precompiled header.
    bool WithPch = false;
};

struct TWorker {
    HANDLE Process = nullptr;
    HANDLE Jobs = nullptr;
    HANDLE Records = nullptr;
    std::thread Reader;
    // The job it compiles; -1 while it starts or is idle.
    int Job = -1;
    // It bound its library and takes jobs.
    bool Ready = false;
    bool Alive = true;
    TClock::time_point StartedAt;
    // Its job was handed out again: what it still sends for it is dropped,
    // and this folder of its outputs once it is done.
    std::string StaleFolder;
    // It holds one of make's job slots, given back when it ends.
    bool HoldsSlot = false;
};

// What a reader thread hands over: a record of a worker's job, or the end of
// the worker.
struct TArrival {
    int Worker = 0;
    // The job the record belongs to (the worker's at its end); -1 for none.
    int Job = -1;
    // The job's hand-out the record belongs to.
    int HandOut = -1;
    bool End = false;
    TWorkerRecord Record;
};

// FERRULECC_WORKERS_ONLY=1: every file goes to a worker, none is compiled by
// the coordinator, whatever the timing (the tests compare the replay with it).
bool WorkersOnly() {
    char value[8];
    const DWORD length = GetEnvironmentVariableA("FERRULECC_WORKERS_ONLY", value, sizeof value);
    return length == 1 && value[0] == '1';
}

class TCoordinator {
public:
    TCoordinator(TCompiler& ASession, int First, int Count, const std::string& AArguments);
    ~TCoordinator();

    bool Run(int Workers);

private:
    // The starter thread: one worker after the other while there are more
    // files left to hand out than workers starting or idle.
    void StartWorkers();
    void StartWorker(int Index);
    // With FLock held: the worker compiles no more, its job slot goes back
    // to make.
    void WorkerEnded(TWorker& Worker);
    // With FLock held: nothing is left to hand out, so idle workers that
    // hold a job slot end (the end of its job pipe ends a worker), giving it
    // back now rather than at the end of the run.
    void EndIdleSlotHolders();
    // Opens make's job server when MAKEFLAGS names one.
    void OpenJobServer();
    // A worker's reader thread; it hands the worker its next job as soon as
    // the worker is ready or done.
    void ReadRecords(int Index);
    // With FLock held: the next file to the worker when it is free for one
    // and fewer than the run's N processes compile.
    void HandNext(TWorker& Worker);
    void HandToIdleWorkers();
    // With FLock held: what the run has seen, for the next worker's start.
    TWorkerDemand Demand() const;
    // With FLock held: the most files that compile at once, the coordinator's
    // own included.
    int MostCompiling();
    // True when no worker took the file at its turn: it is the coordinator's.
    bool ClaimTurn();
    void CompileHere(TCompilerFile& File, bool& Ok);
    // Waits for one arrival and files it; false when the run was aborted.
    bool WaitForArrival();
    // Replays what arrived for the job at its turn; true when its outcome
    // was among it. Ok tells whether it compiled.
    bool Replay(TJob& Job, bool& Ok);
    // Ends the turn of a file that compiled (Ok) or failed; true when the run
    // stops there.
    bool EndTurn(bool Ok);
    // Counts a replayed message as the library's message callbacks count it.
    static void CountShown(TJob& Job, uint8_t Kind);
    void Finish(TJob& Job, const TFileOutcome& Outcome);
    // With FLock held: the file Index switched the precompiled header off;
    // every later file handed out with it is compiled again without it.
    void HandOutAgainWithoutPch(int Index);
    // With FLock held: what a worker sends for a job that was handed out
    // again is dropped; its folder goes when it is done. True when Record was
    // one of it.
    bool DropStale(TWorker& Worker, bool End, const TWorkerRecord& Record);
    void FinishFailed(TJob& Job, int64_t LinesRead);
    bool Commit(TJob& Job, const std::string& Left);
    // Deletes the worker's outputs, and with Object the file's own object too.
    void Drop(TJob& Job, bool Object);
    void StopWorkers(bool Kill);

    TCompiler& FSession;
    const std::string FArguments;
    const bool FWorkersOnly;
    std::vector<TJob> FJobs;
    // Sized once for the most workers of the run; the first FStarted exist.
    std::vector<TWorker> FWorkers;
    std::thread FStarter;
    // The next file to hand out; the coordinator's own files are taken here
    // too. Under FLock.
    int FNext;
    // Files to compile not yet taken by a worker or the coordinator. Under
    // FLock.
    int FUnclaimed = 0;
    int FStarted = 0;
    // Set when the run ends: no more jobs, no more workers. Under FLock.
    bool FStopping = false;
    // Jobs go out with the precompiled header. Under FLock.
    bool FWithPch;
    // Hand-outs so far; each gets a folder of its own. Under FLock.
    int FHandOuts = 0;
    // Why a worker could not be started. Under FLock.
    std::string FStartError;
    // Compile times and start-ups seen, and the coordinator's own compile
    // under way. Under FLock.
    int FFinished = 0;
    double FFinishedMs = 0;
    int FReady = 0;
    double FStartupMs = 0;
    bool FCompilingHere = false;
    TClock::time_point FCompilingSince;
    // Wakes the starter thread at the end of the run; the event ends its
    // wait for a job slot then.
    std::condition_variable FStarterWake;
    HANDLE FStopEvent = nullptr;
    // Make's job slots when make runs the build with -j: every worker beyond
    // the first takes one, the run's implicit slot covering the one more
    // compile at once.
    TJobSlots FSlots;
    int FTurn;
    const int FCount;
    HANDLE FKillGroup = nullptr;
    HANDLE FArrived = nullptr;
    std::mutex FLock;
    std::deque<TArrival> FArrivals;
    // The folders of committed files, removed while the run goes on.
    TFolderRemover FEmptied;
};

TCoordinator::TCoordinator(TCompiler& ASession, int First, int Count, const std::string& AArguments)
    : FSession(ASession), FArguments(AArguments), FWorkersOnly(WorkersOnly()), FJobs(Count),
      FNext(First), FWithPch(!ASession.FPchOptions->PchHeader.empty()), FTurn(First),
      FCount(Count) {
    for (int i = First; i < Count; ++i) {
        FJobs[i].File = FSession.GetFile(i);
        FJobs[i].Skipped = FSession.IsSkippedByAutomake(*FJobs[i].File);
    }
    FArrived = CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr);
    AbortEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    FStopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!FArrived || !AbortEvent || !FStopEvent)
        throw std::runtime_error("Cannot create the events of the worker processes");
    SetConsoleCtrlHandler(WakeOnControlEvent, TRUE);
    // Workers end with the coordinator, however it ends.
    FKillGroup = CreateJobObjectA(nullptr, nullptr);
    if (FKillGroup) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(FKillGroup, JobObjectExtendedLimitInformation, &limits,
                                sizeof limits);
    }
}

TCoordinator::~TCoordinator() {
    StopWorkers(true);
    for (TJob& job : FJobs)
        Drop(job, false);
    for (TWorker& worker : FWorkers)
        if (!worker.StaleFolder.empty())
            RemoveWorkerFolder(worker.StaleFolder);
    SetConsoleCtrlHandler(WakeOnControlEvent, FALSE);
    CloseHandle(AbortEvent);
    AbortEvent = nullptr;
    CloseHandle(FArrived);
    CloseHandle(FStopEvent);
    if (FKillGroup)
        CloseHandle(FKillGroup);
}

void TCoordinator::StartWorker(int Index) {
    TWorker& worker = FWorkers[Index];
    std::lock_guard<std::mutex> starting(ChildStartLock());
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE jobsRead = nullptr, recordsWrite = nullptr;
    if (!CreatePipe(&jobsRead, &worker.Jobs, &inherit, 0) ||
        !CreatePipe(&worker.Records, &recordsWrite, &inherit, 0))
        throw std::runtime_error("Cannot create the pipes of a worker process");
    // Only the worker's own ends go to it.
    SetHandleInformation(worker.Jobs, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(worker.Records, HANDLE_FLAG_INHERIT, 0);
    std::string command = "\"" + ProgramFile() + "\" " + WorkerSwitch +
                          std::to_string(reinterpret_cast<uintptr_t>(jobsRead)) + "," +
                          std::to_string(reinterpret_cast<uintptr_t>(recordsWrite));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    worker.StartedAt = TClock::now();
    const BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED, nullptr, nullptr, &startup, &process);
    CloseHandle(jobsRead);
    CloseHandle(recordsWrite);
    if (!started)
        throw std::runtime_error("Cannot start a worker process (error " +
                                 std::to_string(GetLastError()) + ")");
    if (FKillGroup)
        AssignProcessToJobObject(FKillGroup, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    worker.Process = process.hProcess;
}

void TCoordinator::StartWorkers() {
    std::unique_lock<std::mutex> hold(FLock);
    // A slot taken for the next worker while the start was still wanted.
    bool slotInHand = false;
    for (;;) {
        TWorkerStart start = FStopping ? TWorkerStart::Never : DecideWorkerStart(Demand());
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
        const int index = FStarted;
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
        hold.unlock();
        try {
            StartWorker(index);
        } catch (const std::exception& error) {
            hold.lock();
            if (slotInHand)
                FSlots.GiveBack();
            FStartError = error.what();
            return;
        }
        hold.lock();
        FWorkers[index].HoldsSlot = slotInHand;
        slotInHand = false;
        ++FStarted;
        FWorkers[index].Reader = std::thread([this, index] { ReadRecords(index); });
    }
}

void TCoordinator::WorkerEnded(TWorker& Worker) {
    if (Worker.HoldsSlot)
        FSlots.GiveBack();
    Worker.HoldsSlot = false;
}

int TCoordinator::MostCompiling() {
    const int most = static_cast<int>(FWorkers.size());
    return FSlots.IsOpen() ? std::min(most, 1 + FSlots.Held()) : most;
}

TWorkerDemand TCoordinator::Demand() const {
    TWorkerDemand demand;
    demand.Wanted = static_cast<int>(FWorkers.size());
    demand.Unclaimed = FUnclaimed;
    demand.Started = FStarted;
    for (int i = 0; i < FStarted; ++i)
        demand.Spare += FWorkers[i].Alive && FWorkers[i].Job < 0;
    demand.Finished = FFinished;
    demand.FinishedMs = FFinishedMs;
    demand.Compiling = FCompilingHere;
    demand.CompilingMs = FCompilingHere ? MillisecondsSince(FCompilingSince) : 0;
    demand.Ready = FReady;
    demand.StartupMs = FStartupMs;
    return demand;
}

void TCoordinator::ReadRecords(int Index) {
    TWorker& worker = FWorkers[Index];
    // Blocks until the worker reads it; a worker that ended first is seen
    // by its record pipe's end below.
    TWorkerRecord arguments;
    arguments.Kind = TRecordKind::Arguments;
    arguments.Text = FArguments;
    // What the run's front end decided beyond the arguments: an IDE link
    // shows progress.
    arguments.Extra = FSession.FVerbose ? 1 : 0;
    WriteRecord(worker.Jobs, arguments);
    for (;;) {
        TArrival arrival;
        arrival.Worker = Index;
        arrival.End = !ReadRecord(worker.Records, arrival.Record);
        const TRecordKind kind = arrival.Record.Kind;
        {
            std::lock_guard<std::mutex> hold(FLock);
            if (DropStale(worker, arrival.End, arrival.Record))
                continue;
            arrival.Job = worker.Job;
            arrival.HandOut = worker.Job >= 0 ? FJobs[worker.Job].HandOut : -1;
            if (arrival.End) {
                // A worker ends its record pipe only by ending.
                worker.Alive = false;
                worker.Job = -1;
                WorkerEnded(worker);
            } else if (kind == TRecordKind::Ready) {
                worker.Ready = true;
                ++FReady;
                FStartupMs += MillisecondsSince(worker.StartedAt);
                HandNext(worker);
                continue;
            } else if (worker.Job >= 0 &&
                       (kind == TRecordKind::Done || kind == TRecordKind::Failed)) {
                worker.Job = -1;
                ++FFinished;
                FFinishedMs += static_cast<double>(arrival.Record.Outcome.Elapsed);
                HandNext(worker);
            }
            FArrivals.push_back(std::move(arrival));
        }
        ReleaseSemaphore(FArrived, 1, nullptr);
        if (arrival.End)
            return;
    }
}

void TCoordinator::HandNext(TWorker& Worker) {
    if (FStopping || !Worker.Alive || !Worker.Ready || Worker.Job >= 0)
        return;
    // The coordinator's own compile is one of the N.
    int compiling = FCompilingHere ? 1 : 0;
    for (int i = 0; i < FStarted; ++i)
        compiling += FWorkers[i].Job >= 0;
    while (FNext < FCount && FJobs[FNext].Skipped)
        ++FNext;
    if (FNext == FCount) {
        EndIdleSlotHolders();
        return;
    }
    if (compiling >= MostCompiling())
        return;
    TJob& job = FJobs[FNext];
    job.HandOut = FHandOuts++;
    job.WorkerFolder = WorkerFolderName(job.File->ObjName, job.HandOut);
    job.WithPch = FWithPch;
    TWorkerRecord record;
    record.Kind = TRecordKind::Job;
    record.FileName = job.File->FileName;
    record.Text = job.File->ObjName;
    record.Args = job.File->Args;
    record.Folder = job.WorkerFolder;
    record.Extra = job.WithPch ? 0 : 1;
    Worker.Job = FNext++;
    --FUnclaimed;
    // A worker that cannot take it has ended; its end marks the job lost.
    WriteRecord(Worker.Jobs, record);
    if (FNext == FCount)
        EndIdleSlotHolders();
}

void TCoordinator::EndIdleSlotHolders() {
    for (int i = 0; i < FStarted; ++i) {
        TWorker& worker = FWorkers[i];
        // One still starting reads its arguments first; it ends once ready.
        if (worker.HoldsSlot && worker.Ready && worker.Job < 0 && worker.Jobs) {
            CloseHandle(worker.Jobs);
            worker.Jobs = nullptr;
        }
    }
}

void TCoordinator::CompileHere(TCompilerFile& File, bool& Ok) {
    {
        std::lock_guard<std::mutex> hold(FLock);
        FCompilingHere = true;
        FCompilingSince = TClock::now();
    }
    const bool withPch = !FSession.FPchOptions->PchHeader.empty();
    // Every file before it is done and shown: compiled here, it is the
    // one-process loop's compile, without a worker's start-up.
    Ok = FSession.CompileSource(File, false);
    std::lock_guard<std::mutex> hold(FLock);
    FCompilingHere = false;
    ++FFinished;
    FFinishedMs += MillisecondsSince(FCompilingSince);
    if (withPch && FSession.FPchOptions->PchHeader.empty())
        HandOutAgainWithoutPch(FTurn);
    HandToIdleWorkers();
}

void TCoordinator::HandToIdleWorkers() {
    for (int i = 0; i < FStarted; ++i)
        HandNext(FWorkers[i]);
}

bool TCoordinator::DropStale(TWorker& Worker, bool End, const TWorkerRecord& Record) {
    if (Worker.StaleFolder.empty())
        return false;
    if (End) {
        // The destructor removes the folder once the process is gone; the
        // end itself is the run's to see.
        Worker.Job = -1;
        return false;
    }
    if (Record.Kind != TRecordKind::Done && Record.Kind != TRecordKind::Failed)
        return true;
    RemoveWorkerFolder(Worker.StaleFolder);
    Worker.StaleFolder.clear();
    Worker.Job = -1;
    HandNext(Worker);
    return true;
}

void TCoordinator::OpenJobServer() {
    const DWORD size = GetEnvironmentVariableA("MAKEFLAGS", nullptr, 0);
    if (size == 0)
        return;
    std::string flags(size, '\0');
    flags.resize(GetEnvironmentVariableA("MAKEFLAGS", &flags[0], size));
    std::string why;
    // One that cannot be used leaves the run as without make: quietly, as
    // make's own clients do, unless the run is verbose.
    if (!FSlots.Open(flags, why) && !why.empty() && FSession.FVerbose) {
        FSession.Err().WriteLine("Job server of make not used: " + why);
        FSession.Err().Flush();
    }
}

bool TCoordinator::ClaimTurn() {
    // Without workers every file is the coordinator's.
    if (FWorkersOnly && !FWorkers.empty())
        return false;
    std::lock_guard<std::mutex> hold(FLock);
    while (FNext < FTurn && FJobs[FNext].Skipped)
        ++FNext;
    if (FNext != FTurn)
        return false;
    ++FNext;
    --FUnclaimed;
    if (FNext == FCount)
        EndIdleSlotHolders();
    return true;
}

bool TCoordinator::EndTurn(bool Ok) {
    ++FTurn;
    return !Ok && FSession.ShouldStop();
}

bool TCoordinator::Run(int Workers) {
    for (int i = FTurn; i < FCount; ++i)
        FUnclaimed += !FJobs[i].Skipped;
    // One file to compile is the one-process loop's: no worker could take
    // it before its turn.
    FWorkers = std::vector<TWorker>(FUnclaimed < 2 ? 0 : std::min(Workers, FUnclaimed));
    if (FWorkers.size() > 1)
        OpenJobServer();
    // Started off this thread: each start blocks its caller for tens of
    // milliseconds under Wine, and the first files need not wait for them.
    if (!FWorkers.empty())
        FStarter = std::thread([this] { StartWorkers(); });

    bool result = true;
    while (FTurn < FCount) {
        {
            std::lock_guard<std::mutex> hold(FLock);
            if (!FStartError.empty())
                throw std::runtime_error(FStartError);
        }
        TJob& job = FJobs[FTurn];
        TCompilerFile& file = *job.File;
        if (job.Skipped) {
            FSession.SkipUpToDate(file);
            ++FTurn;
            continue;
        }
        if (!job.Begun && ClaimTurn()) {
            bool ok = true;
            CompileHere(file, ok);
            result = result && ok;
            if (EndTurn(ok))
                break;
            continue;
        }
        FSession.FCurrent = &file;
        if (!job.Begun) {
            job.Begun = true;
            FSession.FCurrentLines = 0;
            FSession.BeginFile(file);
            if (FSession.FAborted) {
                result = false;
                break;
            }
        }
        bool ok = true;
        if (Replay(job, ok)) {
            result = result && ok;
            if (EndTurn(ok))
                break;
            continue;
        }
        if (FSession.FAborted || !WaitForArrival()) {
            // Stopped while the file compiles: it loses its object, as a
            // compile cut short does. Its worker holds the file open until
            // it is ended.
            FSession.FAborted = true;
            StopWorkers(true);
            Drop(job, true);
            result = false;
            break;
        }
    }
    FSession.FCurrent = nullptr;
    StopWorkers(!result);
    return result;
}

bool TCoordinator::WaitForArrival() {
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
    bool stale;
    {
        std::lock_guard<std::mutex> hold(FLock);
        arrival = std::move(FArrivals.front());
        FArrivals.pop_front();
        // Sent for a hand-out of the job that was taken back since.
        stale = arrival.Job >= 0 && FJobs[arrival.Job].HandOut != arrival.HandOut;
    }
    if (arrival.End) {
        // A worker ends its pipe only by ending. Its files are closed, and
        // can be deleted, once its process is gone.
        HANDLE process = FWorkers[arrival.Worker].Process;
        TerminateProcess(process, 1);
        WaitForSingleObject(process, INFINITE);
    }
    if (arrival.Job < 0 || stale)
        return true;
    if (arrival.End)
        FJobs[arrival.Job].Lost = true;
    else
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
            // As the one-process run: the help screen ends the process.
            StopWorkers(true);
            FEmptied.Finish();
            FSession.ShowHelp(r.Text);
            ExitProcess(1);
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
    if (!Job.Lost || FSession.FAborted)
        return false;
    // As the one-process run counts what it showed before the fatal error.
    FSession.FWarningCount += Job.Warnings;
    FSession.FErrorCount += Job.Errors;
    FSession.FFatalCount += Job.Fatals;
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
    if (Outcome.PchSwitchedOff && !FSession.FPchOptions->PchHeader.empty()) {
        FSession.FPchOptions->SwitchOff();
        std::lock_guard<std::mutex> hold(FLock);
        HandOutAgainWithoutPch(FTurn);
    }
    FSession.FFatalCount += Outcome.Fatals;
    FSession.FErrorCount += Outcome.Errors;
    FSession.FWarningCount += Outcome.Warnings;
    FSession.FCurrentLines = Outcome.Lines;
    file.Line = Outcome.Line;
    if (Outcome.Aborted)
        FSession.FAborted = true;
    AddCounters(FSession.FCounters, Outcome.Counters);
    // What the compile left goes into place as the one-process run leaves
    // it (a failed -B compile keeps its assembler source); a failed file then
    // loses its object.
    const bool committed = Commit(Job, Outcome.Left) && Outcome.Ok;
    file.Finish(Outcome.Lines, Outcome.Elapsed);
    if (!committed) {
        FinishFailed(Job, Outcome.Counters.LinesRead);
        return;
    }
    FSession.AddObjectFile(file.ObjName);
    FSession.CountFinishedFile(file, true, Outcome.Counters.LinesRead);
}

void TCoordinator::HandOutAgainWithoutPch(int Index) {
    FWithPch = false;
    for (int i = Index + 1; i < FNext; ++i) {
        TJob& job = FJobs[i];
        if (!job.WithPch)
            continue;
        for (int w = 0; w < FStarted; ++w)
            if (FWorkers[w].Job == i && FWorkers[w].StaleFolder.empty()) {
                // Still compiling it: its folder goes when it is done.
                FWorkers[w].StaleFolder = job.WorkerFolder;
                job.WorkerFolder.clear();
            }
        Drop(job, false);
        job.Records.clear();
        job.Lost = false;
        job.WithPch = false;
        job.HandOut = -1;
        ++FUnclaimed;
    }
    FNext = std::min(FNext, Index + 1);
    HandToIdleWorkers();
}

void TCoordinator::FinishFailed(TJob& Job, int64_t LinesRead) {
    TCompilerFile& file = *Job.File;
    Drop(Job, true);
    if (FSession.FStopOnError)
        FSession.FAborted = true;
    FSession.CountFinishedFile(file, false, LinesRead);
}

bool TCoordinator::Commit(TJob& Job, const std::string& Left) {
    std::string failed;
    if (!CommitWorkerFiles(Job.WorkerFolder, Left, ExtractFilePath(Job.File->ObjName), failed)) {
        ReportCannotCreate(failed, GetLastError());
        return false;
    }
    if (!Job.WorkerFolder.empty())
        FEmptied.Add(std::move(Job.WorkerFolder));
    Job.WorkerFolder.clear();
    return true;
}

void TCoordinator::Drop(TJob& Job, bool Object) {
    if (!Job.WorkerFolder.empty()) {
        RemoveWorkerFolder(Job.WorkerFolder);
        Job.WorkerFolder.clear();
    }
    if (Object && Job.File)
        DeleteFileA(Job.File->ObjName.c_str());
}

// Ends what the workers started (the assembler) with them, so that it writes
// into no worker folder after the folder went. A bounded wait: a process the
// group cannot end must not hang the run.
void EndProcessGroup(HANDLE Group) {
    TerminateJobObject(Group, 1);
    for (int wait = 0; wait < 500; ++wait) {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
        if (!QueryInformationJobObject(Group, JobObjectBasicAccountingInformation, &info,
                                       sizeof info, nullptr) ||
            info.ActiveProcesses == 0)
            return;
        Sleep(10);
    }
}

void TCoordinator::StopWorkers(bool Kill) {
    {
        std::lock_guard<std::mutex> hold(FLock);
        FStopping = true;
    }
    FStarterWake.notify_all();
    SetEvent(FStopEvent);
    if (FStarter.joinable())
        FStarter.join();
    if (Kill && FKillGroup)
        EndProcessGroup(FKillGroup);
    for (TWorker& worker : FWorkers) {
        bool ready;
        {
            std::lock_guard<std::mutex> hold(FLock);
            ready = worker.Ready;
        }
        // One still starting has no job: ended now rather than at its first
        // read, a start-up later.
        if (worker.Process && (Kill || !ready))
            TerminateProcess(worker.Process, 1);
        if (worker.Jobs) {
            // The end of its job pipe ends an idle worker.
            CloseHandle(worker.Jobs);
            worker.Jobs = nullptr;
        }
    }
    for (TWorker& worker : FWorkers) {
        if (worker.Process) {
            WaitForSingleObject(worker.Process, INFINITE);
            CloseHandle(worker.Process);
            worker.Process = nullptr;
        }
        {
            std::lock_guard<std::mutex> hold(FLock);
            WorkerEnded(worker);
        }
        if (worker.Reader.joinable())
            worker.Reader.join();
        if (worker.Records) {
            CloseHandle(worker.Records);
            worker.Records = nullptr;
        }
    }
}

} // namespace

int ProcessorCount() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

bool CompileInWorkers(TCompiler& Session, int Count, bool PchFirst, int Workers,
                      const std::string& Arguments) {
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
    TCoordinator coordinator(Session, first, Count, Arguments);
    return coordinator.Run(Workers) && result;
}
