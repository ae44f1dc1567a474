#include "driver/Bcc32ConsoleCompiler.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "SharedMMFMem.h"
#include "Utils.h"
#include "parallel/ParallelCompile.h"
#include "session/OptionTable.h"
#include "session/TextSink.h"

volatile uint8_t* AbortFlag = nullptr;

namespace {

// Runs on a thread of its own for every control event; it only stores bytes.
BOOL WINAPI ConsoleCtrlHandler(DWORD) {
    if (volatile uint8_t* flag = AbortFlag)
        *flag = 1;
    if (TCompiler* session = CurrentCompiler)
        session->Abort();
    return TRUE;
}

// The value of Name; Set tells whether it has a value at all.
std::string EnvironmentVariable(const char* Name, bool* Set = nullptr) {
    char buffer[64];
    DWORD length = GetEnvironmentVariableA(Name, buffer, sizeof buffer);
    if (Set)
        *Set = length > 0;
    // Longer values are no numbers either.
    return length > 0 && length < sizeof buffer ? std::string(buffer, length) : "";
}

// The events of a run that an IDE plug-in started: each goes to the plug-in
// while its pipe works, else to the console.
class TLinkEvents : public TForwardingEvents {
public:
    TLinkEvents(TConsoleCompiler& AFront, TSessionEvents& AConsole)
        : TForwardingEvents(AConsole), FFront(AFront) {}

    void BeginFile(const TCompilerFile& File) override { FFront.SendStatus('N', File.FileName); }
    void EndFile(const TCompilerFile& File) override {
        ClearProgress();
        // The last progress record of the file carries its line count.
        if (FFront.FStatusPipe != 0)
            ShowProgress(File.FileName, File.Lines, File.Lines);
    }
    void ShowProgress(const std::string& FileName, int64_t Lines, int64_t Position) override {
        if (!FFront.SendStatus(
                'P', ProgressPayload(FFront.FCurrentLines, FileName, FFront.FSendHeaderFiles)))
            Inner().ShowProgress(FileName, Lines, Position);
    }
    void ClearProgress() override {
        if (FFront.FStatusPipe == 0)
            Inner().ClearProgress();
    }
    // A record that fails is shown on the console instead of being lost.
    int32_t ShowMessage(const TShownMessage& M) override {
        if (FFront.SendStatus(
                'M', MessagePayload(M.Kind, M.Number, M.Line, M.Context, M.FileName, M.Text)))
            return 0;
        return Inner().ShowMessage(M);
    }
    // Context lines go to both.
    void ShowContext(const TShownMessage& M) override {
        Inner().ShowContext(M);
        FFront.SendStatus('M',
                          MessagePayload(M.Kind, M.Number, M.Line, M.Context, M.FileName, M.Text));
    }
    // Shown by the entry, once the run has ended. The help ends the run as
    // the stand-alone compiler's ends its process: the plug-in gets no end
    // records.
    void ShowHelp(const std::string& Text) override {
        FFront.FStatusPipe = 0;
        throw EHelpRequested(Text);
    }

private:
    TConsoleCompiler& FFront;
};

} // namespace

int ParseWorkerVariable(const std::string& Text) {
    // A value set in a batch file often keeps the blank before "&&".
    const size_t first = Text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return 0;
    const std::string value = Text.substr(first, Text.find_last_not_of(" \t") - first + 1);
    if (SameTextAnsi(value, "all"))
        return TConsoleCompiler::AllProcessors;
    return ParseWorkerCount(value);
}

TConsoleCompiler::TConsoleCompiler(bool BindCompiler) : TCompiler(BindCompiler) {
    FStatusPipe = ParseHandleNumber(EnvironmentVariable("FERRULECC_STATUSPIPE"));
    FSendHeaderFiles = ParseHandleNumber(EnvironmentVariable("FERRULECC_SENDHEADERFILES")) != 0;
    FLinkEvents = std::make_unique<TLinkEvents>(*this, Events());
    SetEvents(FLinkEvents.get());
    SetConsoleCtrlHandler(ConsoleCtrlHandler, TRUE);
    try {
        // The plug-in creates the region before it lets the process run; a
        // missing one is no error.
        std::string name = AbortRegionName(GetCurrentProcessId(), !IsLegacyWindows());
        AbortFlag = static_cast<volatile uint8_t*>(MapSharedMemory(name, FILE_MAP_ALL_ACCESS));
    } catch (...) {
        SetConsoleCtrlHandler(ConsoleCtrlHandler, FALSE);
        throw;
    }
}

