// Child programs of the driver: the assembler and the stand-alone compiler's
// help. Both run from the program's own folder on this process's console, or
// with their output captured (the assembler in a worker process).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// A child process to start.
struct TChildCommand {
    std::string CommandLine;
    // Empty: this process's current directory.
    std::string WorkDir;
};

// The folder of the running program with its trailing backslash: the
// programs it starts are taken from there, never searched for.
std::string ProgramFolder();

// Starts the command with this process's standard handles and waits for it without a time limit:
// its exit code, or -1 when it cannot be started.
int32_t RunChildProcess(const TChildCommand& Command);
// The same with the child's standard output and standard error read into Out
// and Err, byte for byte, instead of going to this process's.
int32_t RunChildProcessCapturing(const TChildCommand& Command, std::string& Out, std::string& Err);

// CreateProcessA that gives the child the handles Inherited (made inheritable
// here; Startup's standard handles belong among them) and no other handle of
// this process, whatever else is inheritable: a child keeps no pipe open that
// was meant for another, so starts on several threads need no lock. Null and
// console pseudo-handles in Inherited are left out (the console reaches a
// child by itself).
bool CreateProcessInheriting(std::string CommandLine, const char* WorkDir, DWORD Flags,
                             const STARTUPINFOA& Startup, std::vector<HANDLE> Inherited,
                             PROCESS_INFORMATION& Process);

// The handle list of CreateProcessInheriting: Handles without null, invalid
// or console pseudo-handles (whose low two bits are set), and without
// repeats, which CreateProcess refuses.
std::vector<HANDLE> InheritableHandleList(const std::vector<HANDLE>& Handles);
