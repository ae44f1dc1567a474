// What every process of a run does before its first compile, alike: the
// compiler's folder, bcc32.cfg in front of the arguments, the parse.
#pragma once

#include <string>

#include "session/Bcc32Compiler.h"

// Replaces CompilerDir when no bcc32.exe lies beside the program: with the
// folder of a loaded back end, else of the first of comp32x.dll, comp32p.dll
// and bcc32.exe on the search path.
void SettleCompilerDir();
// The response-file reference that makes bcc32.cfg the first one read: the
// current folder's, else the compiler folder's; empty under --ignoredefopt or
// --no-config after the program name, or without a file.
std::string ConfigurationPrefix(const std::string& RawCommandLine);
// Puts qplatformdefs.h into the precompiled part for Qt builds.
void ApplyQtPlatformHeader(TCompiler& Session);
// The three above and the parse, by Session, of the arguments of a run's
// command line (the program name first, as the system gives it).
void PrepareRun(TCompiler& Session, const std::string& RawCommandLine,
                TFileNames Names = TFileNames::Listed);
