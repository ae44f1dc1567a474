#include "driver/Bcc32ConsoleCompiler.h"

#include <cerrno>
#include <cstdlib>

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
    {"-autolib=", TOptionMatch::Prefix,
     [](TConsoleCompiler& Compiler, const std::string& Value) {
         Compiler.FLibFile = Unquote(TrimControl(Value));
     }},
};

} // namespace

TConsoleCompiler::TConsoleCompiler(bool BindCompiler) : TCompiler(BindCompiler) {
    SetConsoleCtrlHandler(ConsoleCtrlHandler, TRUE);
}

TConsoleCompiler::~TConsoleCompiler() {
    SetConsoleCtrlHandler(ConsoleCtrlHandler, FALSE);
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

void TConsoleCompiler::ShowProgress(const std::string& FileName, int64_t Lines, int64_t Position) {
    TCompiler::ShowProgress(FileName, Lines, Position);
    CheckAbort();
}

int32_t TConsoleCompiler::ShowMessage(uint8_t Kind, int32_t Number, const std::string& FileName,
                                      int32_t Line, int32_t Context, const std::string& Text,
                                      int32_t Extra) {
    int32_t result = TCompiler::ShowMessage(Kind, Number, FileName, Line, Context, Text, Extra);
    CheckAbort();
    return result;
}

int32_t TConsoleCompiler::ShowContext(uint8_t Kind, int32_t Number, const std::string& FileName,
                                      int32_t Line, int32_t Context, const std::string& Text) {
    int32_t result = TCompiler::ShowContext(Kind, Number, FileName, Line, Context, Text);
    CheckAbort();
    return result;
}

void TConsoleCompiler::BeginFile(TCompilerFile&) {
    CheckAbort();
}

void TConsoleCompiler::EndFile(TCompilerFile& File) {
    TCompiler::EndFile(File);
    CheckAbort();
}

bool TConsoleCompiler::CompileAll() {
    bool ok = true;
    if (FLibOnly) {
        // The listed names go into the library as they are.
        for (const auto& file : FFiles)
            FObjectFiles.push_back(file->FileName);
    } else
        ok = TCompiler::CompileAll();
    if (ok && !FLibFile.empty() && !FObjectFiles.empty()) {
        Out().WriteLine("Creating lib file: " + FLibFile);
        Out().Flush();
        DeleteFileA(FLibFile.c_str());
        ok = BuildLibrary(FLibFile, false);
    }
    return ok && !FAborted;
}
