#include "driver/ProgramRun.h"

#include <memory>
#include <stdexcept>

#include "driver/Banner.h"
#include "driver/Bcc32ConsoleCompiler.h"
#include "parallel/ParallelCompile.h"
#include "session/FileNames.h"
#include "session/RunPreparation.h"
#include "session/RunReport.h"
#include "session/TextSink.h"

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
    return Message.compare(0, 7, "Error E") == 0 ? Message : "Fatal F0000: " + Message;
}

int RunCompilerDriver(const std::string& RawCommandLine) {
    if (IsWorkerCommandLine(RawCommandLine))
        return RunCompileWorker(RawCommandLine);
    bool ok = false;
    try {
        auto compiler = std::make_unique<TConsoleCompiler>(true);
        compiler->FRunCommandLine = RawCommandLine;
        PrepareRun(*compiler, RawCommandLine);
        if (compiler->FShowVersion) {
            compiler->Out().WriteLine(Banner);
            compiler->Out().Flush();
            return 0;
        }
        if (!compiler->FQuiet) {
            compiler->Out().WriteLine(Banner);
            compiler->Out().Flush();
        }
        if (compiler->FileCount() == 0 && !compiler->FLibOnly)
            throw std::runtime_error("Error E2266: No file names given");
        ok = compiler->CompileAll();
        std::string summary =
            FormatSummary(ok, compiler->FTotalLines, compiler->FCompiledCount,
                          compiler->ElapsedMs(), compiler->FErrorCount, compiler->FWarningCount);
        if (!summary.empty()) {
            compiler->Out().WriteLine(summary);
            compiler->Out().Flush();
        }
        PublishRunReport(*compiler, ok);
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
