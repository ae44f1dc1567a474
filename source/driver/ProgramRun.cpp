/*
 * Carries one compiler run from the raw command line to the exit code. A worker command line is
 * handed over at once; otherwise a console compiler session is created, the compiler folder
 * settled, a configuration reference put in front of the user's arguments, and the joined text
 * parsed and compiled. SettleCompilerDir has to come before ConfigurationPrefix, which looks for
 * the shared bcc32.cfg in CompilerDir. A C++ exception on this path ends as one line on standard
 * error and exit code 1.
 */
#include "driver/ProgramRun.h"

#include <memory>
#include <stdexcept>

#include "driver/Banner.h"
#include "driver/Bcc32ConsoleCompiler.h"
#include "parallel/ParallelCompile.h"
#include "session/FileNames.h"
#include "session/RunReport.h"
#include "session/TextSink.h"

namespace {

std::string LoadedModuleDir(const char* Name) {
    HMODULE module = GetModuleHandleA(Name);
    if (!module)
        return "";
    char path[MAX_PATH + 1];
    DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    // GetModuleFileNameA returns 0 on failure and the full buffer size when it had to cut the
    // path, so a length of MAX_PATH is refused as well: a cut path could name the wrong folder.
    return length && length < MAX_PATH ? ExtractFileDir(std::string(path, length)) : "";
}

std::string SearchedFileDir(const char* Name) {
    std::string path = SearchFilePath(Name);
    return path.empty() ? "" : ExtractFileDir(path);
}

} // namespace

void SettleCompilerDir() {
    if (IsExistingFile(CompilerDir + "\\bcc32.exe"))
        return;
    // All five lookups are made before the first is tried, so the array order alone sets the
    // preference. When none yields a folder, CompilerDir keeps its value.
    std::string candidates[] = {
        LoadedModuleDir("comp32x.dll"), LoadedModuleDir("comp32p.dll"),
        SearchedFileDir("comp32x.dll"), SearchedFileDir("comp32p.dll"),
        SearchedFileDir("bcc32.exe"),
    };
    for (const std::string& dir : candidates)
        if (!dir.empty()) {
            CompilerDir = ExcludeTrailingBackslashes(dir);
            return;
        }
}

std::string ConfigurationPrefix(const std::string& RawCommandLine) {
    TStringList args;
    SplitCommandLine(&args, RawCommandLine.c_str(), true);
    for (const std::string& arg : args) {
        std::string plain = Unquote(arg);
        if (plain == "--ignoredefopt" || plain == "--no-config")
            return "";
    }
    if (IsExistingFile("bcc32.cfg"))
        return "@bcc32.cfg ";
    std::string shared = CompilerDir + "\\bcc32.cfg";
    // The quotes enclose the @ too: with CompilerDir C:\My Tools the result is "@C:\My
    // Tools\bcc32.cfg". The trailing space separates it from the user's arguments.
    if (IsExistingFile(shared))
        return "\"@" + shared + "\" ";
    return "";
}

void ApplyQtPlatformHeader(TCompiler& Session) {
    if (Session.FPchOptions->PchHeader.empty())
        return;
    for (const std::string& define : Session.FDefines) {
        // Without an equals sign find gives npos and substr keeps the whole text, so QT_EDITION
        // and QT_EDITION=1 both yield QT_EDITION.
        std::string name = define.substr(0, define.find('='));
        if (SameTextAnsi(name, "QT_EDITION") || SameTextAnsi(define, "QT_BOOTSTRAPPED")) {
            Session.FPchIncludes.push_back("qplatformdefs.h");
            return;
        }
    }
}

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

int RunCompilerDriver(const std::string& RawCommandLine) {
    if (IsWorkerCommandLine(RawCommandLine))
        return RunCompileWorker(RawCommandLine);
    bool ok = false;
    try {
        auto compiler = std::make_unique<TConsoleCompiler>(true);
        compiler->FWorkerArguments = SkipArgument(RawCommandLine.c_str());
        SettleCompilerDir();
        std::string arguments =
            ConfigurationPrefix(RawCommandLine) + SkipArgument(RawCommandLine.c_str());
        compiler->ParseCommandLine(arguments);
        ApplyQtPlatformHeader(*compiler);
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
        // CompileAll may already have set this to true when PublishRunReport throws; the reset
        // makes the exit code 1.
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
