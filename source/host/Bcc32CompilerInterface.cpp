/*
 * Fills the global CompilerLibrary with the loaded modules and the entry addresses behind the
 * program's import references. SetCompilerImports has to run before BindCompilerLibrary, which
 * sends each reference it uses through EntryOf: a jump stub is followed to its target, and another
 * address is kept as it is.
 */
#include "host/Bcc32CompilerInterface.h"

#include <cstring>

#include "Utils.h"

TCompilerLibrary CompilerLibrary;

namespace {

const TCompilerImports* RegisteredImports = nullptr;

template <typename TEntry> TEntry EntryOf(const void* Reference) {
    // Function and data pointers have the same size on this platform; the
    // reference is an address in the program's or the library's code.
    const void* entry = ResolveImportReference(Reference);
    TEntry result;
    static_assert(sizeof result == sizeof entry, "entry addresses are plain pointers");
    std::memcpy(&result, &entry, sizeof result);
    return result;
}

} // namespace

void SetCompilerImports(const TCompilerImports* Imports) {
    RegisteredImports = Imports;
}

const TCompilerImports* GetCompilerImports() {
    return RegisteredImports;
}

// The null test comes first, so a null reference is not read and ResolveImportReference hands it
// back as null.
bool IsImportStub(const uint8_t* Code) {
    return Code && Code[0] == 0xFF && Code[1] == 0x25;
}

const void* const* ImportStubSlot(const uint8_t* Code) {
    // The operand is an absolute 32-bit address, stored unaligned.
    uint32_t slot;
    // The bytes FF 25 10 20 40 00 give the slot address 0x00402010; the entry is what that slot
    // contains.
    std::memcpy(&slot, Code + 2, sizeof slot);
    return reinterpret_cast<const void* const*>(static_cast<uintptr_t>(slot));
}

const void* ResolveImportReference(const void* Reference) {
    const auto* code = static_cast<const uint8_t*>(Reference);
    return IsImportStub(code) ? *ImportStubSlot(code) : Reference;
}

bool BindCompilerLibrary() {
    // The table is put together in a local and copied over the global in one assignment, so a
    // repeated call leaves no field from an earlier binding.
    TCompilerLibrary library;
    library.LibraryModule = GetModuleHandleA("bccide.dll");
    HMODULE comp32x = GetModuleHandleA("comp32x.dll");
    Comp32xLoaded = comp32x != nullptr;
    library.BackEndModule = Comp32xLoaded ? comp32x : GetModuleHandleA("comp32p.dll");

    // Its fields are all null, so without registered imports the same code runs and every entry
    // resolves to null.
    TCompilerImports none;
    const TCompilerImports& imports = RegisteredImports ? *RegisteredImports : none;
    library.CppInitialize = EntryOf<TCppInitialize>(imports.CppInitialize);
    library.OpenProject = EntryOf<TUnusedEntry>(imports.OpenProject);
    library.CloseProject = EntryOf<TUnusedEntry>(imports.CloseProject);
    library.ClearProjectFiles = EntryOf<TUnusedEntry>(imports.ClearProjectFiles);
    library.SetTotalLines = EntryOf<TSetTotalLines>(imports.SetTotalLines);
    library.GetTotalLines = EntryOf<TUnusedEntry>(imports.GetTotalLines);
    library.PostDependencies = EntryOf<TUnusedEntry>(imports.PostDependencies);
    library.CppCompile = EntryOf<TCppCompile>(imports.CppCompile);
    CompilerLibrary = library;
    return true;
}

bool ReleaseCompilerLibrary() {
    return true;
}
