// Binding of the compiler library: its module, the back end it loaded, and the
// addresses of its exports as the program refers to them.
#pragma once

#include <windows.h>

#include <cstdint>

#include "host/CompilerCallbacks.h"

#define FERRULE_LIBRARY_CALL __attribute__((stdcall))

using TCppInitialize = int32_t(FERRULE_LIBRARY_CALL*)(const TCompilerCallbacks* Callbacks);
using TSetTotalLines = int32_t(FERRULE_LIBRARY_CALL*)(int32_t Lines);
// Flag holds 1 before the call; Data is the file's data object. Only the
// lowest byte of the result counts: non-zero means compiled.
using TCppCompile = uint32_t(FERRULE_LIBRARY_CALL*)(const char* SourceName, const char* Options,
                                                    int32_t Reserved, uint8_t* Flag, void* Data);
// 0 is success, every other value failure.
using TMakeLibrary = int32_t(FERRULE_LIBRARY_CALL*)(const char* Command);

struct TCompilerLibrary {
    HMODULE LibraryModule = nullptr;
    // comp32x.dll when loaded, else comp32p.dll; null when neither is.
    HMODULE BackEndModule = nullptr;
    TCppInitialize CppInitialize = nullptr;
    // The exports the driver never calls are kept as addresses only.
    const void* OpenProject = nullptr;
    const void* CloseProject = nullptr;
    const void* ClearProjectFiles = nullptr;
    TSetTotalLines SetTotalLines = nullptr;
    const void* GetTotalLines = nullptr;
    const void* PostDependencies = nullptr;
    TCppCompile CppCompile = nullptr;
};

extern TCompilerLibrary CompilerLibrary;

// The program's references to the library's nine exports: what taking the
// address of each import gives, an import stub or the entry itself.
struct TCompilerImports {
    const void* CppInitialize = nullptr;
    const void* OpenProject = nullptr;
    const void* CloseProject = nullptr;
    const void* ClearProjectFiles = nullptr;
    const void* SetTotalLines = nullptr;
    const void* GetTotalLines = nullptr;
    const void* PostDependencies = nullptr;
    const void* CppCompile = nullptr;
    const void* MakeLibrary = nullptr;
};

// The program registers its references before the session binds; the table
// must outlive the run. Without one every entry binds to null.
void SetCompilerImports(const TCompilerImports* Imports);
const TCompilerImports* GetCompilerImports();

// An indirect jump through an import-table slot: FF 25 and the slot address.
bool IsImportStub(const uint8_t* Code);
// Address of the slot that the stub at Code jumps through.
const void* const* ImportStubSlot(const uint8_t* Code);
// The entry a reference leads to: the slot's content for an import stub,
// otherwise the reference itself. Followed once, never chained.
const void* ResolveImportReference(const void* Reference);

// Fills CompilerLibrary and Comp32xLoaded from modules already loaded; loads
// nothing, and the modules stay loaded until the process ends. Always true.
bool BindCompilerLibrary();
