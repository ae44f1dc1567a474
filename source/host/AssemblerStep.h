// The assembler step: an assembler source that the compiler library writes is
// assembled by tasm32.exe from the program's folder, and the object it makes
// gets the run's option records.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/ChildProcess.h"

class TOpenFile;

// tasm32.exe of ProgramDir (which ends in a backslash) on the file-name part
// of AsmFile and its object, run in AsmFile's folder:
// "<ProgramDir>tasm32.exe" "x.asm", "x.obj". False when a name cannot be
// quoted.
bool AssemblerCommand(const std::string& AsmFile, const std::string& ProgramDir,
                      TChildCommand& Command);

// How RunAssembler starts tasm32.exe where the session's events leave its
// output to the console: RunChildProcess unless a test records the command
// instead.
extern std::function<int32_t(const TChildCommand& Command)> AssemblerRunner;

// The exit code of tasm32.exe on FileName, or -1 when it could not be started.
int32_t RunAssembler(const std::string& FileName);

// Takes File over (an assembler source the library is closing), frees and
// closes it, assembles it and appends the option records to its object.
// Failures are fatal errors against the current source.
void AssembleOutput(TOpenFile* File);
