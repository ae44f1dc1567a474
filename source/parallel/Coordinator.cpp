// The coordinator of a parallel run: starts the workers, hands out the files
// in list order, replays each file's records at its turn and commits or
// drops its object then.
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host/CompilerCallbacks.h"
#include "parallel/ParallelCompile.h"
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

std::string ProgramFile() {
    char path[MAX_PATH + 1];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, length);
}

struct TJob {
    TCompilerFile* File = nullptr;
    // -automake found the object up to date.
    bool Skipped = false;
    // The worker's outputs while they are not committed; empty otherwise.
    std::string WorkerFolder;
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
    // The job it compiles; -1 when idle.
    int Job = -1;
    bool Alive = true;
    // Its job was handed out again: what it still sends for it is dropped,
    // and this folder of its outputs once it is done.
    std::string StaleFolder;
};

// What a reader thread hands over: a record of a worker, or its end.
struct TArrival {
    int Worker = 0;
    bool End = false;
    TWorkerRecord Record;
};

class TCoordinator {
public:
    TCoordinator(TCompiler& ASession, int First, int Count, const std::string& AArguments);
    ~TCoordinator();

    bool Run(int Workers);

private:
    void StartWorker(int Index);
    void ReadRecords(int Index);
    void Dispatch();
    // Waits for one arrival and files it; false when the run was aborted.
    bool WaitForArrival();
    // Replays what arrived for the job at its turn; true when its outcome
    // was among it. Ok tells whether it compiled.
    bool Replay(TJob& Job, bool& Ok);
    // Counts a replayed message as the library's message callbacks count it.
    static void CountShown(TJob& Job, uint8_t Kind);
    void Finish(TJob& Job, const TFileOutcome& Outcome);
    // The file at the turn switched the precompiled header off: every later
    // file handed out with it is compiled again without it.
    void HandOutAgainWithoutPch();
    // True when Arrival belongs to a worker's stale job and is used up.
    bool DropStale(TWorker& Worker, const TArrival& Arrival);
    void FinishFailed(TJob& Job, int64_t LinesRead);
    bool Commit(TJob& Job);
    // Deletes the worker's outputs, and with Object the file's own object too.
    void Drop(TJob& Job, bool Object);
    void StopWorkers(bool Kill);

    TCompiler& FSession;
    const std::string FArguments;
    std::vector<TJob> FJobs;
    std::vector<TWorker> FWorkers;
    int FNext;
    int FTurn;
    const int FCount;
    // Hand-outs so far; each gets a folder of its own.
    int FHandOuts = 0;
    HANDLE FKillGroup = nullptr;
    HANDLE FArrived = nullptr;
    std::mutex FLock;
    std::deque<TArrival> FArrivals;
};

TCoordinator::TCoordinator(TCompiler& ASession, int First, int Count, const std::string& AArguments)
    : FSession(ASession), FArguments(AArguments), FJobs(Count), FNext(First), FTurn(First),
      FCount(Count) {
    for (int i = First; i < Count; ++i) {
        FJobs[i].File = FSession.GetFile(i);
        FJobs[i].Skipped = FSession.IsSkippedByAutomake(*FJobs[i].File);
    }
    FArrived = CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr);
    AbortEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!FArrived || !AbortEvent)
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
    if (FKillGroup)
        CloseHandle(FKillGroup);
}

void TCoordinator::StartWorker(int Index) {
    TWorker& worker = FWorkers[Index];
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
                          std::to_string(reinterpret_cast<uintptr_t>(recordsWrite)) + " " +
                          FArguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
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
    worker.Reader = std::thread([this, Index] { ReadRecords(Index); });
}

void TCoordinator::ReadRecords(int Index) {
    for (;;) {
        TArrival arrival;
        arrival.Worker = Index;
        arrival.End = !ReadRecord(FWorkers[Index].Records, arrival.Record);
        {
            std::lock_guard<std::mutex> hold(FLock);
            FArrivals.push_back(std::move(arrival));
        }
        ReleaseSemaphore(FArrived, 1, nullptr);
        if (arrival.End)
            return;
    }
}

