// The run report of -report and -report=<file>: what the run counted, where
// the compile time went, and the slowest sources; on the console after the
// summary line and as a JSON file for tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Utils.h"

class TCompiler;
class TTextSink;

// One source handed to the compiler, with what its compile took.
struct TSourceTime {
    std::string FileName;
    int64_t Ms = 0;
    // Line feeds the compiler read for it, headers included.
    int64_t Lines = 0;
};

// One worker process of a parallel run, as the run's own process saw it.
struct TWorkerFigures {
    // Sources whose outcome the run took from it at their turn.
    int32_t Sources = 0;
    // Cycle-counter ticks of its compiles, and of the compiler library's
    // share of them.
    int64_t CompileTicks = 0;
    int64_t LibraryTicks = 0;
    // Milliseconds from just before its process was created to its first
    // record (to its end when it never got ready), and to its end.
    double StartupMs = 0;
    double LifeMs = 0;
};

// What a run counts, as plain increments at the places where it happens.
struct TRunCounters {
    // Sources handed to the compiler, and those of them that failed.
    int32_t SourcesCompiled = 0;
    int32_t SourcesFailed = 0;
    // Sources whose object -automake found up to date.
    int32_t SourcesSkipped = 0;
    // Opens for reading: from the whole-file cache, of the generated or an
    // injected source, and of a plain file on disk.
    int32_t OpensFromCache = 0;
    int32_t OpensGenerated = 0;
    int32_t OpensFromDisk = 0;
    // Opens of missing names: answered by the existence cache without the
    // disk, and by the file system.
    int32_t MissesFromCache = 0;
    int32_t MissesFromSystem = 0;
    // Bytes read from files for the compiler (reads of open files and the one
    // reading that fills a whole-file cache entry), and bytes handed to the
    // compiler from memory (cache entries, generated sources).
    int64_t BytesFromDisk = 0;
    int64_t BytesFromMemory = 0;
    // Output files opened, the compiler's write requests, bytes accepted.
    int32_t OutputFiles = 0;
    int32_t OutputWrites = 0;
    int64_t OutputBytes = 0;
    // The managed precompiled header: generated sources queued because the
    // file was out of date, sources compiled with the file, and the back
    // end's opens of the file: those that opened it and those answered with
    // the handle kept open for the run.
    int32_t PchRebuilds = 0;
    int32_t PchSources = 0;
    int32_t PchFileOpens = 0;
    int32_t PchFileReuses = 0;
    // The compile cache: sources found in it (of them from a server), looked
    // up in vain, compiles stored, and the bytes of outputs written from it.
    int32_t CacheHits = 0;
    int32_t CacheRemoteHits = 0;
    int32_t CacheMisses = 0;
    int32_t CacheStored = 0;
    int64_t CacheBytesWritten = 0;
    // Bodies received from and sent to the cache server.
    int64_t CacheBytesDown = 0;
    int64_t CacheBytesUp = 0;
    // Line feeds handed to the compiler while -report or -verbose is on.
    int64_t LinesRead = 0;
    // Cycle-counter ticks of the compile loop, of the time inside the
    // callbacks, and of the time inside the compiler library itself (its
    // CppCompile calls minus the callbacks they made).
    uint64_t LoopTicks = 0;
    uint64_t CallbackTicks = 0;
    uint64_t LibraryTicks = 0;
    // Every compiled source, in compile order.
    std::vector<TSourceTime> Sources;
    // A parallel run: milliseconds the run's own process waited for its
    // workers' records, and each worker started, in the order of their
    // starts.
    double WaitMs = 0;
    std::vector<TWorkerFigures> Workers;
};

// A worker's share of the run's time, in milliseconds: from its start, the
// start-up, its compiles (in the library and in the driver), then the rest
// of its life, idle.
struct TWorkerTimes {
    int32_t Sources = 0;
    int64_t StartupMs = 0;
    int64_t LibraryMs = 0;
    int64_t DriverMs = 0;
    int64_t IdleMs = 0;
};

// How one of the session's file-name tables spread its entries.
struct TTableChains {
    const char* Name;
    THashChains Chains;
};

// The figures of one run's report.
struct TRunReport {
    bool Ok = false;
    TRunCounters Counters;
    // The compile loop, as the summary line gives it.
    int64_t ElapsedMs = 0;
    // The time of every process of the run: the loop of the run's own and
    // each worker's life; equal to ElapsedMs without workers. Its split:
    // inside the compiler library; the workers' start-ups; waiting (the run's
    // own process for its workers' records, workers idle between sources);
    // the rest, the driver's own work, including the file access it does for
    // the library.
    int64_t ProcessMs = 0;
    int64_t LibraryMs = 0;
    int64_t StartupMs = 0;
    int64_t WaitingMs = 0;
    int64_t DriverMs = 0;
    std::vector<TWorkerTimes> Workers;
    // The five slowest sources, slowest first (compile order among equals).
    std::vector<TSourceTime> Slowest;
    // The session's file-name tables at the end of the run.
    std::vector<TTableChains> Tables;
};

// Sources shown as the slowest.
constexpr size_t SlowestShown = 5;

// Milliseconds as seconds with two decimals, halves rounded up: 1250 is 1.25.
std::string FormatSeconds(int64_t Ms);

// The processor's cycle counter: a few nanoseconds to read, where the
// system's performance counter takes a few hundred under Wine, and it is read
// at every callback. Ticks become milliseconds as a share of the loop's.
uint64_t CycleTicks();

// The report of a finished compile loop whose result was Ok.
TRunReport CollectRunReport(const TCompiler& Session, bool Ok);
// Splits the time of Report's processes from its counters and ElapsedMs:
// every figure rounded to milliseconds, the driver's the rest, so that the
// parts add up to ProcessMs.
void SplitRunTime(TRunReport& Report);
// Up to SlowestShown of Sources, slowest first, equals in their order.
std::vector<TSourceTime> SlowestSources(const std::vector<TSourceTime>& Sources);

// The console form: aligned lines, file names relative to CurrentDirSlash
// (the current folder with a trailing backslash).
std::vector<std::string> FormatReportLines(const TRunReport& Report,
                                           const std::string& CurrentDirSlash);
// The JSON form: one object with fixed keys, UTF-8, file names absolute as
// listed.
std::string FormatReportJson(const TRunReport& Report);

// Writes Content to FileName so that a reader sees the old file or the whole
// new one: a temporary file in the same folder, renamed over FileName. False
// when that fails; no temporary file is left then.
bool WriteFileAtomically(const std::string& FileName, const std::string& Content);

// After the summary line: the console form on Out when -report was given, the
// JSON file when -report=<file> was; a file that cannot be written is a
// warning on Err naming it.
void PublishRunReport(TCompiler& Session, bool Ok);
