#include "host/Bcc32CompilerInterface.h"

#include "FunctionCast.h"
#include "Utils.h"
#include "patch/PatchDecisions.h"

TCompilerLibrary CompilerLibrary;

namespace {

const TCompilerImports* RegisteredImports = nullptr;

template <typename TEntry> TEntry EntryOf(const void* Reference) {
    return FunctionCast<TEntry>(ResolveImportReference(Reference));
}

} // namespace

void SetCompilerImports(const TCompilerImports* Imports) {
    RegisteredImports = Imports;
}

const TCompilerImports* GetCompilerImports() {
    return RegisteredImports;
}

bool IsImportStub(const uint8_t* Code) {
    return Code && IsIndirectJump(Code);
}

const void* const* ImportStubSlot(const uint8_t* Code) {
    return reinterpret_cast<const void* const*>(static_cast<uintptr_t>(IndirectJumpCell(Code)));
}

const void* ResolveImportReference(const void* Reference) {
    const auto* code = static_cast<const uint8_t*>(Reference);
    return IsImportStub(code) ? *ImportStubSlot(code) : Reference;
}

bool BindCompilerLibrary() {
    TCompilerLibrary library;
    library.LibraryModule = GetModuleHandleA("bccide.dll");
    HMODULE comp32x = GetModuleHandleA("comp32x.dll");
    Comp32xLoaded = comp32x != nullptr;
    library.BackEndModule = Comp32xLoaded ? comp32x : GetModuleHandleA("comp32p.dll");

    TCompilerImports none;
    const TCompilerImports& imports = RegisteredImports ? *RegisteredImports : none;
    library.CppInitialize = EntryOf<TCppInitialize>(imports.CppInitialize);
    library.OpenProject = ResolveImportReference(imports.OpenProject);
    library.CloseProject = ResolveImportReference(imports.CloseProject);
    library.ClearProjectFiles = ResolveImportReference(imports.ClearProjectFiles);
    library.SetTotalLines = EntryOf<TSetTotalLines>(imports.SetTotalLines);
    library.GetTotalLines = ResolveImportReference(imports.GetTotalLines);
    library.PostDependencies = ResolveImportReference(imports.PostDependencies);
    library.CppCompile = EntryOf<TCppCompile>(imports.CppCompile);
    CompilerLibrary = library;
    return true;
}
