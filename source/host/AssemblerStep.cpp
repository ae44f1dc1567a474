#include "host/AssemblerStep.h"

#include <windows.h>

#include "host/CompilerCallbacks.h"
#include "session/Bcc32Compiler.h"
#include "session/FileNames.h"
#include "session/TextSink.h"

std::function<int32_t(const TChildCommand& Command)> AssemblerRunner = RunChildProcess;

namespace {

// The folder of the running program with its trailing backslash: tasm32.exe
// is taken from there, never searched for.
std::string ProgramFolder() {
    char path[MAX_PATH + 1];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return ExtractFilePath(std::string(path, length < MAX_PATH ? length : 0));
}

} // namespace

bool AssemblerCommand(const std::string& AsmFile, const std::string& ProgramDir,
                      TChildCommand& Command) {
    const std::string source = ExtractFileName(AsmFile);
    std::string program, quotedSource, quotedObject;
    if (!QuoteFileName(ProgramDir + "tasm32.exe", program) ||
        !QuoteFileName(source, quotedSource) ||
        !QuoteFileName(ChangeFileExt(source, ".obj"), quotedObject))
        return false;
    Command.CommandLine = program + " " + quotedSource + ", " + quotedObject;
    Command.WorkDir = ExtractFileDir(AsmFile);
    return true;
}

int32_t RunChildProcess(const TChildCommand& Command) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // CreateProcessA may write into the command line.
    std::string commandLine = Command.CommandLine;
    const char* workDir = Command.WorkDir.empty() ? nullptr : Command.WorkDir.c_str();
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, workDir,
                        &startup, &process))
        return -1;
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = static_cast<DWORD>(-1);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return static_cast<int32_t>(code);
}

int32_t RunAssembler(const std::string& FileName) {
    TChildCommand command;
    if (!AssemblerCommand(FileName, ProgramFolder(), command))
        return -1;
    return AssemblerRunner(command);
}

void AssembleOutput(TOpenFile* File) {
    const std::string name = File->FileName;
    if (!CloseOpenFile(File)) {
        ReportDriverError("Cannot write to file");
        return;
    }
    TCompiler& session = *CurrentCompiler;
    // The assembler writes to the same console; what the driver holds goes
    // out first.
    session.Out().Flush();
    session.Err().Flush();
    int32_t code = RunAssembler(name);
    if (code == -1)
        ReportDriverFatal("F0000", "tasm32.exe not found.");
    else if (code != 0)
        ReportDriverFatal("F0000", "Tasm32 returned with an error while assembling the file %s",
                          {name});
    else
        session.AppendOptionRecords(ChangeFileExt(name, ".obj"));
}
