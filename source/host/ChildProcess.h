// Child programs of the driver: the assembler and the stand-alone compiler's
// help. Both run from the program's own folder on this process's console, or
// with their output captured (the assembler in a worker process).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

// A child process to start.
struct TChildCommand {
    std::string CommandLine;
    // Empty: this process's current directory.
    std::string WorkDir;
};

// The folder of the running program with its trailing backslash: the
// programs it starts are taken from there, never searched for.
std::string ProgramFolder();

// Starts the command with this process's standard handles (made inheritable)
// and waits for it without a time limit: its exit code, or -1 when it cannot
// be started.
int32_t RunChildProcess(const TChildCommand& Command);
// The same with the child's standard output and standard error read into Out
// and Err, byte for byte, instead of going to this process's.
int32_t RunChildProcessCapturing(const TChildCommand& Command, std::string& Out, std::string& Err);

// Held by every start of a child that inherits handles, from the creation of
// the handles meant for it until the parent's copies of them are closed: a
// child started meanwhile from another thread would inherit them too and
// keep a pipe from ending while it lives.
std::mutex& ChildStartLock();
