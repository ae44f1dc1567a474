#include "patch/CodePatching.h"

#include "patch/PatchDecisions.h"

bool WriteOwnMemory(void* Address, const void* Bytes, size_t Count, size_t& Written) {
    // The system's write changes the protection of the pages itself and uses
    // none of the routines that the patches redirect.
    SIZE_T done = 0;
    const bool ok = WriteProcessMemory(GetCurrentProcess(), Address, Bytes, Count, &done) != 0;
    Written = done;
    FlushInstructionCache(GetCurrentProcess(), Address, done);
    return ok;
}

size_t WriteCode(void* Address, const void* Bytes, size_t Count) {
    size_t written = 0;
    WriteOwnMemory(Address, Bytes, Count, written);
    return written;
}

bool ReadOwnMemory(const void* Address, void* Buffer, size_t Count, size_t& Read) {
    SIZE_T done = 0;
    const bool ok = ReadProcessMemory(GetCurrentProcess(), Address, Buffer, Count, &done) != 0;
    Read = done;
    return ok;
}

static_assert(sizeof(void*) == sizeof(uint32_t), "import slots hold 32-bit addresses");

bool WriteImportSlot(void* Slot, const void* Value) {
    DWORD previous;
    if (!VirtualProtect(Slot, sizeof(uint32_t), PAGE_READWRITE, &previous))
        return false;
    // One 32-bit store: a call through the slot meanwhile finds the old
    // address or the new one, never a mix.
    __atomic_store_n(static_cast<uint32_t*>(Slot), uint32_t(reinterpret_cast<uintptr_t>(Value)),
                     __ATOMIC_SEQ_CST);
    DWORD ignored;
    VirtualProtect(Slot, sizeof(uint32_t), previous, &ignored);
    return true;
}

namespace {

// The routine an FF 25 thunk at Thunk jumps to through its cell; null when
// the thunk or the cell cannot be read.
void* ThunkTarget(void* Thunk) {
    uint8_t thunk[IndirectJumpSize];
    size_t read = 0;
    if (!ReadOwnMemory(Thunk, thunk, sizeof thunk, read))
        return nullptr;
    const void* cell = reinterpret_cast<const void*>(uintptr_t(IndirectJumpCell(thunk)));
    void* target = nullptr;
    if (!ReadOwnMemory(cell, &target, sizeof target, read))
        return nullptr;
    return target;
}

} // namespace

void RedirectCode(void* Routine, const void* NewRoutine, TRedirectRecord& Record) {
    if (!Routine) {
        Record.Address = nullptr;
        return;
    }
    if (Record.UseCount == 0) {
        size_t read = 0;
        ReadOwnMemory(Routine, Record.FirstBytes, sizeof Record.FirstBytes, read);
        if (Record.FirstBytes[0] == 0xFF) {
            Routine = ThunkTarget(Routine);
            if (Routine)
                ReadOwnMemory(Routine, Record.FirstBytes, sizeof Record.FirstBytes, read);
        }
        Record.Address = Routine;
        // A thunk whose cell cannot be read leads nowhere: nothing to write.
        if (Routine) {
            const TJumpBytes jump = EncodeRedirectJump(uintptr_t(Routine), uintptr_t(NewRoutine));
            WriteCode(Routine, jump.data(), jump.size());
        }
    }
    ++Record.UseCount;
}

void RedirectProc(HMODULE Module, const char* Name, const void* NewRoutine) {
    // GetProcAddress of a null handle would search the program itself.
    void* routine = Module ? reinterpret_cast<void*>(GetProcAddress(Module, Name)) : nullptr;
    // A new record has a count of 0, so each call writes; the saved bytes are dropped on return.
    TRedirectRecord record{};
    RedirectCode(routine, NewRoutine, record);
}
