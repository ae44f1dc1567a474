// The worker processes of a parallel run: each worker's start, its two pipes
// and the thread that reads its records, the group that ends every worker
// (and what it started) with the run, and the one way they all stop.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "parallel/WorkerRecords.h"

class TWorkerPool {
public:
    // Called on a worker's reader thread for each of its records, and once
    // with End set when its record pipe ends, which only its end does.
    using TArrived = std::function<void(int Worker, bool End, TWorkerRecord& Record)>;

    // Room for up to Most workers, which prepare their runs from CommandLine
    // (the run's, program name first) with the run's progress setting.
    TWorkerPool(int Most, std::string CommandLine, bool Verbose, TArrived Arrived);
    ~TWorkerPool();
    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    // Starts worker number Index (the next one: 0, 1, ...) and its reader
    // thread. Raises when it cannot.
    void Start(int Index);
    int Started() const { return FStarted; }
    // Hands Worker a job; a worker that cannot take it has ended, which its
    // reader reports.
    void Send(int Worker, const TWorkerRecord& Job);
    // Ends an idle worker: the end of its job pipe ends it.
    void EndJobs(int Worker);
    // Waits until the worker whose pipe ended is gone, so that its files are
    // closed.
    void AwaitEnd(int Worker);
    // Ends every worker: at once when Kill, else idle ones by the end of
    // their job pipes; waits for them and their readers.
    void Stop(bool Kill);

private:
    struct TWorker {
        HANDLE Process = nullptr;
        HANDLE Jobs = nullptr;
        HANDLE Records = nullptr;
        std::thread Reader;
        // It sent Ready: it has bound its library.
        std::atomic<bool> Ready{false};
    };

    void Read(int Index);

    const std::string FCommandLine;
    const bool FVerbose;
    TArrived FArrived;
    // Workers end with the run, however it ends.
    HANDLE FKillGroup = nullptr;
    // Sized once, so that readers never see it move; the first FStarted are
    // set.
    std::vector<std::unique_ptr<TWorker>> FWorkers;
    std::atomic<int> FStarted{0};
};
