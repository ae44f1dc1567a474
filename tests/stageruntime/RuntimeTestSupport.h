// Buffers for the run-time routine tests: filled with a known pattern, and
// memory that ends at a page the process may not touch, so that a routine
// reading a single byte too far faults.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace stage::test {

extern "C" int stage_test_keeps_registers(const void* Routine, const void* A, const void* B,
                                          size_t C, int* Result);

// Sizes every routine is tried with: all up to 70, then some around the
// dword and page steps.
inline std::vector<size_t> TestSizes() {
    std::vector<size_t> sizes;
    for (size_t n = 0; n <= 70; ++n)
        sizes.push_back(n);
    for (size_t n : {127u, 128u, 129u, 255u, 1000u, 4095u, 4096u, 4099u, 65539u})
        sizes.push_back(n);
    return sizes;
}

// Bytes 1..255 in a scrambled order, never 0, so that strings end only where
// a test puts the zero.
inline std::vector<uint8_t> PatternBytes(size_t Count, unsigned Seed = 1) {
    std::vector<uint8_t> bytes(Count);
    uint32_t state = Seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(1 + (state >> 16) % 255);
    }
    return bytes;
}

// Room of a whole number of pages whose end touches a no-access page.
class GuardedRoom {
public:
    explicit GuardedRoom(size_t Size) {
        FPages = (Size + 4095) / 4096 + 1;
        FBase = static_cast<uint8_t*>(
            VirtualAlloc(nullptr, (FPages + 1) * 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old;
        VirtualProtect(FBase + FPages * 4096, 4096, PAGE_NOACCESS, &old);
    }
    ~GuardedRoom() { VirtualFree(FBase, 0, MEM_RELEASE); }
    GuardedRoom(const GuardedRoom&) = delete;
    GuardedRoom& operator=(const GuardedRoom&) = delete;

    // The last Count bytes before the guard page.
    uint8_t* Tail(size_t Count) const { return FBase + FPages * 4096 - Count; }

private:
    uint8_t* FBase = nullptr;
    size_t FPages = 0;
};

// Collects the failing cases of a sweep and shows the first few.
class Failures {
public:
    void Add(const std::string& Case) {
        if (FCases.size() < 10)
            FCases.push_back(Case);
        ++FCount;
    }
    size_t Count() const { return FCount; }
    std::string Text() const {
        std::string text;
        for (const auto& c : FCases)
            text += c + "\n";
        return text;
    }

private:
    std::vector<std::string> FCases;
    size_t FCount = 0;
};

inline std::string Case(size_t Size, size_t DestOffset, size_t SourceOffset) {
    return "size " + std::to_string(Size) + ", dest +" + std::to_string(DestOffset) + ", source +" +
           std::to_string(SourceOffset);
}

} // namespace stage::test
