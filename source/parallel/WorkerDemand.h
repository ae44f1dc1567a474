// When a parallel run starts one more worker: only when the work left would
// outlast the worker's start-up, so that a run of a few small files is not
// slowed by workers it never uses. A pure decision over what the run has seen.
#pragma once

// What a worker costs before it compiles anything (CreateProcess, Wine's
// process start, the DLLs, the library's bind) as measured under Wine on the
// build machine, until the run has seen one of its own workers ready.
constexpr double GuessedWorkerStartupMs = 100.0;

struct TWorkerDemand {
    // The most workers of the run.
    int Wanted = 1;
    // Files to compile that neither a worker nor the coordinator took yet.
    int Unclaimed = 0;
    // Workers started so far, and those of them alive without a job (still
    // starting or idle).
    int Started = 0;
    int Spare = 0;
    // Files compiled so far, and their compile times summed.
    int Finished = 0;
    double FinishedMs = 0;
    // The coordinator compiles a file, and for how long it has so far.
    bool Compiling = false;
    double CompilingMs = 0;
    // Workers that became ready, and their start-ups summed.
    int Ready = 0;
    double StartupMs = 0;
};

enum class TWorkerStart {
    Now,
    // Not yet: the work left may turn out larger.
    Later,
    // The workers there are take every file left: none is wanted any more.
    Never,
};

TWorkerStart DecideWorkerStart(const TWorkerDemand& Demand);
