// Primitives that change machine code of the driver's own process while it
// runs: write and read code bytes, and redirect a routine by a jump written
// at its start. Nothing is ever undone.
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

// Writes through the process-memory write of the own process (so also into
// code pages that are not writable) and flushes the instruction cache for
// what was written, whether the write succeeded or not.
bool WriteOwnMemory(void* Address, const void* Bytes, size_t Count, size_t& Written);
bool ReadOwnMemory(const void* Address, void* Buffer, size_t Count, size_t& Read);
// As WriteOwnMemory without the flush; the number of bytes written.
size_t WriteCode(void* Address, const void* Bytes, size_t Count);

// Writes a jump to NewRoutine over the first five bytes of Routine; a routine
// that starts with FF (an indirect jump through a cell, FF 25) is followed
// once to the routine the cell holds. A record that already counts a
// redirection only has its count raised. A null Routine nulls the record's
// address and changes nothing else.
void RedirectCode(void* Routine, const void* NewRoutine, TRedirectRecord& Record);
// RedirectCode on the export Name of Module; a missing export or a null
// handle changes nothing.
void RedirectProc(HMODULE Module, const char* Name, const void* NewRoutine);
