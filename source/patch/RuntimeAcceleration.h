// Faster C run-time routines for the driver's process and the compiler's back
// end: msvcrt.dll's exports redirected at start-up, the back end's own copies
// found by their code and replaced when the session binds the compiler, and
// each memcmp call site of the back end rewritten at its first call. Nothing
// reports or raises: whatever cannot be patched stays as it was.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "patch/PatchDecisions.h"

extern "C" {

// The replacements, cdecl as the routines they replace.
void* CrtMove(void* Dest, const void* Source, size_t Count);
void* CrtMemset(void* Dest, int Value, size_t Count);
size_t CrtStrlen(const char* Text);
int CrtStrcmp(const char* Text1, const char* Text2);
int CrtStricmp(const char* Text1, const char* Text2);
char* CrtStrcat(char* Dest, const char* Source);
int PlainMemcmp(const void* Lhs, const void* Rhs, size_t Count);
// Reached only by a jump from the back end's memcmp and by rewritten call
// sites (Lhs in ECX, removes its two stack arguments); not callable from C++.
void MemcmpDispatcher();
void FastMemcmpReg();

// Rewrites the memcmp call site whose first byte is at Site (the byte in
// front of the call); true when it now calls FastMemcmpReg. A direct call of
// memcmp that cannot take that form is turned to PlainMemcmp for good.
bool RewriteMemcmpCallSite(uint8_t* Site);

// Calls that reached MemcmpDispatcher in this process.
extern volatile uint32_t MemcmpDispatcherPasses;
}

// The size of the blocks CrtMove, CrtMemset and CrtStrlen lie in.
constexpr size_t ReplacementBlockSize = 32;

// FERRULECC_NOPATCH=1 in the environment: neither patch step runs.
bool PatchingDisabled();

// Start-up: redirects memset, memmove, memcpy, strcmp, strlen and stricmp of
// msvcrt.dll when it is loaded; an export it lacks is skipped.
void PatchCrtExports();
// The same for the module of that name, when it is loaded.
void PatchCrtExportsIn(const char* ModuleName);

// After CppInitialize: finds the back end's run-time routines from the page
// of the export ExportName of Module to the end of that run of pages and
// replaces them. Does nothing for a null Module or a missing export.
void PatchBackEndRuntime(HMODULE Module, const char* ExportName);
// The scan and the replacement over Size bytes of code at Region.
void PatchBackEndRegion(uint8_t* Region, size_t Size);

// Where the back end's routines were found; null until found, never cleared.
using TBackEndRoutines = std::array<uint8_t*, RuntimeRoutineCount>;
const TBackEndRoutines& FoundBackEndRoutines();
