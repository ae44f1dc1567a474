// The patch decisions on buffers: the routine scan, the jump, the call-site
// rewrite.
#include "patch/PatchDecisions.h"
#include "PatchTestSupport.h"

#include <gmock/gmock.h>

#include <map>

using namespace patch::test;
using testing::ElementsAre;

namespace {

using R = TRuntimeRoutine;

std::vector<uint8_t> PatternOf(R Routine) {
    const TRoutinePattern& pattern = RoutinePattern(Routine);
    // Size counts the bytes the scan compares, Length those the whole routine takes up. Where
    // Length is larger the rest is filled, so that a routine laid out here is as long as the scan
    // believes.
    std::vector<uint8_t> bytes(pattern.Bytes, pattern.Bytes + pattern.Size);
    bytes.resize(pattern.Length, 0xCC); // memset's rest is not compared
    return bytes;
}

// A code region built piece by piece; Offsets tells where each routine went.
struct Region {
    std::vector<uint8_t> Bytes;
    std::map<R, size_t> Offsets;

    // Returns the region itself, as the other builders do, so that a layout can be written as one
    // chain.
    Region& Fill(size_t Count, uint8_t Byte = 0x90) {
        Bytes.insert(Bytes.end(), Count, Byte);
        return *this;
    }
    Region& Put(R Routine) {
        // The offset must be noted before the bytes are added. A second Put of the same routine
        // would replace it, so repeated routines go in through Decoy.
        Offsets[Routine] = Bytes.size();
        const std::vector<uint8_t> pattern = PatternOf(Routine);
        Bytes.insert(Bytes.end(), pattern.begin(), pattern.end());
        return *this;
    }
    // A routine that the scan must not take there.
    Region& Decoy(R Routine) {
        // The same bytes as Put adds, but without an entry in Offsets, so Offsets remains exactly
        // what the scan is expected to report.
        const std::vector<uint8_t> pattern = PatternOf(Routine);
        Bytes.insert(Bytes.end(), pattern.begin(), pattern.end());
        return *this;
    }
};

// Turns the result, indexed by routine and with empty entries for those not found, into a map that
// can be compared directly with Region::Offsets.
std::map<R, size_t> Found(const TFoundRoutines& Found) {
    std::map<R, size_t> result;
    for (size_t index = 0; index < Found.size(); ++index)
        if (Found[index])
            result[R(index)] = *Found[index];
    return result;
}

std::map<R, size_t> Scan(const Region& Code) {
    return Found(ScanRuntimeRoutines(Code.Bytes.data(), Code.Bytes.size()));
}

TEST(RoutineScan, FindsAllSixInTheirOrder) {
    Region code;
    // memset follows memmove without a gap, so the scan has to go on exactly at the end of the
    // routine it has found; one byte further and it would miss the next.
    code.Fill(7).Put(R::Memcpy).Fill(3).Put(R::Memmove).Put(R::Memset).Fill(1).Put(R::Strcat);
    code.Put(R::Memcmp).Fill(5).Put(R::Strlen).Fill(16);
    EXPECT_EQ(Scan(code), code.Offsets);
}

TEST(RoutineScan, NothingBeforeMemcpyAndNothingWithoutIt) {
    Region without;
    // Five genuine patterns, yet none may be reported, because the search for the others starts
    // only once memcpy has been found.
    without.Put(R::Memmove).Put(R::Memset).Put(R::Strcat).Put(R::Memcmp).Put(R::Strlen).Fill(8);
    EXPECT_TRUE(Scan(without).empty());

    Region late;
    // The same two patterns lie before and after memcpy; the offsets reported must be those of the
    // later ones.
    late.Decoy(R::Memmove).Decoy(R::Strcat).Put(R::Memcpy).Put(R::Memmove).Put(R::Strcat);
    EXPECT_EQ(Scan(late), late.Offsets);
}

TEST(RoutineScan, StrlenOnlyAfterStrcat) {
    Region code;
    code.Put(R::Memcpy).Decoy(R::Strlen).Put(R::Strcat).Fill(2).Put(R::Strlen);
    EXPECT_EQ(Scan(code), code.Offsets);
}

TEST(RoutineScan, EachRoutineAtItsFirstMatchAndTheScanSkipsItsLength) {
    // A second memcpy is left; a memcmp inside memset's 138 bytes is not
    // looked at, the next one is taken.
    Region code;
    code.Put(R::Memcpy).Decoy(R::Memcpy).Put(R::Memset);
    // Cuts memset to its first 50 bytes so that a memcmp pattern can be placed inside its length.
    // This works only while the bytes compared for memset fit in those 50.
    code.Bytes.resize(code.Offsets[R::Memset] + 50);
    code.Decoy(R::Memcmp);
    // Cuts or pads the region to where memset's 138 bytes end, so the real memcmp starts exactly
    // where the scan resumes.
    code.Bytes.resize(code.Offsets[R::Memset] + 138);
    code.Put(R::Memcmp);
    EXPECT_EQ(Scan(code), code.Offsets);
}

TEST(RoutineScan, ComparesNothingBehindTheRegion) {
    // The region ends at an unreadable page, in the middle of a memcmp and of
    // a strlen pattern: neither is taken and nothing behind it is read.
    for (R cut : {R::Memcmp, R::Strlen}) {
        Region code;
        // Both are needed before the cut pattern: nothing is found without memcpy, and strlen only
        // counts after strcat.
        code.Put(R::Memcpy).Put(R::Strcat);
        const std::vector<uint8_t> pattern = PatternOf(cut);
        // Only the first 20 bytes go in, so the pattern begins correctly and breaks off at the end
        // of the region.
        code.Bytes.insert(code.Bytes.end(), pattern.begin(), pattern.begin() + 20);
        PageEdge edge;
        const uint8_t* at =
            reinterpret_cast<const uint8_t*>(edge.Put(code.Bytes.data(), code.Bytes.size()));
        std::map<R, size_t> expected = code.Offsets;
        EXPECT_EQ(Found(ScanRuntimeRoutines(at, code.Bytes.size())), expected);
    }
    // A prologue in the last two bytes.
    PageEdge edge;
    // 0x55 0x8B begins like a routine, but only these two bytes are left. Reading a third to check
    // the prologue would touch the unreadable page.
    const uint8_t tail[] = {0x90, 0x55, 0x8B};
    EXPECT_TRUE(
        Found(ScanRuntimeRoutines(reinterpret_cast<const uint8_t*>(edge.Put(tail, 3)), 3)).empty());
}

// The distance is target - jump - 5: 0x00402000 - 0x00401000 - 5 = 0xFFB, stored as FB 0F 00 00.
// Downwards it wraps, and 0x00401000 - 0x10002000 - 5 gives 0xF03FEFFB.
TEST(RedirectJump, IsE9WithTheDistanceFromTheJumpsEnd) {
    EXPECT_THAT(EncodeRedirectJump(0x00401000, 0x00402000), ElementsAre(0xE9, 0xFB, 0x0F, 0, 0));
    // Below: a negative distance.
    EXPECT_THAT(EncodeRedirectJump(0x10002000, 0x00401000),
                ElementsAre(0xE9, 0xFB, 0xEF, 0x3F, 0xF0));
    EXPECT_THAT(EncodeRedirectJump(0x1000, 0x1005), ElementsAre(0xE9, 0, 0, 0, 0));
}

TEST(IndirectJump, IsFF25AndItsCellFollowsUnaligned) {
    // One byte in front, so that the cell address lies at an odd offset.
    const uint8_t code[] = {0x90, 0xFF, 0x25, 0x78, 0x56, 0x34, 0x12};
    EXPECT_TRUE(IsIndirectJump(code + 1));
    EXPECT_EQ(IndirectJumpCell(code + 1), 0x12345678u);
    const uint8_t callIndirect[] = {0xFF, 0x15, 0, 0, 0, 0};
    const uint8_t otherByte[] = {0xFE, 0x25, 0, 0, 0, 0};
    EXPECT_FALSE(IsIndirectJump(callIndirect));
    EXPECT_FALSE(IsIndirectJump(otherByte));
}

// Sites at 0x1000 calling memcmp at 0x5000; the two compares lie elsewhere.
constexpr uint32_t Site = 0x1000, Memcmp = 0x5000, Fast = 0x00402000, Plain = 0x00403000;

// Builds the nine bytes of a call site: the last byte before the call, the five-byte call and the
// three bytes after it. By default these are 83 C4 0C, add esp, 12, with which the caller drops
// memcmp's three arguments.
TCallSiteBytes SiteBytes(uint8_t Before, uint32_t Target = Memcmp,
                         std::array<uint8_t, 3> After = {0x83, 0xC4, 0x0C}) {
    // The call starts at Site + 1 and ends at Site + 6, from where its distance counts: 0x5000 -
    // 0x1006 = 0x3FFA, stored as FA 3F 00 00.
    const uint32_t distance = Target - (Site + 6);
    return {Before,
            0xE8,
            uint8_t(distance),
            uint8_t(distance >> 8),
            uint8_t(distance >> 16),
            uint8_t(distance >> 24),
            After[0],
            After[1],
            After[2]};
}

// First and Second are the two bytes that take the place of the push: 89 C1 is mov ecx, eax. For
// push ecx the value is there already, so two nops suffice.
struct PushCase {
    uint8_t Push;
    uint8_t First, Second;
};

TEST(MemcmpCallSite, ARegisterPushBecomesAMoveIntoEcxAndADirectCall) {
    const PushCase cases[] = {
        {0x50, 0x89, 0xC1}, {0x51, 0x90, 0x90}, {0x52, 0x89, 0xD1}, {0x53, 0x89, 0xD9},
        {0x54, 0x89, 0xE1}, {0x55, 0x89, 0xE9}, {0x56, 0x89, 0xF1}, {0x57, 0x89, 0xF9},
    };
    // The two-byte move shifts the call by one, so it ends at Site + 7: 0x00402000 - 0x1007 =
    // 0x00400FF9. Two nops fill up the nine bytes in place of the stack release, which leaves the
    // other two arguments for the called routine to remove.
    const uint32_t distance = Fast - (Site + 7);
    for (const PushCase& cell : cases) {
        const TCallSiteRewrite rewrite =
            DecideMemcmpCallSite(SiteBytes(cell.Push), Site, Memcmp, Fast, Plain);
        EXPECT_EQ(rewrite.Action, TCallSiteAction::Rewrite) << int(cell.Push);
        EXPECT_THAT(rewrite.Bytes, ElementsAre(cell.First, cell.Second, 0xE8, uint8_t(distance),
                                               uint8_t(distance >> 8), uint8_t(distance >> 16),
                                               uint8_t(distance >> 24), 0x90, 0x90))
            << int(cell.Push);
    }
}

TEST(MemcmpCallSite, OtherDirectCallsOfMemcmpAreTurnedToThePlainCompare) {
    // The call keeps its place here, so the distance counts from Site + 6: 0x00403000 - 0x1006 =
    // 0x00401FFA.
    const uint32_t distance = Plain - (Site + 6);
    // Each site calls memcmp but lacks one condition for the register form: a one-byte register
    // push directly in front, 0x50 to 0x57, or the release of exactly 12 bytes behind.
    const TCallSiteBytes sites[] = {
        SiteBytes(0x0C),                             // push [esp+12] in front
        SiteBytes(0x4F),                             // dec edi: just below the pushes
        SiteBytes(0x58),                             // pop eax: just above
        SiteBytes(0x56, Memcmp, {0x83, 0xC4, 0x10}), // not the release of 12 bytes
        SiteBytes(0x56, Memcmp, {0x59, 0x59, 0x59}),
    };
    for (const TCallSiteBytes& site : sites) {
        const TCallSiteRewrite rewrite = DecideMemcmpCallSite(site, Site, Memcmp, Fast, Plain);
        EXPECT_EQ(rewrite.Action, TCallSiteAction::CallPlain) << int(site[0]);
        TCallSiteBytes expected = site;
        // Only the four distance bytes change. The pushes and the caller's own release stay, so
        // the plain compare has to take its arguments as memcmp does.
        for (int index = 0; index < 4; ++index)
            expected[2 + index] = uint8_t(distance >> (8 * index));
        EXPECT_EQ(rewrite.Bytes, expected) << int(site[0]);
    }
}

TEST(MemcmpCallSite, WhatIsNoDirectCallOfMemcmpStaysAsItIs) {
    TCallSiteBytes notACall = SiteBytes(0x56);
    // 0xE9 is a jump with the same distance format, so only the opcode tells it from a call.
    notACall[1] = 0xE9;
    // The other two are genuine calls, one landing a byte past memcmp's start and one going to
    // another routine; the target must match exactly.
    const TCallSiteBytes sites[] = {notACall, SiteBytes(0x56, Memcmp + 1), SiteBytes(0x0C, 0x7000)};
    for (const TCallSiteBytes& site : sites) {
        const TCallSiteRewrite rewrite = DecideMemcmpCallSite(site, Site, Memcmp, Fast, Plain);
        EXPECT_EQ(rewrite.Action, TCallSiteAction::Leave);
        // Bytes holds the original site even when nothing is to be done.
        EXPECT_EQ(rewrite.Bytes, site);
    }
}

} // namespace
