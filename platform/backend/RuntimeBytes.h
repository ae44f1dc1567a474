// The back end's byte and string work, done by its own C run-time routines
// (platform/runtime): the driver finds those in the loaded back end and
// patches them, so what the back end reads, compares and writes depends on
// the patched code computing right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace stage {

void CopyBytes(void* Dest, const void* Source, size_t Count); // ranges apart
void MoveBytes(void* Dest, const void* Source, size_t Count); // ranges may overlap
void FillBytes(void* Dest, uint8_t Value, size_t Count);
size_t TextLength(const char* Text);
// Base followed by Suffix.
std::string WithSuffix(std::string_view Base, const char* Suffix);

// The memcmp call site a comparison goes through. The driver treats the three
// forms differently (rewritten to a register call, turned to its plain
// compare, served through the routine's entry), so using all three lets a
// wrong patch of any of them show.
enum class CompareSite { RegisterPush, MemoryPush, IndirectCall };

// Whether A and B hold the same bytes.
bool SameBytes(std::string_view A, std::string_view B, CompareSite Site);

} // namespace stage
