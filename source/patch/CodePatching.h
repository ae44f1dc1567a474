// Primitives that change machine code of the driver's own process while it
// runs: write and read code bytes, store an import slot, and redirect a
// routine by a jump written at its start. Nothing is ever undone.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// One redirection. The caller sets Address and UseCount to 0 before the first
// RedirectCode; FirstBytes needs no preparation.
struct TRedirectRecord {
    // The routine's first five bytes before the jump was written.
    uint8_t FirstBytes[5];
    // The routine actually redirected (behind an FF 25 thunk), or null.
    void* Address;
    int32_t UseCount;
};
#pragma pack(pop)
static_assert(sizeof(TRedirectRecord) == 13, "the record is 13 packed bytes");

// The one write into code of the own process: through the system's
// process-memory write (so also into pages that are not writable), then the
// instruction cache flushed for what was written, whether the write
// succeeded or not. False when the system reports the write failed; Written
// is what it reports written.
bool WriteOwnMemory(void* Address, const void* Bytes, size_t Count, size_t& Written);
// WriteOwnMemory for callers that only want the number of bytes written.
size_t WriteCode(void* Address, const void* Bytes, size_t Count);
bool ReadOwnMemory(const void* Address, void* Buffer, size_t Count, size_t& Read);

// The store into an import-address-table slot: the slot is made writable,
// gets Value in a single 32-bit store, and gets its protection back. False,
// slot untouched, when the protection cannot be changed.
bool WriteImportSlot(void* Slot, const void* Value);

// Writes a jump to NewRoutine over the first five bytes of Routine; a routine
// that starts with FF (an indirect jump through a cell, FF 25) is followed
// once to the routine the cell holds. A record that already counts a
// redirection only has its count raised. A null Routine nulls the record's
// address and changes nothing else.
void RedirectCode(void* Routine, const void* NewRoutine, TRedirectRecord& Record);
// RedirectCode on the export Name of Module; a missing export or a null
// handle changes nothing.
void RedirectProc(HMODULE Module, const char* Name, const void* NewRoutine);
