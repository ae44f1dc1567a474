#include "driver/Bcc32ConsoleCompiler.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "SharedMMFMem.h"
#include "parallel/ParallelCompile.h"
#include "session/FileNames.h"
#include "session/OptionTable.h"
#include "session/TextSink.h"

volatile uint8_t* AbortFlag = nullptr;

namespace {

// Runs on a thread of its own for every control event; it only stores bytes.
BOOL WINAPI ConsoleCtrlHandler(DWORD) {
    if (volatile uint8_t* flag = AbortFlag)
        *flag = 1;
    if (TCompiler* session = CurrentCompiler)
        session->FAborted = true;
    return TRUE;
}

// A decimal 32-bit number, 0 when the text is none.
uint32_t DecimalOrZero(const std::string& Text) {
    if (Text.empty())
        return 0;
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(Text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > UINT32_MAX)
        return 0;
    return static_cast<uint32_t>(value);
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

std::string CurrentDirectoryText() {
    char buffer[MAX_PATH + 1];
    DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
    return length > 0 && length < sizeof buffer ? std::string(buffer, length) : "";
}

struct TFrontEndOption {
    const char* Name;
    TOptionMatch Match;
    void (*Apply)(TConsoleCompiler& Compiler, const std::string& Value);
};

// Tested in this order.
const TFrontEndOption FrontEndOptions[] = {
    {"-statuspipe=", TOptionMatch::Prefix,
     [](TConsoleCompiler& Compiler, const std::string& Value) {
         Compiler.FStatusPipe = DecimalOrZero(Value);
     }},
    {"-sendheaderfiles", TOptionMatch::Exact,
     [](TConsoleCompiler& Compiler, const std::string&) { Compiler.FSendHeaderFiles = true; }},
    {"-tlib", TOptionMatch::Exact,
     [](TConsoleCompiler& Compiler, const std::string&) { Compiler.FLibOnly = true; }},
    {"-parallel", TOptionMatch::Exact,
     [](TConsoleCompiler& Compiler, const std::string&) {
         Compiler.FParallel = TConsoleCompiler::AllProcessors;
     }},
    {"-parallel=", TOptionMatch::Prefix,
     [](TConsoleCompiler& Compiler, const std::string& Value) {
         Compiler.FParallel = ParseWorkerCount(Value);
         if (Compiler.FParallel == 0)
             throw std::runtime_error("Invalid value of option -parallel=: \"" + Value + "\"");
     }},
    {"-autolib=", TOptionMatch::Prefix,
     [](TConsoleCompiler& Compiler, const std::string& Value) {
         Compiler.FLibFile = Unquote(TrimControl(Value));
     }},
};

} // namespace

int ParseWorkerCount(const std::string& Text) {
    if (Text.empty() || Text.size() > 9 ||
        Text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::atoi(Text.c_str());
}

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
    FStatusPipe = DecimalOrZero(EnvironmentVariable("FERRULECC_STATUSPIPE"));
    FSendHeaderFiles = DecimalOrZero(EnvironmentVariable("FERRULECC_SENDHEADERFILES")) != 0;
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

void TConsoleCompiler::CustomOption(const std::string& Arg, bool& PassOn) {
    for (const TFrontEndOption& option : FrontEndOptions) {
        bool matches =
            option.Match == TOptionMatch::Exact ? Arg == option.Name : StartsWith(option.Name, Arg);
        if (matches) {
            option.Apply(*this, Arg.substr(std::string(option.Name).size()));
            PassOn = false;
            return;
        }
    }
}

void TConsoleCompiler::ClearProgress() {
    if (FStatusPipe == 0)
        TCompiler::ClearProgress();
}

void TConsoleCompiler::OptionsParsed() {
    SendStatus('S', "");
    SendStatus('D', CurrentDirectoryText());
    // The real command line, without the configuration file put in front.
    SendStatus('X', GetCommandLineA());
    // The plug-in shows progress.
    if (FStatusPipe != 0)
        FVerbose = true;
}

// Each event goes to the plug-in while the pipe works, else to the console;
// a record that fails is shown on the console instead of being lost.
void TConsoleCompiler::ShowProgress(const std::string& FileName, int64_t Lines, int64_t Position) {
    if (!SendStatus('P', ProgressPayload(FCurrentLines, FileName, FSendHeaderFiles)))
        TCompiler::ShowProgress(FileName, Lines, Position);
    CheckAbort();
}

int32_t TConsoleCompiler::ShowMessage(uint8_t Kind, int32_t Number, const std::string& FileName,
                                      int32_t Line, int32_t Context, const std::string& Text,
                                      int32_t Extra) {
    int32_t result = 0;
    if (!SendStatus('M', MessagePayload(Kind, Number, Line, Context, FileName, Text)))
        result = TCompiler::ShowMessage(Kind, Number, FileName, Line, Context, Text, Extra);
    CheckAbort();
    return result;
}

int32_t TConsoleCompiler::ShowContext(uint8_t Kind, int32_t Number, const std::string& FileName,
                                      int32_t Line, int32_t Context, const std::string& Text) {
    int32_t result = TCompiler::ShowContext(Kind, Number, FileName, Line, Context, Text);
    SendStatus('M', MessagePayload(Kind, Number, Line, Context, FileName, Text));
    CheckAbort();
    return result;
}

void TConsoleCompiler::BeginFile(TCompilerFile& File) {
    SendStatus('N', File.FileName);
    CheckAbort();
}

void TConsoleCompiler::EndFile(TCompilerFile& File) {
    TCompiler::EndFile(File);
    // The last progress record of the file carries its line count.
    if (FStatusPipe != 0)
        ShowProgress(File.FileName, File.Lines, File.Lines);
    CheckAbort();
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
        if (!set)
            return 1;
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

bool TConsoleCompiler::CompileFiles(int Count, bool PchFirst) {
    int workers = ParallelWorkers();
    if (workers <= 1)
        return TCompiler::CompileFiles(Count, PchFirst);
    return CompileInWorkers(*this, Count, PchFirst, workers, FWorkerArguments);
}
