/*
 * Puts the runtime's byte and text routines behind C++ signatures. Copying, filling and measuring
 * forward directly, while the comparison picks one of three routines by the caller's CompareSite.
 */
#include "RuntimeBytes.h"

#include "StageRuntime.h"

namespace stage {

void CopyBytes(void* Dest, const void* Source, size_t Count) {
    stage_memcpy(Dest, Source, Count);
}

void MoveBytes(void* Dest, const void* Source, size_t Count) {
    stage_memmove(Dest, Source, Count);
}

void FillBytes(void* Dest, uint8_t Value, size_t Count) {
    stage_memset(Dest, Value, Count);
}

size_t TextLength(const char* Text) {
    return stage_strlen(Text);
}

// Base must hold no zero byte: strcat appends at the first one.
std::string WithSuffix(std::string_view Base, const char* Suffix) {
    // The zero fill gives strcat its starting point: for "unit" and ".obj", eight zeros become
    // "unit" and four zeros, and the suffix lands at index 4.
    std::string result(Base.size() + TextLength(Suffix), '\0');
    CopyBytes(&result[0], Base.data(), Base.size());
    stage_strcat(&result[0], Suffix);
    return result;
}

bool SameBytes(std::string_view A, std::string_view B, CompareSite Site) {
    // The routines below get only A's size, so unequal lengths must be settled first.
    if (A.size() != B.size())
        return false;
    switch (Site) {
    case CompareSite::RegisterPush:
        return stage_memcmp_via_esi(A.data(), B.data(), A.size()) == 0;
    case CompareSite::MemoryPush:
        return stage_memcmp_via_memory(A.data(), B.data(), A.size()) == 0;
    case CompareSite::IndirectCall:
        break;
    }
    return stage_memcmp_via_pointer(A.data(), B.data(), A.size()) == 0;
}

} // namespace stage
