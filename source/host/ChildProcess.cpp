#include "host/ChildProcess.h"

#include <windows.h>

#include <algorithm>
#include <memory>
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
    const char* workDir = Command.WorkDir.empty() ? nullptr : Command.WorkDir.c_str();
    const bool started = CreateProcessInheriting(
        Command.CommandLine, workDir, 0, Startup,
        {Startup.hStdInput, Startup.hStdOutput, Startup.hStdError}, process);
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

std::string ReadToEnd(HANDLE Pipe) {
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    // Once every write end is closed and the pipe is empty, ReadFile fails and the loop ends.
    // Appending by count keeps NUL bytes in the text.
    while (ReadFile(Pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    return text;
}

} // namespace

std::vector<HANDLE> InheritableHandleList(const std::vector<HANDLE>& Handles) {
    std::vector<HANDLE> list;
    for (HANDLE handle : Handles) {
        const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
        if (handle && handle != INVALID_HANDLE_VALUE && (value & 3) != 3 &&
            std::find(list.begin(), list.end(), handle) == list.end())
            list.push_back(handle);
    }
    return list;
}

bool CreateProcessInheriting(std::string CommandLine, const char* WorkDir, DWORD Flags,
                             const STARTUPINFOA& Startup, std::vector<HANDLE> Inherited,
                             PROCESS_INFORMATION& Process) {
    const std::vector<HANDLE> handles = InheritableHandleList(Inherited);
    STARTUPINFOEXA startup{};
    startup.StartupInfo = Startup;
    startup.StartupInfo.cb = sizeof startup;
    std::unique_ptr<char[]> attributes;
    if (!handles.empty()) {
        for (HANDLE handle : handles)
            SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributes = std::make_unique<char[]>(size);
        startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.get());
        if (!InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size))
            return false;
        if (!UpdateProcThreadAttribute(startup.lpAttributeList, 0,
                                       PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                       const_cast<HANDLE*>(handles.data()),
                                       handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
            const DWORD error = GetLastError();
            DeleteProcThreadAttributeList(startup.lpAttributeList);
            SetLastError(error);
            return false;
        }
        Flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    // CreateProcessA may write into the command line.
    const BOOL started = CreateProcessA(nullptr, CommandLine.data(), nullptr, nullptr,
                                        handles.empty() ? FALSE : TRUE, Flags, nullptr, WorkDir,
                                        &startup.StartupInfo, &Process);
    const DWORD error = GetLastError();
    if (startup.lpAttributeList)
        DeleteProcThreadAttributeList(startup.lpAttributeList);
    SetLastError(error);
    return started != FALSE;
}

std::string ProgramFolder() {
    return ExtractFilePath(ProgramFile());
}

int32_t RunChildProcess(const TChildCommand& Command) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    return StartAndWait(Command, startup, [](bool) {});
}

int32_t RunChildProcessCapturing(const TChildCommand& Command, std::string& Out, std::string& Err) {
    Out.clear();
    Err.clear();
    // Only the write ends go to the child, which the start makes inheritable.
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    if (!CreatePipe(&outRead, &outWrite, nullptr, 0))
        return -1;
    if (!CreatePipe(&errRead, &errWrite, nullptr, 0)) {
        CloseHandle(outRead);
        CloseHandle(outWrite);
        return -1;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    const int32_t code = StartAndWait(Command, startup, [&](bool Started) {
        // The pipes end when the child (and whatever it started) closed them.
        CloseHandle(outWrite);
        CloseHandle(errWrite);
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
