/*
 * Loads a back end DLL into the process and gives access to its export and its import table, found
 * by walking the PE headers of the mapped image. An import slot found this way can be handed to
 * SlotRedirect, which swaps the pointer and puts it back on destruction. Every write to the image
 * lifts the page protection first and restores it afterwards.
 */
#include "LoadedBackEnd.h"

#include "TestSupport.h"

#include <windows.h>

#include <cstring>

namespace stage::test {
namespace {

using CompileFunction = int32_t (*)(CompilerHost*, const char*, const char*);

// Adding the RVA to the base is enough because the loader has mapped each section at its own RVA;
// on the raw file the offsets would differ.
template <typename T> const T* At(void* Base, uint32_t Rva) {
    return reinterpret_cast<const T*>(static_cast<const uint8_t*>(Base) + Rva);
}

void PutSlot(void** Slot, void* Value) {
    DWORD old = 0;
    VirtualProtect(Slot, sizeof *Slot, PAGE_READWRITE, &old);
    *Slot = Value;
    // VirtualProtect fails when given no place for the previous protection, so old is passed again
    // although its new value is not used.
    VirtualProtect(Slot, sizeof *Slot, old, &old);
}

} // namespace

LoadedBackEnd::LoadedBackEnd(char Backend) {
    std::string name = ferrule::test::DistDir(Backend) + "\\comp32" + Backend + ".dll";
    FModule = LoadLibraryA(name.c_str());
}

LoadedBackEnd::~LoadedBackEnd() {
    if (FModule)
        FreeLibrary(static_cast<HMODULE>(FModule));
}

void* LoadedBackEnd::CompileEntry() const {
    return FModule
               ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(FModule), "COMPILE"))
               : nullptr;
}

int32_t LoadedBackEnd::Compile(CompilerHost& Host, const char* Source, const char* Options) const {
    auto compile = reinterpret_cast<CompileFunction>(CompileEntry());
    // A missing module or export also gives 0, so callers who must tell that from the library's
    // own answer check CompileEntry first.
    return compile ? compile(&Host, Source, Options) : 0;
}

void** LoadedBackEnd::ImportSlot(const char* ImportedModule, const char* Function) const {
    if (!FModule)
        return nullptr;
    const auto* dos = At<IMAGE_DOS_HEADER>(FModule, 0);
    const auto* nt = At<IMAGE_NT_HEADERS32>(FModule, uint32_t(dos->e_lfanew));
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (const auto* descriptor = At<IMAGE_IMPORT_DESCRIPTOR>(FModule, imports.VirtualAddress);
         descriptor->Name != 0; ++descriptor) {
        if (_stricmp(At<char>(FModule, descriptor->Name), ImportedModule) != 0)
            continue;
        // The loader overwrites FirstThunk with addresses, so names are read from
        // OriginalFirstThunk. Both arrays run in parallel, and the index of a name is also that of
        // its slot.
        const auto* names = At<IMAGE_THUNK_DATA32>(FModule, descriptor->OriginalFirstThunk);
        auto* slots = const_cast<void**>(At<void*>(FModule, descriptor->FirstThunk));
        for (size_t i = 0; names[i].u1.AddressOfData != 0; ++i) {
            // An import by ordinal holds a number where the others hold the RVA of a name, so it
            // must not be followed.
            if (IMAGE_SNAP_BY_ORDINAL32(names[i].u1.Ordinal))
                continue;
            const auto* byName = At<IMAGE_IMPORT_BY_NAME>(FModule, names[i].u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), Function) == 0)
                return &slots[i];
        }
    }
    return nullptr;
}

// Slot is read at once and must not be null, so check the result of ImportSlot first. The module
// has to stay loaded until the destructor has run, and redirects of the same slot must end in
// reverse order.
SlotRedirect::SlotRedirect(void** Slot, void* Value) : FSlot(Slot), FOld(*Slot) {
    PutSlot(FSlot, Value);
}

SlotRedirect::~SlotRedirect() {
    PutSlot(FSlot, FOld);
}

std::vector<uint8_t> WriteCode(void* Address, const std::vector<uint8_t>& Bytes) {
    std::vector<uint8_t> old(Bytes.size());
    DWORD protection = 0;
    VirtualProtect(Address, Bytes.size(), PAGE_EXECUTE_READWRITE, &protection);
    // The old bytes are saved before the overwrite; passing them to a second call undoes the
    // change.
    std::memcpy(old.data(), Address, Bytes.size());
    std::memcpy(Address, Bytes.data(), Bytes.size());
    VirtualProtect(Address, Bytes.size(), protection, &protection);
    FlushInstructionCache(GetCurrentProcess(), Address, Bytes.size());
    return old;
}

} // namespace stage::test
