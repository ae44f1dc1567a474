// The run of ferrulecc from its raw command line to its exit code.
#pragma once

#include <cstdint>
#include <string>

class TCompiler;

// The whole run; returns the exit code, 0 on success and 1 otherwise.
int RunCompilerDriver(const std::string& RawCommandLine);

// The closing line of a run; empty when a successful run compiled nothing.
std::string FormatSummary(bool Ok, int64_t Lines, int CompiledFiles, int64_t ElapsedMs, int Errors,
                          int Warnings);
// The line an escaping error prints.
std::string ErrorLine(const std::string& Message);
