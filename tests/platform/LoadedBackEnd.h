// A back end of a dist folder loaded into the test process, for what the
// driver does to it there: its import table, its code and its COMPILE entry.
#pragma once

#include "CompilerHost.h"

#include <cstdint>
#include <string>
#include <vector>

namespace stage::test {

class LoadedBackEnd {
public:
    // comp32x.dll ('x') or comp32p.dll ('p'), from its dist folder.
    explicit LoadedBackEnd(char Backend);
    ~LoadedBackEnd();
    LoadedBackEnd(const LoadedBackEnd&) = delete;
    LoadedBackEnd& operator=(const LoadedBackEnd&) = delete;

    bool Loaded() const { return FModule != nullptr; }
    void* Module() const { return FModule; }
    // The export COMPILE; null when missing.
    void* CompileEntry() const;
    int32_t Compile(CompilerHost& Host, const char* Source, const char* Options) const;

    // The import-table slot through which the module calls Function of
    // ImportedModule (names compared without regard to case); null when it
    // imports no such function by name.
    void** ImportSlot(const char* ImportedModule, const char* Function) const;

private:
    void* FModule = nullptr;
};

// Puts Value into an import slot for the life of the object, as the driver's
// hooks do.
class SlotRedirect {
public:
    SlotRedirect(void** Slot, void* Value);
    ~SlotRedirect();
    SlotRedirect(const SlotRedirect&) = delete;
    SlotRedirect& operator=(const SlotRedirect&) = delete;

private:
    void** FSlot;
    void* FOld;
};

// Writes Bytes over code at Address (protection changed and restored, the
// instruction cache flushed) and gives the bytes that were there.
std::vector<uint8_t> WriteCode(void* Address, const std::vector<uint8_t>& Bytes);

} // namespace stage::test
