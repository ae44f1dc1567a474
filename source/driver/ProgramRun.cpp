#include "driver/ProgramRun.h"

#include <memory>
#include <stdexcept>

#include "Utils.h"
#include "driver/Banner.h"
#include "driver/Bcc32ConsoleCompiler.h"
#include "parallel/ParallelCompile.h"
#include "session/CompileCache.h"
#include "session/RunPreparation.h"
#include "session/RunReport.h"
#include "session/TextSink.h"
#include "trace/Trace.h"

std::string FormatSummary(bool Ok, int64_t Lines, int CompiledFiles, int64_t ElapsedMs, int Errors,
                          int Warnings) {
    if (!Ok)
        return std::to_string(Errors) + " errors, " + std::to_string(Warnings) + " warnings";
    if (CompiledFiles == 0)
        return "";
    std::string files = CompiledFiles == 1 ? "1 file" : std::to_string(CompiledFiles) + " files";
    return std::to_string(Lines) + " lines in " + files + " compiled in " +
           FormatSeconds(ElapsedMs) + " seconds";
}

std::string ErrorLine(const std::string& Message) {
    // "Error E2266: No file names given" passes unchanged, while "Unknown error" becomes "Fatal
    // F0000: Unknown error".
    return Message.compare(0, 7, "Error E") == 0 ? Message : "Fatal F0000: " + Message;
}

namespace {

// Writes the run's timeline to the -trace= file; one that cannot be written
// is a warning naming it.
void PublishTrace(TConsoleCompiler& Compiler, const TTraceLog& Trace) {
    const std::string target = ExpandRelativePath(Compiler.FCurrentDir, Compiler.FTraceFile);
    if (WriteFileAtomically(target, Trace.Json()))
        return;
    Compiler.Err().WriteLine("Warning W0000: Cannot write trace file " + Compiler.FTraceFile);
    Compiler.Err().Flush();
}

// The run of the session from its command line to its report; true when it
// succeeded.
bool RunSession(TConsoleCompiler& Compiler, const std::string& RawCommandLine) {
    Compiler.FRunCommandLine = RawCommandLine;
    // The trace begins with the run, before the command line says whether
    // one is wanted.
    const int64_t runStart = TraceClock();
    PrepareRun(Compiler, RawCommandLine);
    std::unique_ptr<TTraceLog> trace;
    if (!Compiler.FTraceFile.empty()) {
        trace = std::make_unique<TTraceLog>(runStart);
        Compiler.FTrace = trace.get();
        NameLane(trace.get(), RunLane, "ferrulecc");
        NameThisThread(trace.get(), "turns");
        trace->Add(SpanSince("prepare", runStart));
    }
    struct TTraceEnd {
        TConsoleCompiler& Compiler;
        ~TTraceEnd() { Compiler.FTrace = nullptr; }
    } traceEnd{Compiler};
    if (Compiler.FShowVersion) {
        Compiler.Out().WriteLine(Banner);
        Compiler.Out().Flush();
        return true;
    }
    if (Compiler.FCacheOptions.Command())
        return RunCacheCommands(Compiler);
    if (!Compiler.FQuiet) {
        Compiler.Out().WriteLine(Banner);
        Compiler.Out().Flush();
    }
    if (Compiler.FileCount() == 0 && !Compiler.FLibOnly)
        throw std::runtime_error("Error E2266: No file names given");
    const bool ok = Compiler.CompileAll();
    // What is still on its way to a cache server goes before the run ends.
    if (Compiler.FCache)
        Compiler.FCache->Finish();
    std::string summary =
        FormatSummary(ok, Compiler.FTotalLines, Compiler.FCompiledCount, Compiler.ElapsedMs(),
                      Compiler.FErrorCount, Compiler.FWarningCount);
    if (!summary.empty()) {
        Compiler.Out().WriteLine(summary);
        Compiler.Out().Flush();
    }
    PublishRunReport(Compiler, ok);
    if (trace)
        PublishTrace(Compiler, *trace);
    return ok;
}

} // namespace

int RunCompilerDriver(const std::string& RawCommandLine) {
    if (IsWorkerCommandLine(RawCommandLine))
        return RunCompileWorker(RawCommandLine);
    bool ok = false;
    try {
        auto compiler = std::make_unique<TConsoleCompiler>(true);
        try {
            ok = RunSession(*compiler, RawCommandLine);
        } catch (const EHelpRequested& help) {
            // A help option or an option the compiler rejected ended the run.
            ShowHelpScreen(*compiler, help.what());
            return 1;
        }
    } catch (const std::exception& error) {
        ok = false;
        StandardError().WriteLine(ErrorLine(error.what()));
        StandardError().Flush();
    } catch (...) {
        ok = false;
        StandardError().WriteLine(ErrorLine("Unknown error"));
        StandardError().Flush();
    }
    return ok ? 0 : 1;
}
