// The worker processes of a parallel run: each worker's start and the
// thread that starts it and then reads its records, its two pipes, the group
// that ends every worker (and what it started) with the run, and the one way
// they all stop. Workers start side by side: each inherits only its own
// pipe ends and the null device as its standard handles.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "parallel/WorkerRecords.h"

class TWorkerPool {
public:
    // Called on a worker's reader thread for each of its records, and once
    // with End set when its record pipe ends, which only its end does.
    using TArrived = std::function<void(int Worker, bool End, TWorkerRecord& Record)>;
    // Called on a worker's thread when its process could not be started;
    // nothing else is called for that worker then.
    using TStartFailed = std::function<void(int Worker, const std::string& Why)>;

    // What the workers are told first: the run's command line (program name
    // first), which they prepare their runs from, and how the run's own
    // process shows progress.
    struct TRunSettings {
        std::string CommandLine;
        bool Verbose = false;
        bool ConsoleOutput = false;
        // The handle of the run's shared file table, which every worker
        // inherits; null for none.
        HANDLE SharedFiles = nullptr;
        // The blobs the cache server sent damaged to the run's lookups
        // (TCompileCache::DamagedServerBlobs), which its uploads replace.
        std::string DamagedBlobs;
    };

    // Room for up to Most workers.
    TWorkerPool(int Most, TRunSettings Settings, TArrived Arrived, TStartFailed StartFailed);
    ~TWorkerPool();
    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    // Starts worker number Index (the next one: 0, 1, ...) on a thread of its
    // own, which then reads its records; returns at once.
    void Start(int Index);
    // Workers asked for so far, started or still starting.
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
        // Set by the worker's thread under FLock once the process exists.
        HANDLE Process = nullptr;
        HANDLE Jobs = nullptr;
        HANDLE Records = nullptr;
        std::thread Thread;
        // It sent Ready: it has bound its library.
        std::atomic<bool> Ready{false};
        // Guards Jobs between closes on two threads (an idle worker's end,
        // the run's stop).
        std::mutex JobsLock;
    };

    // The worker's thread: its start, then its records until their end.
    void Run(int Index);
    // Creates the worker's process and pipes; the reason when it cannot.
    std::string Launch(TWorker& Worker);
    void Read(int Index);
    void CloseJobs(TWorker& Worker);

    const TRunSettings FSettings;
    TArrived FArrived;
    TStartFailed FStartFailed;
    // Guards the workers' handles between their threads and Stop.
    std::mutex FLock;
    bool FStopping = false;
    // Workers end with the run, however it ends.
    HANDLE FKillGroup = nullptr;
    // Sized once, so that readers never see it move; the first FStarted are
    // set.
    std::vector<std::unique_ptr<TWorker>> FWorkers;
    std::atomic<int> FStarted{0};
};
