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

TWorkerPool::TWorkerPool(int Most, TRunSettings Settings, TArrived Arrived,
                         TStartFailed StartFailed)
    : FSettings(std::move(Settings)), FArrived(std::move(Arrived)),
      FStartFailed(std::move(StartFailed)), FWorkers(Most) {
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
    if (Index != Started() || Index >= int(FWorkers.size()))
        throw std::logic_error("Workers start in order, up to the most");
    FWorkers[Index] = std::make_unique<TWorker>();
    FWorkers[Index]->Thread = std::thread([this, Index] { Run(Index); });
    ++FStarted;
}

std::string TWorkerPool::Launch(TWorker& Worker) {
    HANDLE jobsRead = nullptr, jobsWrite = nullptr, recordsRead = nullptr, recordsWrite = nullptr;
    if (!CreatePipe(&jobsRead, &jobsWrite, nullptr, 0))
        return "Cannot create the pipes of a worker process";
    if (!CreatePipe(&recordsRead, &recordsWrite, nullptr, 0)) {
        CloseHandle(jobsRead);
        CloseHandle(jobsWrite);
        return "Cannot create the pipes of a worker process";
    }
    // A worker reports everything through its records: its standard handles
    // are the null device, so neither it nor its assembler holds the run's.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE none =
        CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    const std::string command = "\"" + ProgramFile() + "\" " + WorkerSwitch +
                                std::to_string(reinterpret_cast<uintptr_t>(jobsRead)) + "," +
                                std::to_string(reinterpret_cast<uintptr_t>(recordsWrite)) + "," +
                                std::to_string(reinterpret_cast<uintptr_t>(FSettings.SharedFiles));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = none;
    PROCESS_INFORMATION process{};
    const bool started =
        CreateProcessInheriting(command, nullptr, CREATE_SUSPENDED, startup,
                                {jobsRead, recordsWrite, none, FSettings.SharedFiles}, process);
    const DWORD error = GetLastError();
    CloseHandle(jobsRead);
    CloseHandle(recordsWrite);
    if (none != INVALID_HANDLE_VALUE)
        CloseHandle(none);
    if (!started) {
        CloseHandle(jobsWrite);
        CloseHandle(recordsRead);
        return "Cannot start a worker process (error " + std::to_string(error) + ")";
    }
    if (FKillGroup)
        AssignProcessToJobObject(FKillGroup, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    std::lock_guard<std::mutex> hold(FLock);
    Worker.Process = process.hProcess;
    Worker.Jobs = jobsWrite;
    Worker.Records = recordsRead;
    // A stop that came meanwhile found nothing of it to end.
    if (FStopping) {
        TerminateProcess(process.hProcess, 1);
        return "stopped";
    }
    return "";
}

void TWorkerPool::Run(int Index) {
    const std::string why = Launch(*FWorkers[Index]);
    if (why == "stopped")
        return;
    if (!why.empty()) {
        FStartFailed(Index, why);
        return;
    }
    Read(Index);
}

void TWorkerPool::Read(int Index) {
    TWorker& worker = *FWorkers[Index];
    // Blocks until the worker reads it; a worker that ended first is seen
    // by its record pipe's end below.
    TWorkerRecord arguments;
    arguments.Kind = TRecordKind::Arguments;
    arguments.Text = FSettings.CommandLine;
    arguments.Args = FSettings.DamagedBlobs;
    arguments.Extra = (FSettings.Verbose ? ArgumentsVerbose : 0) |
                      (FSettings.ConsoleOutput ? ArgumentsConsoleOutput : 0);
    WriteRecord(worker.Jobs, arguments);
    TRecordReader records(worker.Records);
    for (;;) {
        TWorkerRecord record;
        const bool end = !records.Read(record);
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

void TWorkerPool::CloseJobs(TWorker& Worker) {
    std::lock_guard<std::mutex> hold(Worker.JobsLock);
    if (Worker.Jobs) {
        CloseHandle(Worker.Jobs);
        Worker.Jobs = nullptr;
    }
}

void TWorkerPool::EndJobs(int Worker) {
    CloseJobs(*FWorkers[Worker]);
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
    {
        std::lock_guard<std::mutex> hold(FLock);
        FStopping = true;
        for (int i = 0; i < started; ++i) {
            TWorker* worker = FWorkers[i].get();
            // One still starting has no job: ended now rather than at its
            // first read, a start-up later.
            if (worker->Process && (Kill || !worker->Ready))
                TerminateProcess(worker->Process, 1);
            // The end of its job pipe ends an idle worker.
            CloseJobs(*worker);
        }
    }
    for (int i = 0; i < started; ++i) {
        TWorker* worker = FWorkers[i].get();
        // Its thread ends with its record pipe, or at once when its start
        // failed or met the stop.
        if (worker->Thread.joinable())
            worker->Thread.join();
        if (worker->Process) {
            WaitForSingleObject(worker->Process, INFINITE);
            CloseHandle(worker->Process);
            worker->Process = nullptr;
        }
        CloseJobs(*worker);
        if (worker->Records) {
            CloseHandle(worker->Records);
            worker->Records = nullptr;
        }
    }
}
