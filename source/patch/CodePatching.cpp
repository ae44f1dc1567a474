/*
 * Changes code of the running process through the process-memory calls, aimed at the process
 * itself. RedirectProc finds an export and passes it to RedirectCode, which follows a thunk if
 * there is one, keeps the first bytes in the record and then writes the jump.
 */
#include "patch/CodePatching.h"

#include <cstring>

#include "patch/PatchDecisions.h"

bool WriteOwnMemory(void* Address, const void* Bytes, size_t Count, size_t& Written) {
    SIZE_T done = 0;
    const bool ok = WriteProcessMemory(GetCurrentProcess(), Address, Bytes, Count, &done) != 0;
    Written = done;
    FlushInstructionCache(GetCurrentProcess(), Address, done);
    return ok;
}

bool ReadOwnMemory(const void* Address, void* Buffer, size_t Count, size_t& Read) {
    SIZE_T done = 0;
    const bool ok = ReadProcessMemory(GetCurrentProcess(), Address, Buffer, Count, &done) != 0;
    Read = done;
    return ok;
}

size_t WriteCode(void* Address, const void* Bytes, size_t Count) {
    SIZE_T done = 0;
    WriteProcessMemory(GetCurrentProcess(), Address, Bytes, Count, &done);
    return done;
}

namespace {

// The routine an FF 25 thunk at Thunk jumps to through its cell; null when
// the thunk or the cell cannot be read.
void* ThunkTarget(void* Thunk) {
    uint8_t thunk[6];
    size_t read = 0;
    if (!ReadOwnMemory(Thunk, thunk, sizeof thunk, read))
        return nullptr;
    uint32_t cell;
    // The address of the cell follows the two opcode bytes: FF 25 10 20 40 00 names the cell at
    // 0x00402010, and the pointer stored there is the target.
    std::memcpy(&cell, thunk + 2, sizeof cell);
    void* target = nullptr;
    if (!ReadOwnMemory(reinterpret_cast<const void*>(uintptr_t(cell)), &target, sizeof target,
                       read))
        return nullptr;
    return target;
}

} // namespace

void RedirectCode(void* Routine, const void* NewRoutine, TRedirectRecord& Record) {
    if (!Routine) {
        Record.Address = nullptr;
        return;
    }
    // Only the first use writes. A second pass would save the jump itself as the routine's first
    // bytes.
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
            // Encoded after the thunk step, because the jump depends on the address it is written
            // to.
            const TJumpBytes jump = EncodeRedirectJump(uintptr_t(Routine), uintptr_t(NewRoutine));
            size_t written = 0;
            WriteOwnMemory(Routine, jump.data(), jump.size(), written);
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
