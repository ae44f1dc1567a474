#include "RuntimeTestSupport.h"
#include "StageRuntime.h"

#include <gtest/gtest.h>

#include <sstream>

namespace stage::test {
namespace {

std::vector<uint8_t> Hex(const char* Text) {
    std::vector<uint8_t> bytes;
    std::istringstream in(Text);
    unsigned value;
    while (in >> std::hex >> value)
        bytes.push_back(static_cast<uint8_t>(value));
    return bytes;
}

const void* Address(void* (*Routine)(void*, const void*, size_t)) {
    return reinterpret_cast<const void*>(Routine);
}

struct PatternRow {
    const char* Name;
    const void* Routine;
    size_t Length; // the whole routine; the scan moves on by it
    const char* Pattern;
};

// The reference patterns the driver compares, as the back end's run time has
// them; memset's covers only its first 45 bytes.
const PatternRow Patterns[] = {
    {"memcpy", Address(stage_memcpy), 36,
     "55 8B EC 56 57 8B 7D 08 8B C7 8B 75 0C 8B 4D 10 8B D1 D1 E9 D1 E9 FC F3 A5 8B CA 83 E1 03 "
     "F3 A4 5F 5E 5D C3"},
    {"memmove", Address(stage_memmove), 74,
     "55 8B EC 56 57 8B 7D 08 8B 75 0C 8B 4D 10 8B D1 3B FE 72 21 74 2D FD 8D 74 0E FF 8D 7C 0F "
     "FF 83 E1 03 F3 A4 8B CA D1 E9 D1 E9 83 EE 03 83 EF 03 F3 A5 FC EB 0E FC D1 E9 D1 E9 F3 A5 "
     "8B CA 83 E1 03 F3 A4 8B 45 08 5F 5E 5D C3"},
    {"memset", reinterpret_cast<const void*>(stage_memset), 138,
     "55 8B EC 57 8A 45 0C 8B 55 10 8B 7D 08 8A E0 F7 C2 FC FF FF FF 74 5D 66 89 07 8D 4C 17 FC "
     "66 89 47 02 8B 07 C1 EA 03 74 43 89 07 89 47"},
    {"strcat", reinterpret_cast<const void*>(stage_strcat), 60,
     "55 8B EC 56 57 8B 7D 08 B9 FF FF FF FF 32 C0 FC F2 AE 8D 77 FF 8B 7D 0C B9 FF FF FF FF F2 "
     "AE F7 D1 2B F9 87 F7 8B D1 D1 E9 D1 E9 FC F3 A5 8B CA 83 E1 03 F3 A4 8B 45 08 5F 5E 5D C3"},
    {"memcmp", reinterpret_cast<const void*>(stage_memcmp), 108,
     "55 8B EC 56 57 8B 7D 10 8B 4D 08 8B 75 0C 83 FF 04 7C 34 8A 01 8A 16 3A D0 75 2C 8A 41 01 "
     "8A 56 01 3A D0 75 22 8A 41 02 8A 56 02 3A D0 75 18 8A 41 03 8A 56 03 3A D0 75 0E 83 EF 04 "
     "83 C1 04 83 C6 04 83 FF 04 7D C7 85 FF 75 04 33 C0 EB 19 8A 01 8A 16 3A D0 75 05 41 46 4F "
     "75 F3 33 C9 8A C8 33 C0 8A C2 2B C8 8B C1 5F 5E 5D C3"},
    {"strlen", reinterpret_cast<const void*>(stage_strlen), 90,
     "8B 44 24 04 A8 03 75 2D 8B 10 83 C0 04 8B CA 81 EA 01 01 01 01 81 E2 80 80 80 80 74 EB F7 "
     "D1 23 D1 74 E5 84 D2 75 28 84 F6 75 25 F7 C2 00 00 FF 00 75 1E EB 1D 83 C0 04 F6 40 FC FF "
     "74 11 F6 40 FD FF 74 0C F6 40 FE FF 74 07 48 24 FC EB B9 48 48 48 8B 4C 24 04 48 2B C1 C3"},
};

class RoutinePatternTest : public testing::TestWithParam<PatternRow> {};

TEST_P(RoutinePatternTest, HoldsThePatternInMemory) {
    const auto& row = GetParam();
    const auto pattern = Hex(row.Pattern);
    ASSERT_LE(pattern.size(), row.Length);
    const auto* code = static_cast<const uint8_t*>(row.Routine);
    EXPECT_EQ(std::vector<uint8_t>(code, code + pattern.size()), pattern);
}

INSTANTIATE_TEST_SUITE_P(Routines, RoutinePatternTest, testing::ValuesIn(Patterns),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The scan moves on by a routine's length after each match; each routine must
// begin exactly there, in the order the scan needs (memcpy first, strlen
// after strcat).
TEST(RoutineLayoutTest, LiesInOneBlockInScanOrder) {
    for (size_t i = 1; i < std::size(Patterns); ++i)
        EXPECT_EQ(static_cast<const uint8_t*>(Patterns[i].Routine),
                  static_cast<const uint8_t*>(Patterns[i - 1].Routine) + Patterns[i - 1].Length)
            << Patterns[i].Name;
}

// A function of the ordinary code section, as the back end's COMPILE is.
__attribute__((noinline)) int OrdinaryCode(int Value) {
    return Value * 3 + 1;
}

// The driver scans from the page of COMPILE to the end of the run of pages
// that VirtualQuery reports; the block must come after ordinary code and
// inside that run.
TEST(RoutineLayoutTest, LiesBehindOrdinaryCodeWithinItsRegion) {
    const auto* start = reinterpret_cast<const uint8_t*>(&OrdinaryCode);
    const auto* first = static_cast<const uint8_t*>(Patterns[0].Routine);
    const auto* end = static_cast<const uint8_t*>(Patterns[std::size(Patterns) - 1].Routine) + 90;
    EXPECT_LT(start, first);
    MEMORY_BASIC_INFORMATION region{};
    ASSERT_NE(VirtualQuery(start, &region, sizeof region), 0u);
    EXPECT_LE(end, static_cast<const uint8_t*>(region.BaseAddress) + region.RegionSize);
    EXPECT_EQ(OrdinaryCode(2), 7);
}

} // namespace
} // namespace stage::test