bool TCoordinator::Run(int Workers) {
    int toCompile = 0;
    for (int i = FTurn; i < FCount; ++i)
        toCompile += !FJobs[i].Skipped;
    FWorkers = std::vector<TWorker>(std::min(Workers, toCompile));
    for (size_t i = 0; i < FWorkers.size(); ++i)
        StartWorker(static_cast<int>(i));

    bool result = true;
    while (FTurn < FCount) {
        Dispatch();
        TJob& job = FJobs[FTurn];
        TCompilerFile& file = *job.File;
        if (job.Skipped) {
            FSession.AddObjectFile(file.ObjName);
            ++FSession.FCounters.SourcesSkipped;
            ++FTurn;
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
            ++FTurn;
            if (!ok) {
                result = false;
                if (FSession.ShouldStop())
                    break;
            }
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

void TCoordinator::Dispatch() {
    while (FNext < FCount && !FSession.FAborted) {
        TJob& job = FJobs[FNext];
        if (job.Skipped) {
            ++FNext;
            continue;
        }
        TWorker* idle = nullptr;
        bool anyAlive = false;
        for (TWorker& worker : FWorkers) {
            anyAlive = anyAlive || worker.Alive;
            if (worker.Alive && worker.Job < 0 && !idle)
                idle = &worker;
        }
        if (!anyAlive) {
            job.Lost = true;
            ++FNext;
            continue;
        }
        if (!idle)
            return;
        job.WorkerFolder = WorkerFolderName(job.File->ObjName, FHandOuts++);
        job.WithPch = !FSession.FPchOptions->PchHeader.empty();
        TWorkerRecord record;
        record.Kind = TRecordKind::Job;
        record.FileName = job.File->FileName;
        record.Text = job.File->ObjName;
        record.Args = job.File->Args;
        record.Folder = job.WorkerFolder;
        record.Extra = job.WithPch ? 0 : 1;
        // A worker that cannot take it has ended; its end marks the job lost.
        WriteRecord(idle->Jobs, record);
        idle->Job = FNext++;
    }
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
    }
    TArrival arrival;
    {
        std::lock_guard<std::mutex> hold(FLock);
        arrival = std::move(FArrivals.front());
        FArrivals.pop_front();
    }
    TWorker& worker = FWorkers[arrival.Worker];
    if (DropStale(worker, arrival))
        return true;
    if (arrival.End) {
        // A worker ends its pipe only by ending. Its files are closed, and
        // can be deleted, once its process is gone.
        TerminateProcess(worker.Process, 1);
        WaitForSingleObject(worker.Process, INFINITE);
        worker.Alive = false;
        if (worker.Job >= 0)
            FJobs[worker.Job].Lost = true;
        worker.Job = -1;
        return true;
    }
    if (worker.Job < 0)
        return true;
    const TRecordKind kind = arrival.Record.Kind;
    FJobs[worker.Job].Records.push_back(std::move(arrival.Record));
    if (kind == TRecordKind::Done || kind == TRecordKind::Failed)
        worker.Job = -1;
    return true;
}

bool TCoordinator::Replay(TJob& Job, bool& Ok) {
    TCompilerFile& file = *Job.File;
    // After an abort nothing more of the file is shown: its compile counts as
    // cut short.
    while (!Job.Records.empty() && !FSession.FAborted) {
        TWorkerRecord r = std::move(Job.Records.front());
        Job.Records.pop_front();
        switch (r.Kind) {
        case TRecordKind::Message:
            CountShown(Job, r.MessageKind);
            FSession.ShowMessage(r.MessageKind, r.Number, r.FileName, r.Line, r.Context, r.Text,
                                 r.Extra);
            break;
        case TRecordKind::Context:
            CountShown(Job, r.MessageKind);
            FSession.ShowContext(r.MessageKind, r.Number, r.FileName, r.Line, r.Context, r.Text);
            break;
        case TRecordKind::Progress:
            FSession.FCurrentLines = r.Extra;
            file.Lines = r.Extra;
            file.Line = static_cast<int32_t>(r.Position);
            FSession.ShowProgress(r.FileName, r.Lines, r.Position);
            break;
        case TRecordKind::ProgressStep:
            FSession.ShowProgressStep(r.FileName, r.Line, r.Context);
            break;
        case TRecordKind::Fatal:
            FSession.ShowFatal(r.Text);
            break;
        case TRecordKind::Output:
        case TRecordKind::ErrorOutput: {
            TTextSink& sink = r.Kind == TRecordKind::Output ? FSession.Out() : FSession.Err();
            sink.Write(r.Text);
            sink.Flush();
            break;
        }
        case TRecordKind::ChildStdOut:
            FSession.Out().WriteRaw(r.Text);
            break;
        case TRecordKind::ChildStdErr:
            FSession.Err().WriteRaw(r.Text);
            break;
        case TRecordKind::Help:
            // As the one-process run: the help screen ends the process.
            StopWorkers(true);
            FSession.ShowHelp(r.Text);
            ExitProcess(1);
        case TRecordKind::Done:
            Finish(Job, r.Outcome);
            Ok = r.Outcome.Ok;
            return true;
        case TRecordKind::Failed:
            Drop(Job, true);
            throw std::runtime_error(r.Text);
        case TRecordKind::Job:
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
        HandOutAgainWithoutPch();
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
    const bool committed = Commit(Job) && Outcome.Ok;
    file.Finish(Outcome.Lines, Outcome.Elapsed);
    if (!committed) {
        FinishFailed(Job, Outcome.Counters.LinesRead);
        return;
    }
    FSession.AddObjectFile(file.ObjName);
    ++FSession.FCounters.SourcesCompiled;
    FSession.FCounters.Sources.push_back({file.FileName, file.Elapsed, Outcome.Counters.LinesRead});
    ++FSession.FCompiledCount;
    FSession.FTotalLines += FSession.FCurrentLines;
    FSession.EndFile(file);
}

void TCoordinator::HandOutAgainWithoutPch() {
    for (int i = FTurn + 1; i < FNext; ++i) {
        TJob& job = FJobs[i];
        if (!job.WithPch)
            continue;
        for (TWorker& worker : FWorkers)
            if (worker.Job == i && worker.StaleFolder.empty()) {
                // Still compiling it: its folder goes when it is done.
                worker.StaleFolder = job.WorkerFolder;
                job.WorkerFolder.clear();
            }
        Drop(job, false);
        job.Records.clear();
        job.Lost = false;
        job.WithPch = false;
    }
    FNext = std::min(FNext, FTurn + 1);
}

bool TCoordinator::DropStale(TWorker& Worker, const TArrival& Arrival) {
    if (Worker.StaleFolder.empty())
        return false;
    const bool done = Arrival.End || Arrival.Record.Kind == TRecordKind::Done ||
                      Arrival.Record.Kind == TRecordKind::Failed;
    if (!done)
        return true;
    Worker.Job = -1;
    if (Arrival.End)
        // The destructor removes the folder once the process is gone.
        return false;
    RemoveWorkerFolder(Worker.StaleFolder);
    Worker.StaleFolder.clear();
    return true;
}

void TCoordinator::FinishFailed(TJob& Job, int64_t LinesRead) {
    TCompilerFile& file = *Job.File;
    Drop(Job, true);
    if (FSession.FStopOnError)
        FSession.FAborted = true;
    ++FSession.FCounters.SourcesCompiled;
    ++FSession.FCounters.SourcesFailed;
    FSession.FCounters.Sources.push_back({file.FileName, file.Elapsed, LinesRead});
    FSession.FTotalLines += FSession.FCurrentLines;
    FSession.EndFile(file);
}

bool TCoordinator::Commit(TJob& Job) {
    std::string failed;
    if (!CommitWorkerFolder(Job.WorkerFolder, ExtractFilePath(Job.File->ObjName), failed)) {
        ReportDriverFatal("F1013", "Cannot create file %s", {failed});
        return false;
    }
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
    if (Kill && FKillGroup)
        EndProcessGroup(FKillGroup);
    for (TWorker& worker : FWorkers) {
        if (worker.Process && Kill)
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
