// Compiling a run's sources in worker processes: each worker is ferrulecc.exe
// itself, started with WorkerSwitch, binding its compiler library once and
// compiling the files it is handed one at a time. The coordinator (the
// session of the run) hands them out in list order, replays every file's
// output in list order and puts each object in place at its file's turn.
#pragma once

#include <string>

class TCompiler;

// A worker's whole command line after its program, followed by the handle
// numbers of its job pipe (read end), record pipe (write end) and the run's
// shared file table (0 for none): "<jobs>,<records>,<files>". The run's
// arguments come as the first record on the job pipe, so a worker starts
// whatever the length of the run's command line.
constexpr char WorkerSwitch[] = "--ferrule-compile-worker=";

// Logical processors of the machine.
int ProcessorCount();

// The loop over Session's first Count files in up to Workers processes: the
// generated precompiled-header source alone first when PchFirst, the
// -automake checks here, every other file in a worker. CommandLine is the
// run's, program name first, which the workers prepare their runs from.
// False when a file failed.
bool CompileInWorkers(TCompiler& Session, int Count, bool PchFirst, int Workers,
                      const std::string& CommandLine);

// The arguments after the program name, blanks in front skipped.
std::string ArgumentsAfterProgram(const std::string& CommandLine);
bool IsWorkerCommandLine(const std::string& CommandLine);

// A worker's whole life; CommandLine is its raw command line. Returns its
// exit code.
int RunCompileWorker(const std::string& CommandLine);
