// The decisions of the code patches, computed on bytes and addresses only:
// where the back end's run-time routines lie in a region of its code, the
// bytes of a redirection jump, and what becomes of a memcmp call site. The
// writing itself is CodePatching's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// The back end's routines in the order of the pattern table.
enum class TRuntimeRoutine { Memcpy, Memmove, Memset, Strcat, Memcmp, Strlen };
constexpr size_t RuntimeRoutineCount = 6;

struct TRoutinePattern {
    const char* Name;
    const uint8_t* Bytes;
    size_t Size;   // bytes compared
    size_t Length; // the scan moves on by this after a match
};

const TRoutinePattern& RoutinePattern(TRuntimeRoutine Routine);

// Offsets from the region's start, one per routine, empty when not found.
using TFoundRoutines = std::array<std::optional<size_t>, RuntimeRoutineCount>;

// Scans Size bytes at Region: memcpy first, then memmove, memset, strcat and
// memcmp at frame prologues (55 8B EC), strlen only after strcat and only
// where no prologue stands; each routine at its first match, the scan moving
// on by its length. No comparison reaches beyond the region.
TFoundRoutines ScanRuntimeRoutines(const uint8_t* Region, size_t Size);

// "jmp [cell]", as import stubs and thunks are: FF 25 and the absolute
// 32-bit address of the cell that holds the destination, stored unaligned.
constexpr size_t IndirectJumpSize = 6;
// The IndirectJumpSize bytes at Code are such a jump.
bool IsIndirectJump(const uint8_t* Code);
// The cell address of the jump at Code, its bytes 2 to 5.
uint32_t IndirectJumpCell(const uint8_t* Code);

// E9 and the little-endian displacement NewRoutine - Routine - 5.
using TJumpBytes = std::array<uint8_t, 5>;
TJumpBytes EncodeRedirectJump(uint32_t Routine, uint32_t NewRoutine);

// A memcmp call site: the byte in front of the call, the call (E8 rel32) and
// the three bytes behind it.
using TCallSiteBytes = std::array<uint8_t, 9>;

enum class TCallSiteAction {
    // Not a direct call of the back end's memcmp: nothing is changed.
    Leave,
    // Push of a register, call, add esp,12: ECX := the register, a direct
    // call of the register-argument compare, two nops.
    Rewrite,
    // Any other direct call of memcmp: only its displacement changes, to the
    // plain compare.
    CallPlain,
};

struct TCallSiteRewrite {
    TCallSiteAction Action;
    TCallSiteBytes Bytes; // what the nine bytes become (unchanged for Leave)
};

// Site is the address of the site's first byte, Memcmp that of the routine
// the call must lead to; FastMemcmp and PlainMemcmp are the two targets.
TCallSiteRewrite DecideMemcmpCallSite(const TCallSiteBytes& Bytes, uint32_t Site, uint32_t Memcmp,
                                      uint32_t FastMemcmp, uint32_t PlainMemcmp);
