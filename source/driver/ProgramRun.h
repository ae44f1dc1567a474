// The run of ferrulecc from its raw command line to its exit code.
#pragma once

#include <cstdint>
#include <string>

class TCompiler;

// The whole run; returns the exit code, 0 on success and 1 otherwise.
int RunCompilerDriver(const std::string& RawCommandLine);

// Replaces CompilerDir when no bcc32.exe lies beside the program: with the
// folder of a loaded back end, else of the first of comp32x.dll, comp32p.dll
// and bcc32.exe on the search path.
void SettleCompilerDir();
// The response-file reference that makes bcc32.cfg the first one read: the
// current folder's, else the compiler folder's; empty under --ignoredefopt or
// --no-config, or without a file.
std::string ConfigurationPrefix(const std::string& RawCommandLine);
// Puts qplatformdefs.h into the precompiled part for Qt builds.
void ApplyQtPlatformHeader(TCompiler& Session);

// The closing line of a run; empty when a successful run compiled nothing.
std::string FormatSummary(bool Ok, int64_t Lines, int CompiledFiles, int64_t ElapsedMs, int Errors,
                          int Warnings);
// The line an escaping error prints.
std::string ErrorLine(const std::string& Message);