TConsoleCompiler::~TConsoleCompiler() {
    SetConsoleCtrlHandler(ConsoleCtrlHandler, FALSE);
    // Cleared before the view goes, so that nothing writes into freed pages.
    void* region = const_cast<uint8_t*>(AbortFlag);
    AbortFlag = nullptr;
    CloseSharedMemory(region);
    if (FStatusPipe != 0) {
        SendStatus('N', "");
        SendStatus('K', "");
    }
}

bool TConsoleCompiler::SendStatus(char Kind, const std::string& Payload) {
    if (FStatusPipe == 0)
        return false;
    HANDLE pipe = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(FStatusPipe));
    std::string record = StatusRecord(Kind, GetCurrentProcessId(), Payload);
    DWORD written = 0;
    // A number that names no pipe may still be a handle of this process (an
    // object file being written, the console): nothing is written to it.
    bool sent =
        GetFileType(pipe) == FILE_TYPE_PIPE &&
        WriteFile(pipe, record.data(), static_cast<DWORD>(record.size()), &written, nullptr) &&
        written == record.size();
    if (!sent) {
        FStatusPipe = 0;
        Err().WriteLine("Internal Error: Statuspipe is broken.");
        Err().Flush();
    }
    return sent;
}

void TConsoleCompiler::CheckAbort() {
    if (AbortFlag && *AbortFlag != 0)
        FAborted = true;
}

void TConsoleCompiler::OptionsParsed() {
    if (!FMessageStyleGiven)
        ApplyMessageStyleVariable();
    SendStatus('S', "");
    SendStatus('D', CurrentDir());
    // The real command line, without the configuration file put in front.
    SendStatus('X', GetCommandLineA());
    // The plug-in shows progress.
    if (FStatusPipe != 0)
        FVerbose = true;
}

bool TConsoleCompiler::CompileAll() {
    // The abort byte may have been set while the command line was parsed.
    CheckAbort();
    bool ok = true;
    if (FLibOnly) {
        // The listed names go into the library as they are.
        for (const auto& file : FFiles)
            FObjectFiles.push_back(file->FileName);
    } else
        ok = TCompiler::CompileAll();
    // An aborted run builds no library.
    if (ok && !FAborted && !FLibFile.empty() && !FObjectFiles.empty()) {
        Out().WriteLine("Creating lib file: " + FLibFile);
        Out().Flush();
        DeleteFileA(FLibFile.c_str());
        ok = BuildLibrary(FLibFile, false);
    }
    return ok && !FAborted;
}

int TConsoleCompiler::ParallelWorkers() {
    int workers = FParallel;
    if (workers == 0) {
        bool set = false;
        std::string text = EnvironmentVariable("FERRULECC_PARALLEL", &set);
        // By default as -parallel: the workers start only as the run's work
        // needs them, so a small run stays in one process.
        if (!set)
            return ProcessorCount();
        workers = ParseWorkerVariable(text);
        if (workers == 0) {
            Err().WriteLine("Warning W0000: Invalid value of FERRULECC_PARALLEL: \"" + text +
                            "\"; compiling in one process");
            Err().Flush();
            return 1;
        }
    }
    return workers == AllProcessors ? ProcessorCount() : workers;
}

void TConsoleCompiler::ApplyMessageStyleVariable() {
    bool set = false;
    const std::string text = EnvironmentVariable("FERRULECC_MESSAGES", &set);
    // A value set in a batch file often keeps the blank before "&&".
    if (!set || ParseMessageStyle(TrimControl(text), FMessageStyle))
        return;
    Err().WriteLine("Warning W0000: Invalid value of FERRULECC_MESSAGES: \"" + text +
                    "\"; messages in the default form");
    Err().Flush();
}

bool TConsoleCompiler::CompileFiles(int Count, bool PchFirst) {
    int workers = ParallelWorkers();
    if (workers <= 1)
        return TCompiler::CompileFiles(Count, PchFirst);
    return CompileInWorkers(*this, Count, PchFirst, workers, FRunCommandLine);
}
