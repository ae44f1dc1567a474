// Memory the patch tests run code in or read up to the edge of.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FunctionCast.h"

namespace patch::test {

// Pages of memory that hold code or data the test puts there; freed with
// the object.
class TestPages {
public:
    explicit TestPages(size_t Size, DWORD Protection = PAGE_EXECUTE_READWRITE)
        : FBase(static_cast<uint8_t*>(
              VirtualAlloc(nullptr, Size, MEM_COMMIT | MEM_RESERVE, Protection))),
          FSize(Size) {}
    ~TestPages() { VirtualFree(FBase, 0, MEM_RELEASE); }
    TestPages(const TestPages&) = delete;
    TestPages& operator=(const TestPages&) = delete;

    uint8_t* Base() const { return FBase; }
    size_t Size() const { return FSize; }

private:
    uint8_t* FBase;
    size_t FSize;
};

// One readable page followed by one that is not: a string put at the end of
// the first page ends just before memory that faults when read.
class PageEdge {
public:
    PageEdge() : FPages(2 * PageSize, PAGE_READWRITE) {
        DWORD old;
        VirtualProtect(FPages.Base() + PageSize, PageSize, PAGE_NOACCESS, &old);
    }
    // Address of Bytes copied so that their last byte is the page's last.
    char* Put(const void* Bytes, size_t Count) {
        char* at = reinterpret_cast<char*>(FPages.Base() + PageSize - Count);
        std::memcpy(at, Bytes, Count);
        return at;
    }
    char* Put(const char* Text) { return Put(Text, std::strlen(Text) + 1); }

    static constexpr size_t PageSize = 4096;

private:
    TestPages FPages;
};

template <typename TFunction> const void* CodeAddress(TFunction* Function) {
    return FunctionAddress(Function);
}

template <typename TFunction> TFunction* AsFunction(const void* Code) {
    return FunctionCast<TFunction*>(Code);
}

} // namespace patch::test
