#include "parallel/WorkerPool.h"

#include <mutex>
#include <stdexcept>

#include "Utils.h"
#include "host/ChildProcess.h"
#include "parallel/ParallelCompile.h"
#include "parallel/WorkerPipe.h"

namespace {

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

} // namespace

TWorkerPool::TWorkerPool(int Most, std::string CommandLine, bool Verbose, TArrived Arrived)
    : FCommandLine(std::move(CommandLine)), FVerbose(Verbose), FArrived(std::move(Arrived)),
      FWorkers(Most) {
    FKillGroup = CreateJobObjectA(nullptr, nullptr);
    if (FKillGroup) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(FKillGroup, JobObjectExtendedLimitInformation, &limits,
                                sizeof limits);
    }
}

TWorkerPool::~TWorkerPool() {
    Stop(true);
    if (FKillGroup)
        CloseHandle(FKillGroup);
}

void TWorkerPool::Start(int Index) {
    auto worker = std::make_unique<TWorker>();
    {
        std::lock_guard<std::mutex> starting(ChildStartLock());
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE jobsRead = nullptr, recordsWrite = nullptr;
        if (!CreatePipe(&jobsRead, &worker->Jobs, &inherit, 0) ||
            !CreatePipe(&worker->Records, &recordsWrite, &inherit, 0))
            throw std::runtime_error("Cannot create the pipes of a worker process");
        // Only the worker's own ends go to it.
        SetHandleInformation(worker->Jobs, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(worker->Records, HANDLE_FLAG_INHERIT, 0);
        std::string command = "\"" + ProgramFile() + "\" " + WorkerSwitch +
                              std::to_string(reinterpret_cast<uintptr_t>(jobsRead)) + "," +
                              std::to_string(reinterpret_cast<uintptr_t>(recordsWrite));
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        const BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE,
                                            CREATE_SUSPENDED, nullptr, nullptr, &startup, &process);
        const DWORD error = GetLastError();
        CloseHandle(jobsRead);
        CloseHandle(recordsWrite);
        if (!started) {
            CloseHandle(worker->Jobs);
            CloseHandle(worker->Records);
            throw std::runtime_error("Cannot start a worker process (error " +
                                     std::to_string(error) + ")");
        }
        if (FKillGroup)
            AssignProcessToJobObject(FKillGroup, process.hProcess);
        ResumeThread(process.hThread);
        CloseHandle(process.hThread);
        worker->Process = process.hProcess;
    }
    if (Index != Started() || Index >= int(FWorkers.size()))
        throw std::logic_error("Workers start in order, up to the most");
    FWorkers[Index] = std::move(worker);
    FWorkers[Index]->Reader = std::thread([this, Index] { Read(Index); });
    ++FStarted;
}

void TWorkerPool::Read(int Index) {
    TWorker& worker = *FWorkers[Index];
    // Blocks until the worker reads it; a worker that ended first is seen
    // by its record pipe's end below.
    TWorkerRecord arguments;
    arguments.Kind = TRecordKind::Arguments;
    arguments.Text = FCommandLine;
    arguments.Extra = FVerbose ? 1 : 0;
    WriteRecord(worker.Jobs, arguments);
    for (;;) {
        TWorkerRecord record;
        const bool end = !ReadRecord(worker.Records, record);
        if (!end && record.Kind == TRecordKind::Ready)
            worker.Ready = true;
        FArrived(Index, end, record);
        if (end)
            return;
    }
}

void TWorkerPool::Send(int Worker, const TWorkerRecord& Job) {
    WriteRecord(FWorkers[Worker]->Jobs, Job);
}

void TWorkerPool::EndJobs(int Worker) {
    TWorker& worker = *FWorkers[Worker];
    if (worker.Jobs) {
        CloseHandle(worker.Jobs);
        worker.Jobs = nullptr;
    }
}

void TWorkerPool::AwaitEnd(int Worker) {
    HANDLE process = FWorkers[Worker]->Process;
    TerminateProcess(process, 1);
    WaitForSingleObject(process, INFINITE);
}

void TWorkerPool::Stop(bool Kill) {
    if (Kill && FKillGroup)
        EndProcessGroup(FKillGroup);
    const int started = Started();
    for (int i = 0; i < started; ++i) {
        TWorker* worker = FWorkers[i].get();
        // One still starting has no job: ended now rather than at its first
        // read, a start-up later.
        if (worker->Process && (Kill || !worker->Ready))
            TerminateProcess(worker->Process, 1);
        if (worker->Jobs) {
            // The end of its job pipe ends an idle worker.
            CloseHandle(worker->Jobs);
            worker->Jobs = nullptr;
        }
    }
    for (int i = 0; i < started; ++i) {
        TWorker* worker = FWorkers[i].get();
        if (worker->Process) {
            WaitForSingleObject(worker->Process, INFINITE);
            CloseHandle(worker->Process);
            worker->Process = nullptr;
        }
        if (worker->Reader.joinable())
            worker->Reader.join();
        if (worker->Records) {
            CloseHandle(worker->Records);
            worker->Records = nullptr;
        }
    }
}
