#include "patch/RuntimeAcceleration.h"

#include "patch/CodePatching.h"
#include "patch/Hooking.h"

namespace {

// A scan sets only the entries it finds, so an address from an earlier region survives a later
// scan that misses the routine.
TBackEndRoutines Found{};

uint32_t AddressOf(const void* Code) {
    return uint32_t(reinterpret_cast<uintptr_t>(Code));
}

struct TCrtRedirection {
    const char* Name;
    const void* Replacement;
};

} // namespace

bool PatchingDisabled() {
    char value[8];
    const DWORD length = GetEnvironmentVariableA("FERRULECC_NOPATCH", value, sizeof value);
    // The returned length excludes the terminator when the value fits, so only the exact value "1"
    // passes; "10" gives 2, and an unset variable gives 0.
    return length == 1 && value[0] == '1';
}

void PatchCrtExports() {
    PatchCrtExportsIn("msvcrt.dll");
}

void PatchCrtExportsIn(const char* ModuleName) {
    HMODULE module = GetModuleHandleA(ModuleName);
    if (!module)
        return;
    // CrtMove stands in for memcpy as well, since a move that copes with overlap also meets
    // memcpy's weaker contract.
    const TCrtRedirection redirections[] = {
        {"memset", FunctionAddress(CrtMemset)}, {"memmove", FunctionAddress(CrtMove)},
        {"memcpy", FunctionAddress(CrtMove)},   {"strcmp", FunctionAddress(CrtStrcmp)},
        {"strlen", FunctionAddress(CrtStrlen)}, {"stricmp", FunctionAddress(CrtStricmp)},
    };
    for (const TCrtRedirection& redirection : redirections)
        RedirectProc(module, redirection.Name, redirection.Replacement);
}

void PatchBackEndRuntime(HMODULE Module, const char* ExportName) {
    if (!Module)
        return;
    const void* entry = FunctionAddress(GetProcAddress(Module, ExportName));
    MEMORY_BASIC_INFORMATION region{};
    if (!entry || !VirtualQuery(entry, &region, sizeof region))
        return;
    PatchBackEndRegion(static_cast<uint8_t*>(region.BaseAddress), region.RegionSize);
}

void PatchBackEndRegion(uint8_t* Region, size_t Size) {
    const TFoundRoutines offsets = ScanRuntimeRoutines(Region, Size);
    for (size_t index = 0; index < RuntimeRoutineCount; ++index)
        if (offsets[index])
            Found[index] = Region + *offsets[index];
    auto at = [&](TRuntimeRoutine Routine) -> uint8_t* {
        return offsets[size_t(Routine)] ? Region + *offsets[size_t(Routine)] : nullptr;
    };
    // Every routine a block goes over is longer than the block.
    auto writeBlock = [](uint8_t* Routine, const void* Block) {
        if (Routine)
            WriteCode(Routine, Block, ReplacementBlockSize);
    };
    // RedirectCode leaves everything as it is for a routine not found.
    auto redirect = [](uint8_t* Routine, const void* NewRoutine) {
        TRedirectRecord record{};
        RedirectCode(Routine, NewRoutine, record);
    };
    writeBlock(at(TRuntimeRoutine::Memcpy), FunctionAddress(CrtMove));
    writeBlock(at(TRuntimeRoutine::Memmove), FunctionAddress(CrtMove));
    writeBlock(at(TRuntimeRoutine::Memset), FunctionAddress(CrtMemset));
    redirect(at(TRuntimeRoutine::Strcat), FunctionAddress(CrtStrcat));
    writeBlock(at(TRuntimeRoutine::Strlen), FunctionAddress(CrtStrlen));
    redirect(at(TRuntimeRoutine::Memcmp), FunctionAddress(MemcmpDispatcher));
}

const TBackEndRoutines& FoundBackEndRoutines() {
    return Found;
}

bool RewriteMemcmpCallSite(uint8_t* Site) {
    const uint8_t* memcmp = Found[size_t(TRuntimeRoutine::Memcmp)];
    TCallSiteBytes bytes;
    size_t read = 0;
    if (!memcmp || !ReadOwnMemory(Site, bytes.data(), bytes.size(), read))
        return false;
    const TCallSiteRewrite rewrite = DecideMemcmpCallSite(bytes, AddressOf(Site), AddressOf(memcmp),
                                                          AddressOf(FunctionAddress(FastMemcmpReg)),
                                                          AddressOf(FunctionAddress(PlainMemcmp)));
    if (rewrite.Action == TCallSiteAction::Leave)
        return false;
    // A site that cannot be written is served by the plain compare.
    const bool written =
        WriteCode(Site, rewrite.Bytes.data(), rewrite.Bytes.size()) == rewrite.Bytes.size();
    return written && rewrite.Action == TCallSiteAction::Rewrite;
}
