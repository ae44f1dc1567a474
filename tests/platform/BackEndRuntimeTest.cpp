// The back end's C run-time routines where the driver looks for them: from
// the page of COMPILE to the end of that run of pages, memcpy first and
// strlen only after strcat. And the back end's results depend on each one,
// so that the driver's replacements are what computes them once patched.
#include "FakeHost.h"
#include "LoadedBackEnd.h"
#include "StageFixture.h"

#include <windows.h>

#include <gmock/gmock.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>

using namespace stage::test;

namespace {

struct Pattern {
    const char* Routine;
    std::vector<uint8_t> Bytes; // compared at the routine's start
    size_t Length;              // the scan moves on by this after a match
};

// The driver's reference patterns.
const std::array<Pattern, 6>& Patterns() {
    static const std::array<Pattern, 6> patterns = {{
        {"memcpy",
         {0x55, 0x8B, 0xEC, 0x56, 0x57, 0x8B, 0x7D, 0x08, 0x8B, 0xC7, 0x8B, 0x75,
          0x0C, 0x8B, 0x4D, 0x10, 0x8B, 0xD1, 0xD1, 0xE9, 0xD1, 0xE9, 0xFC, 0xF3,
          0xA5, 0x8B, 0xCA, 0x83, 0xE1, 0x03, 0xF3, 0xA4, 0x5F, 0x5E, 0x5D, 0xC3},
         36},
        {"memmove",
         {0x55, 0x8B, 0xEC, 0x56, 0x57, 0x8B, 0x7D, 0x08, 0x8B, 0x75, 0x0C, 0x8B, 0x4D, 0x10, 0x8B,
          0xD1, 0x3B, 0xFE, 0x72, 0x21, 0x74, 0x2D, 0xFD, 0x8D, 0x74, 0x0E, 0xFF, 0x8D, 0x7C, 0x0F,
          0xFF, 0x83, 0xE1, 0x03, 0xF3, 0xA4, 0x8B, 0xCA, 0xD1, 0xE9, 0xD1, 0xE9, 0x83, 0xEE, 0x03,
          0x83, 0xEF, 0x03, 0xF3, 0xA5, 0xFC, 0xEB, 0x0E, 0xFC, 0xD1, 0xE9, 0xD1, 0xE9, 0xF3, 0xA5,
          0x8B, 0xCA, 0x83, 0xE1, 0x03, 0xF3, 0xA4, 0x8B, 0x45, 0x08, 0x5F, 0x5E, 0x5D, 0xC3},
         74},
        {"memset",
         {0x55, 0x8B, 0xEC, 0x57, 0x8A, 0x45, 0x0C, 0x8B, 0x55, 0x10, 0x8B, 0x7D, 0x08, 0x8A, 0xE0,
          0xF7, 0xC2, 0xFC, 0xFF, 0xFF, 0xFF, 0x74, 0x5D, 0x66, 0x89, 0x07, 0x8D, 0x4C, 0x17, 0xFC,
          0x66, 0x89, 0x47, 0x02, 0x8B, 0x07, 0xC1, 0xEA, 0x03, 0x74, 0x43, 0x89, 0x07, 0x89, 0x47},
         138},
        {"strcat",
         {0x55, 0x8B, 0xEC, 0x56, 0x57, 0x8B, 0x7D, 0x08, 0xB9, 0xFF, 0xFF, 0xFF, 0xFF, 0x32, 0xC0,
          0xFC, 0xF2, 0xAE, 0x8D, 0x77, 0xFF, 0x8B, 0x7D, 0x0C, 0xB9, 0xFF, 0xFF, 0xFF, 0xFF, 0xF2,
          0xAE, 0xF7, 0xD1, 0x2B, 0xF9, 0x87, 0xF7, 0x8B, 0xD1, 0xD1, 0xE9, 0xD1, 0xE9, 0xFC, 0xF3,
          0xA5, 0x8B, 0xCA, 0x83, 0xE1, 0x03, 0xF3, 0xA4, 0x8B, 0x45, 0x08, 0x5F, 0x5E, 0x5D, 0xC3},
         60},
        {"memcmp",
         {0x55, 0x8B, 0xEC, 0x56, 0x57, 0x8B, 0x7D, 0x10, 0x8B, 0x4D, 0x08, 0x8B, 0x75, 0x0C,
          0x83, 0xFF, 0x04, 0x7C, 0x34, 0x8A, 0x01, 0x8A, 0x16, 0x3A, 0xD0, 0x75, 0x2C, 0x8A,
          0x41, 0x01, 0x8A, 0x56, 0x01, 0x3A, 0xD0, 0x75, 0x22, 0x8A, 0x41, 0x02, 0x8A, 0x56,
          0x02, 0x3A, 0xD0, 0x75, 0x18, 0x8A, 0x41, 0x03, 0x8A, 0x56, 0x03, 0x3A, 0xD0, 0x75,
          0x0E, 0x83, 0xEF, 0x04, 0x83, 0xC1, 0x04, 0x83, 0xC6, 0x04, 0x83, 0xFF, 0x04, 0x7D,
          0xC7, 0x85, 0xFF, 0x75, 0x04, 0x33, 0xC0, 0xEB, 0x19, 0x8A, 0x01, 0x8A, 0x16, 0x3A,
          0xD0, 0x75, 0x05, 0x41, 0x46, 0x4F, 0x75, 0xF3, 0x33, 0xC9, 0x8A, 0xC8, 0x33, 0xC0,
          0x8A, 0xC2, 0x2B, 0xC8, 0x8B, 0xC1, 0x5F, 0x5E, 0x5D, 0xC3},
         108},
        {"strlen",
         {0x8B, 0x44, 0x24, 0x04, 0xA8, 0x03, 0x75, 0x2D, 0x8B, 0x10, 0x83, 0xC0, 0x04, 0x8B, 0xCA,
          0x81, 0xEA, 0x01, 0x01, 0x01, 0x01, 0x81, 0xE2, 0x80, 0x80, 0x80, 0x80, 0x74, 0xEB, 0xF7,
          0xD1, 0x23, 0xD1, 0x74, 0xE5, 0x84, 0xD2, 0x75, 0x28, 0x84, 0xF6, 0x75, 0x25, 0xF7, 0xC2,
          0x00, 0x00, 0xFF, 0x00, 0x75, 0x1E, 0xEB, 0x1D, 0x83, 0xC0, 0x04, 0xF6, 0x40, 0xFC, 0xFF,
          0x74, 0x11, 0xF6, 0x40, 0xFD, 0xFF, 0x74, 0x0C, 0xF6, 0x40, 0xFE, 0xFF, 0x74, 0x07, 0x48,
          0x24, 0xFC, 0xEB, 0xB9, 0x48, 0x48, 0x48, 0x8B, 0x4C, 0x24, 0x04, 0x48, 0x2B, 0xC1, 0xC3},
         90},
    }};
    return patterns;
}

enum { Memcpy, Memmove, Memset, Strcat, Memcmp, Strlen };

// The driver's scan, done apart from it: from the page of the export for the
// run of pages the system reports, memcpy before all others, strlen only
// after strcat and never where a frame prologue stands.
std::map<std::string, uint8_t*> ScanFrom(void* Export) {
    std::map<std::string, uint8_t*> found;
    MEMORY_BASIC_INFORMATION region{};
    if (!Export || !VirtualQuery(Export, &region, sizeof region))
        return found;
    uint8_t* p = static_cast<uint8_t*>(region.BaseAddress);
    uint8_t* end = p + region.RegionSize;
    auto matches = [&](int Index) {
        const Pattern& pattern = Patterns()[Index];
        return !found.count(pattern.Routine) && size_t(end - p) >= pattern.Bytes.size() &&
               std::memcmp(p, pattern.Bytes.data(), pattern.Bytes.size()) == 0;
    };
    auto take = [&](int Index) {
        found[Patterns()[Index].Routine] = p;
        p += Patterns()[Index].Length;
    };
    while (p < end) {
        const bool prologue = end - p >= 3 && p[0] == 0x55 && p[1] == 0x8B && p[2] == 0xEC;
        if (prologue && matches(Memcpy)) {
            take(Memcpy);
        } else if (prologue && found.count("memcpy")) {
            int next = -1;
            for (int index : {Memmove, Memset, Strcat, Memcmp})
                if (next < 0 && matches(index))
                    next = index;
            if (next >= 0)
                take(next);
            else
                ++p;
        } else if (!prologue && found.count("strcat") && matches(Strlen)) {
            take(Strlen);
        } else {
            ++p;
        }
    }
    return found;
}

class BackEndRuntime : public testing::TestWithParam<char> {
protected:
    void SetUp() override { ASSERT_TRUE(BackEnd.Loaded()); }

