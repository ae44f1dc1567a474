#include "Utils.h"
#include "host/Bcc32CompilerInterface.h"
#include "host/LibraryGuard.h"
#include "session/Bcc32Compiler.h"
#include "session/CompileCache.h"
#include "trace/Trace.h"

namespace {

int64_t MillisecondsSince(std::chrono::steady_clock::time_point Start) {
    auto elapsed = std::chrono::steady_clock::now() - Start;
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

} // namespace

std::string BuildIncludeText(const TStringList& Names) {
    std::string text;
    for (const std::string& name : Names)
        text += "#include \"" + name + "\"\r\n";
    return text;
}

void TCompiler::BuildPathOptions() {
    FPathOptions = FormatListOption("-I", FIncludePaths, true) +
                   FormatListOption("-D", FDefines, false) +
                   FormatListOption("-U", FUndefines, false);
    // Library paths mean nothing to a compile-only run; only " -c " as its
    // own option counts, /c does not.
    if ((" " + FCompilerArgs + " ").find(" -c ") == std::string::npos)
        FPathOptions += FormatListOption("-L", FLibraryPaths, true);
    FCheckOptions = FPathOptions + FormatListOption("-FI", FForceIncludes, true) +
                    FormatListOption("-pchI", FPchIncludes, true);
}

bool TCompiler::CompileAll() {
    FCurrent = nullptr;
    // FAborted is kept: a Ctrl+C or an IDE abort while the command line was
    // parsed stops the run before its first file.
    FCompiledCount = 0;
    FFatalCount = 0;
    FErrorCount = 0;
    FWarningCount = 0;
    FCounters = TRunCounters();
    if (FFiles.empty())
        return true;
    PrepareLoop();

    bool result = true;
    struct TLoopEnd {
        TCompiler& Session;
        bool& Result;
        ~TLoopEnd() {
            Session.FCurrent = nullptr;
            Session.FElapsed = Session.ElapsedMs();
            Session.FCounters.LoopTicks = CycleTicks() - Session.FStartTicks;
            Session.FCompiling = false;
            // A stop before the generated source ran, or inside it.
            Session.FPchLock.Release();
            Result = Result && !Session.FAborted;
        }
    };
    {
        TLoopEnd end{*this, result};
        bool pchFirst = !FPchOptions->PchHeader.empty() && PreparePch();
        FStartTime = std::chrono::steady_clock::now();
        FStartTicks = CycleTicks();
        // Taken after PreparePch, which may put the generated source first.
        // An abort that came before the loop compiles nothing.
        result = CompileFiles(FAborted ? 0 : FileCount(), pchFirst);
    }
    return result;
}

void TCompiler::PrepareLoop() {
    if (!FCache)
        OpenCache(false);
    FForceIncludeText = BuildIncludeText(FForceIncludes);
    FPchIncludeText = BuildIncludeText(FPchIncludes);
    BuildPathOptions();
    FCompiling = true;
    FTotalLines = 0;
    FStartTime = std::chrono::steady_clock::now();
    FStartTicks = CycleTicks();
}

std::vector<bool> ObjectsWrittenTwice(const std::string& CurrentDir,
                                      const std::vector<const TCompilerFile*>& Files) {
    TSameTextNames seen, twice;
    std::vector<std::string> names(Files.size());
    for (size_t i = 0; i < Files.size(); ++i)
        if (Files[i]) {
            names[i] = ExpandOptionalPath(CurrentDir, Files[i]->ObjName);
            (seen.Contains(names[i]) ? twice : seen).Add(names[i]);
        }
    std::vector<bool> shared(Files.size(), false);
    for (size_t i = 0; i < Files.size(); ++i)
        shared[i] = Files[i] && twice.Contains(names[i]);
    return shared;
}

bool TCompiler::CompileFiles(int Count, bool PchFirst) {
    bool result = true;
    for (int i = 0; i < Count; ++i) {
        if (!CompileFile(*GetFile(i), PchFirst)) {
            result = false;
            if (ShouldStop())
                break;
        }
        PchFirst = false;
    }
    return result;
}

bool TCompiler::IsSkippedByAutomake(const TCompilerFile& File) {
    // No existence test first: an object that is missing, or a folder, cannot
    // be opened for reading, and the check counts that as stale.
    if (!FAutoMake)
        return false;
    TTraceSpan span(FTrace, "automake check", File.FileName);
    const bool upToDate = IsObjectUpToDate(File.ObjName);
    span.Arg("result", upToDate ? "up to date" : "stale");
    return upToDate;
}

bool TCompiler::CompileFile(TCompilerFile& File, bool PchFirst) {
    if (IsSkippedByAutomake(File)) {
        FCurrent = &File;
        SkipUpToDate(File);
        return true;
    }
    return CompileThroughCache(File, PchFirst);
}

bool TCompiler::CompileThroughCache(TCompilerFile& File, bool PchFirst) {
    TCompileCache* cache = Cache();
    if (!cache || !cache->Covers(File, PchFirst))
        return CompileSource(File, PchFirst);
    TCacheHit hit;
    bool ok = false;
    if (cache->Lookup(File, hit) && cache->Replay(File, hit, ok))
        return ok;
    return cache->CompileAndKeep(File, PchFirst);
}

std::string TCompiler::CompileCommand(const TCompilerFile& File, bool PchFirst) const {
    std::string prefix;
    if (!FPchOptions->PchHeader.empty() ? !PchFirst : !FPchOptions->HOption.empty())
        prefix = FPchOptions->PchPrefix;
    return prefix + FileArguments(File) + FPathOptions + " -o\"" + File.ObjName + "\"";
}

void TCompiler::SkipUpToDate(TCompilerFile& File) {
    AddObjectFile(File.ObjName);
    ++FCounters.SourcesSkipped;
}

bool TCompiler::CompileSource(TCompilerFile& File, bool PchFirst) {
    FPchFirst = PchFirst;
    const std::string cmd = CompileCommand(File, PchFirst);
    bool ok = true;
    if (FBindCompiler)
        CompilerLibrary.SetTotalLines(0);
    FCurrentLines = 0;
    FCurrent = &File;
    auto start = std::chrono::steady_clock::now();
    TTraceSpan span = TTraceSpan::Compile(FTrace, File.FileName, PchFirst);

    BeginFile(File);
    if (FAborted)
        return false;

    if (!FPchOptions->PchHeader.empty()) {
        FUsePch = !PchFirst;
        if (FUsePch)
            FCounters.PchSources += !IsExcludedFromPch(File.FileName);
    }
    FSharedPchActive = FUsePch;

    bool compiled = true;
    const int64_t linesBefore = FCounters.LinesRead;
    if (FBindCompiler) {
        const uint64_t firstOpened = NextOpenFileSerial();
        try {
            uint8_t flag = 1;
            uint32_t answer = 0;
            FOptionRecordsWritten = false;
            const uint64_t callbackTicks = FCounters.CallbackTicks, ticks = CycleTicks();
            FRecordsAtClose = true;
            struct TDisarm {
                bool& Armed;
                ~TDisarm() { Armed = false; }
            } disarm{FRecordsAtClose};
            CallLibrary([&] {
                answer = CompilerLibrary.CppCompile(File.FileName.c_str(), cmd.c_str(), 0, &flag,
                                                    File.Data.get());
            });
            FCounters.LibraryTicks +=
                CycleTicks() - ticks - (FCounters.CallbackTicks - callbackTicks);
            // Only the lowest byte carries the Boolean. A run aborted during
            // the compile (an output the driver could not write, Ctrl+C)
            // leaves no object to trust, whatever the library answered.
            compiled = (answer & 0xFF) != 0 && FFatalCount == 0 && !FAborted;
            // Every object records its options, so that -automake sees a
            // changed definition as well as a changed file.
            if (compiled && !FOptionRecordsWritten)
                AppendOptionRecords(OutputOnDisk(File.ObjName));
        } catch (...) {
            // A cut-short object, or one without its option records, would
            // pass the next -automake run as up to date.
            AbandonFilesOpenedSince(firstOpened);
            DeleteFileA(OutputOnDisk(File.ObjName).c_str());
            if (PchFirst)
                FinishPchRebuild(false);
            throw;
        }
    }
    // The object's bytes and records are complete now; with the generated
    // source, its file is too.
    if (PchFirst && FBindCompiler)
        compiled = FinishPchRebuild(compiled);
    if (compiled)
        AddObjectFile(File.ObjName);
    else {
        DeleteFileA(OutputOnDisk(File.ObjName).c_str());
        ok = false;
        if (FStopOnError)
            FAborted = true;
    }
    File.Finish(FCurrentLines, MillisecondsSince(start));
    span.Arg("result", ok ? "ok" : "failed");
    span.Arg("lines", int64_t(FCurrentLines));
    span.End();
    CountFinishedFile(File, ok, FCounters.LinesRead - linesBefore);
    return ok;
}

void TCompiler::CountFinishedFile(TCompilerFile& File, bool Ok, int64_t LinesRead) {
    ++FCounters.SourcesCompiled;
    FCounters.SourcesFailed += !Ok;
    FCounters.Sources.push_back({File.FileName, File.Elapsed, LinesRead});
    if (Ok)
        ++FCompiledCount;
    FTotalLines += FCurrentLines;
    EndFile(File);
}

void TCompiler::BeginReplay(TCompilerFile& File) {
    FCurrent = &File;
    FCurrentLines = 0;
    BeginFile(File);
}

void TCompiler::TakeOutcome(TCompilerFile& File, const TFileOutcome& Outcome) {
    CountShownBefore(Outcome.Warnings, Outcome.Errors, Outcome.Fatals);
    FCurrentLines = Outcome.Lines;
    File.Line = Outcome.Line;
    if (Outcome.Aborted)
        FAborted = true;
    AddCounters(FCounters, Outcome.Counters);
    File.Finish(Outcome.Lines, Outcome.Elapsed);
}

void TCompiler::CountShownBefore(int Warnings, int Errors, int Fatals) {
    FWarningCount += Warnings;
    FErrorCount += Errors;
    FFatalCount += Fatals;
}

void TCompiler::FailFile(TCompilerFile& File, int64_t LinesRead) {
    if (FStopOnError)
        FAborted = true;
    CountFinishedFile(File, false, LinesRead);
}
