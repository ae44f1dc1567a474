/*
 * Checks the machine code and the behaviour of a set of call sites for stage_memcmp. Each row
 * pairs a helper function with the address of the push that begins its call site, and three tests
 * run over every row. The first reads the site's bytes, the second calls the helper as an ordinary
 * comparison, and the third passes it to a support routine that checks the caller's registers.
 */
#include "RuntimeTestSupport.h"
#include "StageRuntime.h"

#include <gtest/gtest.h>

#include <cstring>

namespace stage::test {
namespace {

using Compare = int (*)(const void*, const void*, size_t);

// The forms differ in length: a register site has 1 + 5 + 3 = 9 bytes for push, call and release,
// a memory site 4 + 5 + 3 = 12, and an indirect one 1 + 2 + 3 = 6.
enum class SiteForm { RegisterPush, MemoryPush, IndirectCall };

struct SiteRow {
    const char* Name;
    Compare Helper;
    const unsigned char* Site;
    SiteForm Form;
    uint8_t Push; // the push opcode of a register site
};

const SiteRow Sites[] = {
    {"eax", stage_memcmp_via_eax, stage_memcmp_site_eax, SiteForm::RegisterPush, 0x50},
    {"ecx", stage_memcmp_via_ecx, stage_memcmp_site_ecx, SiteForm::RegisterPush, 0x51},
    {"edx", stage_memcmp_via_edx, stage_memcmp_site_edx, SiteForm::RegisterPush, 0x52},
    {"ebx", stage_memcmp_via_ebx, stage_memcmp_site_ebx, SiteForm::RegisterPush, 0x53},
    {"ebp", stage_memcmp_via_ebp, stage_memcmp_site_ebp, SiteForm::RegisterPush, 0x55},
    {"esi", stage_memcmp_via_esi, stage_memcmp_site_esi, SiteForm::RegisterPush, 0x56},
    {"edi", stage_memcmp_via_edi, stage_memcmp_site_edi, SiteForm::RegisterPush, 0x57},
    {"memory", stage_memcmp_via_memory, stage_memcmp_site_memory, SiteForm::MemoryPush, 0},
    {"pointer", stage_memcmp_via_pointer, stage_memcmp_site_pointer, SiteForm::IndirectCall, 0},
};

// Where the direct call whose E8 lies at Call leads.
const void* CallTarget(const unsigned char* Call) {
    int32_t displacement;
    // Copied because the displacement may lie at an unaligned address.
    std::memcpy(&displacement, Call + 1, 4);
    // The displacement counts from the end of the five-byte call, so 0 would lead to the
    // instruction behind it.
    return Call + 5 + displacement;
}

const std::vector<uint8_t> ArgumentRelease{0x83, 0xC4, 0x0C}; // add esp, 12

class MemcmpCallSiteTest : public testing::TestWithParam<SiteRow> {};

// The nine bytes the driver judges and rewrites: push, call, release.
TEST_P(MemcmpCallSiteTest, HasTheFormTheDriverRewrites) {
    const auto& row = GetParam();
    const unsigned char* site = row.Site;
    const void* memcmp = reinterpret_cast<const void*>(stage_memcmp);
    switch (row.Form) {
    case SiteForm::RegisterPush:
        EXPECT_EQ(site[0], row.Push);
        // Stops the test, since the next four bytes are a displacement only behind an E8.
        ASSERT_EQ(site[1], 0xE8);
        EXPECT_EQ(CallTarget(site + 1), memcmp);
        EXPECT_EQ(std::vector<uint8_t>(site + 6, site + 9), ArgumentRelease);
        break;
    case SiteForm::MemoryPush:
        // push dword [esp+12]: the byte in front of the call is 0x0C, no
        // register push.
        EXPECT_EQ(std::vector<uint8_t>(site, site + 4),
                  (std::vector<uint8_t>{0xFF, 0x74, 0x24, 0x0C}));
        ASSERT_EQ(site[4], 0xE8);
        EXPECT_EQ(CallTarget(site + 4), memcmp);
        EXPECT_EQ(std::vector<uint8_t>(site + 9, site + 12), ArgumentRelease);
        break;
    case SiteForm::IndirectCall:
        // push eax; call ecx. The driver looks for E8 five bytes before the
        // return address, here site + 3.
        EXPECT_EQ(std::vector<uint8_t>(site, site + 3), (std::vector<uint8_t>{0x50, 0xFF, 0xD1}));
        // This is site[-2], a byte in front of the push. If it happened to be E8, the indirect
        // call would look like a direct one.
        EXPECT_NE(site[3 - 5], 0xE8);
        EXPECT_EQ(std::vector<uint8_t>(site + 3, site + 6), ArgumentRelease);
        break;
    }
}

TEST_P(MemcmpCallSiteTest, ComparesAsMemcmp) {
    const Compare compare = GetParam().Helper;
    uint8_t lhs[16] = {1, 2, 3, 4, 5, 0x01, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    uint8_t rhs[16];
    std::memcpy(rhs, lhs, sizeof rhs);
    EXPECT_EQ(compare(lhs, rhs, 16), 0);
    // With a size of 0 neither pointer may be read, so null has to work.
    EXPECT_EQ(compare(lhs, nullptr, 0), 0);
    rhs[5] = 0xFF;
    // Pins the exact difference of the unsigned bytes, 0x01 - 0xFF = 1 - 255 = -254, where the C
    // standard promises only the sign. Signed bytes would give 1 - (-1) = 2.
    EXPECT_EQ(compare(lhs, rhs, 16), -254);
    EXPECT_EQ(compare(rhs, lhs, 16), 254);
    // The difference at index 5 lies just outside the first five bytes.
    EXPECT_EQ(compare(lhs, rhs, 5), 0);
}

TEST_P(MemcmpCallSiteTest, KeepsTheCallersRegisters) {
    const uint8_t lhs[3] = {1, 2, 3}, rhs[3] = {1, 2, 4};
    int result = 0;
    EXPECT_EQ(stage_test_keeps_registers(reinterpret_cast<const void*>(GetParam().Helper), lhs, rhs,
                                         3, &result),
              1);
    // 3 - 4 = -1 from the last byte shows that the comparison really ran while the registers were
    // watched.
    EXPECT_EQ(result, -1);
}

INSTANTIATE_TEST_SUITE_P(Sites, MemcmpCallSiteTest, testing::ValuesIn(Sites),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace stage::test
