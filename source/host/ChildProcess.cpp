#include "host/ChildProcess.h"

#include <windows.h>

#include <thread>

#include "Utils.h"

namespace {

// Starts the command with Startup's standard handles and waits for it: its
// exit code, or -1 when it cannot be started. While it runs, WhileRunning
// is called (after the start, before the wait).
template <typename TWhileRunning>
int32_t StartAndWait(const TChildCommand& Command, STARTUPINFOA& Startup,
                     TWhileRunning&& WhileRunning) {
    PROCESS_INFORMATION process{};
    // CreateProcessA may write into the command line.
    std::string commandLine = Command.CommandLine;
    const char* workDir = Command.WorkDir.empty() ? nullptr : Command.WorkDir.c_str();
    const bool started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, workDir, &Startup, &process);
    WhileRunning(started);
    if (!started)
        return -1;
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = static_cast<DWORD>(-1);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return static_cast<int32_t>(code);
}

HANDLE InheritableStandardHandle(DWORD Which) {
    HANDLE handle = GetStdHandle(Which);
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return handle;
}

std::string ReadToEnd(HANDLE Pipe) {
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(Pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    return text;
}

} // namespace

std::mutex& ChildStartLock() {
    static std::mutex lock;
    return lock;
}

std::string ProgramFolder() {
    return ExtractFilePath(ProgramFile());
}

int32_t RunChildProcess(const TChildCommand& Command) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = InheritableStandardHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = InheritableStandardHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = InheritableStandardHandle(STD_ERROR_HANDLE);
    std::unique_lock<std::mutex> starting(ChildStartLock());
    return StartAndWait(Command, startup, [&](bool) { starting.unlock(); });
}

int32_t RunChildProcessCapturing(const TChildCommand& Command, std::string& Out, std::string& Err) {
    Out.clear();
    Err.clear();
    std::unique_lock<std::mutex> starting(ChildStartLock());
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0))
        return -1;
    if (!CreatePipe(&errRead, &errWrite, &inherit, 0)) {
        CloseHandle(outRead);
        CloseHandle(outWrite);
        return -1;
    }
    // Only the write ends go to the child.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = InheritableStandardHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    const int32_t code = StartAndWait(Command, startup, [&](bool Started) {
        // The pipes end when the child (and whatever it started) closed them.
        CloseHandle(outWrite);
        CloseHandle(errWrite);
        starting.unlock();
        if (!Started)
            return;
        std::thread errors([&] { Err = ReadToEnd(errRead); });
        Out = ReadToEnd(outRead);
        errors.join();
    });
    CloseHandle(outRead);
    CloseHandle(errRead);
    return code;
}
