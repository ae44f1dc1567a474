// What a compile left, as one value: the outcome a worker sends after its
// records, that the run's own session takes in as if it had compiled the
// file itself.
#pragma once

#include <cstdint>
#include <string>

#include "session/RunReport.h"

// What a compile left, for the coordinator to count as if it had compiled
// the file itself.
struct TFileOutcome {
    bool Ok = false;
    // The session was stopped: -jb after a failure, a driver fatal error.
    bool Aborted = false;
    int32_t Lines = 0;
    int64_t Elapsed = 0;
    // Raised during the compile.
    int32_t Fatals = 0;
    int32_t Errors = 0;
    int32_t Warnings = 0;
    // The line shown with a driver fatal error (TCompilerFile::Line).
    int32_t Line = 0;
    // The compile found that the precompiled header cannot be used or
    // created: the rest of the run goes without it.
    bool PchSwitchedOff = false;
    // The files the compile left in the job's folder (LeftInWorkerFolder).
    std::string Left;
    // Cycle-counter ticks of the worker's compile and of the compiler
    // library's share of it, for the run's figures per worker.
    int64_t CompileTicks = 0;
    int64_t LibraryTicks = 0;
    // The run report's counters of this compile (no sources, no ticks).
    TRunCounters Counters;
};

// Visits the counters that a compile adds to: the opens, misses, bytes,
// outputs, lines and uses of the precompiled header (sources and ticks are
// the run's own).
template <typename TVisit> void VisitCounterFields(TVisit&& Visit) {
    Visit(&TRunCounters::OpensFromCache);
    Visit(&TRunCounters::OpensGenerated);
    Visit(&TRunCounters::OpensFromDisk);
    Visit(&TRunCounters::MissesFromCache);
    Visit(&TRunCounters::MissesFromSystem);
    Visit(&TRunCounters::BytesFromDisk);
    Visit(&TRunCounters::BytesFromMemory);
    Visit(&TRunCounters::OutputFiles);
    Visit(&TRunCounters::OutputWrites);
    Visit(&TRunCounters::OutputBytes);
    Visit(&TRunCounters::LinesRead);
    Visit(&TRunCounters::PchSources);
    Visit(&TRunCounters::PchFileOpens);
    Visit(&TRunCounters::PchFileReuses);
    Visit(&TRunCounters::CacheStored);
    Visit(&TRunCounters::CacheBytesDown);
    Visit(&TRunCounters::CacheBytesUp);
}

// What a compile added to the counters.
TRunCounters SubtractCounters(const TRunCounters& After, const TRunCounters& Before);
void AddCounters(TRunCounters& Sum, const TRunCounters& Part);