    LoadedBackEnd BackEnd{GetParam()};
};

TEST_P(BackEndRuntime, LiesBehindThePageOfCompileInTheDriversOrder) {
    std::map<std::string, uint8_t*> found = ScanFrom(BackEnd.CompileEntry());
    std::vector<std::string> names;
    for (const auto& [name, address] : found)
        names.push_back(name);
    EXPECT_THAT(names, testing::UnorderedElementsAre("memcpy", "memmove", "memset", "strcat",
                                                     "memcmp", "strlen"));
    // COMPILE itself is ordinary code in front of them.
    for (const auto& [name, address] : found)
        EXPECT_GT(address, BackEnd.CompileEntry()) << name;
}

// Replacements, each reached by a jump written over the start of the back
// end's routine as the driver writes its own: some compute wrong, others
// compute what the C run time says in another way (memcpy that also copies
// overlapping ranges, as the driver's does; memcmp that gives only the sign).
extern "C" {
void* WrongCopy(void* Dest, const void*, size_t) {
    return Dest;
}
void* WrongFill(void* Dest, int, size_t Count) {
    std::memset(Dest, 0xCC, Count);
    return Dest;
}
char* WrongAppend(char* Dest, const char*) {
    return Dest;
}
int WrongCompare(const void*, const void*, size_t) {
    return 1;
}
size_t WrongLength(const char*) {
    return 0;
}
void* OtherCopy(void* Dest, const void* Source, size_t Count) {
    return std::memmove(Dest, Source, Count);
}
void* OtherFill(void* Dest, int Value, size_t Count) {
    return std::memset(Dest, Value, Count);
}
char* OtherAppend(char* Dest, const char* Source) {
    return std::strcat(Dest, Source);
}
int OtherCompare(const void* Lhs, const void* Rhs, size_t Count) {
    int difference = std::memcmp(Lhs, Rhs, Count);
    return difference < 0 ? -1 : difference > 0;
}
size_t OtherLength(const char* Text) {
    return std::strlen(Text);
}
}

struct Replacements {
    const char* Routine;
    void* Wrong;
    void* Other;
};

const Replacements ReplacementsOf[] = {
    {"memcpy", reinterpret_cast<void*>(WrongCopy), reinterpret_cast<void*>(OtherCopy)},
    {"memmove", reinterpret_cast<void*>(WrongCopy), reinterpret_cast<void*>(OtherCopy)},
    {"memset", reinterpret_cast<void*>(WrongFill), reinterpret_cast<void*>(OtherFill)},
    {"strcat", reinterpret_cast<void*>(WrongAppend), reinterpret_cast<void*>(OtherAppend)},
    {"memcmp", reinterpret_cast<void*>(WrongCompare), reinterpret_cast<void*>(OtherCompare)},
    {"strlen", reinterpret_cast<void*>(WrongLength), reinterpret_cast<void*>(OtherLength)},
};

// What one compile gives: its result, its messages and the files it wrote.
std::string Outcome(const LoadedBackEnd& BackEnd) {
    FakeHost host;
    // The byte-order mark is what the back end moves away with memmove.
    host.Files["a.cpp"] = "\xEF\xBB\xBFint first() { return 0; }\nint second() { return 1; }\n";
    std::string outcome = "result " + std::to_string(BackEnd.Compile(host, "a.cpp", "-c")) + "\n";
    for (const auto& event : host.EventsOf("message"))
        outcome += event + "\n";
    for (const auto& [name, bytes] : host.Written)
        outcome += name + ": " + testing::PrintToString(DumpOmf(bytes).Publics) + " " +
                   std::to_string(std::hash<std::string>{}(bytes)) + "\n";
    return outcome;
}

// The outcome of a compile while Routine jumps to Replacement.
std::string OutcomeWith(const LoadedBackEnd& BackEnd, uint8_t* Routine, void* Replacement) {
    const int32_t distance = int32_t(static_cast<uint8_t*>(Replacement) - Routine - 5);
    std::vector<uint8_t> jump = {0xE9};
    for (int shift = 0; shift < 32; shift += 8)
        jump.push_back(uint8_t(distance >> shift));
    std::vector<uint8_t> original = WriteCode(Routine, jump);
    std::string outcome = Outcome(BackEnd);
    WriteCode(Routine, original);
    return outcome;
}

TEST_P(BackEndRuntime, DecideWhatTheBackEndComputes) {
    const std::string right = Outcome(BackEnd);
    ASSERT_THAT(right, testing::HasSubstr("a.obj: ")) << right;
    std::map<std::string, uint8_t*> found = ScanFrom(BackEnd.CompileEntry());
    for (const Replacements& replacements : ReplacementsOf) {
        uint8_t* routine = found[replacements.Routine];
        ASSERT_NE(routine, nullptr) << replacements.Routine;
        EXPECT_NE(OutcomeWith(BackEnd, routine, replacements.Wrong), right)
            << replacements.Routine << " does not decide the result";
        EXPECT_EQ(OutcomeWith(BackEnd, routine, replacements.Other), right)
            << replacements.Routine << " is relied on beyond what it must compute";
    }
    EXPECT_EQ(Outcome(BackEnd), right);
}

INSTANTIATE_TEST_SUITE_P(Backends, BackEndRuntime, testing::Values('x', 'p'), BackendName);

} // namespace
