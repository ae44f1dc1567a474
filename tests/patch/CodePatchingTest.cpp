// Writing, reading and redirecting code in the own process.
#include "patch/CodePatching.h"
#include "PatchTestSupport.h"

#include <gmock/gmock.h>

using namespace patch::test;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

// Copies the bytes, so the result can be kept as a snapshot and compared after the memory has
// changed. All Count bytes from Address must be readable.
std::vector<uint8_t> BytesAt(const void* Address, size_t Count) {
    const uint8_t* bytes = static_cast<const uint8_t*>(Address);
    return std::vector<uint8_t>(bytes, bytes + Count);
}

// Code pages that are not writable, as a module's code is.
class ReadOnlyCode : public testing::Test {
protected:
    void SetUp() override {
        // The fill has to come before the protection changes, since a plain write to these pages
        // faults afterwards. 0xC3 in a later read means that nothing was written there.
        std::memset(Pages.Base(), 0xC3, Pages.Size());
        DWORD old;
        // VirtualProtect fails without a place for the old protection, so old is passed although
        // nothing reads it.
        VirtualProtect(Pages.Base(), Pages.Size(), PAGE_EXECUTE_READ, &old);
    }
    uint8_t* At(size_t Offset) const { return Pages.Base() + Offset; }

    TestPages Pages{0x2000};
};

TEST_F(ReadOnlyCode, WritesGoThroughAndReadsComeBack) {
    const uint8_t bytes[] = {0x90, 0x90, 0xCC};
    size_t written = 0, read = 0;
    EXPECT_TRUE(WriteOwnMemory(At(10), bytes, sizeof bytes, written));
    EXPECT_EQ(written, sizeof bytes);
    EXPECT_EQ(WriteCode(At(20), bytes, 2), 2u);
    // One byte more than was written: the fourth must still be the fill, which shows that the
    // write stopped after three bytes.
    uint8_t back[4];
    EXPECT_TRUE(ReadOwnMemory(At(10), back, sizeof back, read));
    EXPECT_EQ(read, sizeof back);
    EXPECT_THAT(back, ElementsAre(0x90, 0x90, 0xCC, 0xC3));
    // Starts one byte before the write at 20 and ends one byte after it, so a WriteCode that goes
    // past its count of 2 in either direction shows up.
    EXPECT_THAT(BytesAt(At(19), 4), ElementsAre(0xC3, 0x90, 0x90, 0xC3));
    // Protection stays as it was.
    MEMORY_BASIC_INFORMATION info{};
    // Writing needs the page to be writable for a moment. The query shows that execute and read
    // access is back afterwards.
    VirtualQuery(At(10), &info, sizeof info);
    EXPECT_EQ(info.Protect, DWORD(PAGE_EXECUTE_READ));
}

struct JumpCase {
    size_t Routine;
    size_t NewRoutine;
};

TEST_F(ReadOnlyCode, RedirectionWritesARelativeJumpAboveOrBelow) {
    // The distances are 0x16FB forwards, -0x1705 backwards, and 0 for a target directly behind the
    // five-byte jump. No case writes over the routine of a later one, so each starts from the
    // plain fill.
    for (JumpCase cell : {JumpCase{0x100, 0x1800}, JumpCase{0x1800, 0x100}, JumpCase{0x40, 0x45}}) {
        uint8_t* routine = At(cell.Routine);
        // Has to be taken before the call, because the jump overwrites exactly these five bytes.
        const uint8_t before[] = {routine[0], routine[1], routine[2], routine[3], routine[4]};
        TRedirectRecord record{};
        RedirectCode(routine, At(cell.NewRoutine), record);
        // The subtraction is unsigned and wraps for a target below; the cast makes it negative
        // again. 0x100 - 0x1800 - 5 becomes 0xFFFFE8FB, stored low byte first as FB E8 FF FF.
        const int32_t distance = int32_t(cell.NewRoutine - cell.Routine - 5);
        EXPECT_THAT(BytesAt(routine, 5),
                    ElementsAre(0xE9, uint8_t(distance), uint8_t(distance >> 8),
                                uint8_t(distance >> 16), uint8_t(distance >> 24)));
        EXPECT_EQ(record.Address, routine);
        EXPECT_EQ(record.UseCount, 1);
        EXPECT_THAT(record.FirstBytes, ElementsAreArray(before));
    }
}

TEST_F(ReadOnlyCode, AnIndirectJumpThunkIsFollowedOnce) {
    // thunk: FF 25 <cell>; cell -> routine; routine begins with another thunk,
    // which is not followed.
    uint8_t* thunk = At(0x200);
    uint8_t* routine = At(0x300);
    // The thunk's operand is the absolute 32-bit address of this cell, so the test relies on
    // addresses that fit in 32 bits.
    uint32_t* cell = reinterpret_cast<uint32_t*>(At(0x1F00));
    const uint32_t cellAddress = uint32_t(uintptr_t(cell));
    const uint8_t thunkBytes[] = {0xFF,
                                  0x25,
                                  uint8_t(cellAddress),
                                  uint8_t(cellAddress >> 8),
                                  uint8_t(cellAddress >> 16),
                                  uint8_t(cellAddress >> 24)};
    const uint32_t routineAddress = uint32_t(uintptr_t(routine));
    // Looks like a thunk whose cell would be at 0x44332211. Following it as well would mean
    // reading that address, which belongs to nothing in this test.
    const uint8_t routineBytes[] = {0xFF, 0x25, 0x11, 0x22, 0x33, 0x44};
    WriteCode(thunk, thunkBytes, sizeof thunkBytes);
    WriteCode(cell, &routineAddress, sizeof routineAddress);
    WriteCode(routine, routineBytes, sizeof routineBytes);

    TRedirectRecord record{};
    RedirectCode(thunk, At(0x1000), record);
    EXPECT_EQ(record.Address, routine);
    // Five bytes are saved, as many as the jump overwrites; the sixth, 0x44, is not part of the
    // record.
    EXPECT_THAT(record.FirstBytes, ElementsAre(0xFF, 0x25, 0x11, 0x22, 0x33));
    EXPECT_THAT(BytesAt(thunk, 6), ElementsAreArray(thunkBytes)) << "the thunk stays";
    // Counted from the routine and not from the thunk: 0xCFB, stored as FB 0C 00 00.
    const int32_t distance = int32_t(0x1000 - 0x300 - 5);
    EXPECT_THAT(BytesAt(routine, 5), ElementsAre(0xE9, uint8_t(distance), uint8_t(distance >> 8),
                                                 uint8_t(distance >> 16), uint8_t(distance >> 24)));
}

TEST_F(ReadOnlyCode, ARecordThatCountsARedirectionOnlyCountsTheNext) {
    uint8_t* routine = At(0x500);
    TRedirectRecord record{};
    // A count above zero marks the record as in use. The call then only raises the count: no
    // address is stored and the code keeps its fill.
    record.UseCount = 1;
    RedirectCode(routine, At(0x1000), record);
    EXPECT_EQ(record.UseCount, 2);
    EXPECT_EQ(record.Address, nullptr);
    EXPECT_THAT(BytesAt(routine, 5), ElementsAre(0xC3, 0xC3, 0xC3, 0xC3, 0xC3));
}

TEST_F(ReadOnlyCode, NoRoutineNullsTheRecordAndWritesNothing) {
    TRedirectRecord record{};
    // Set to something other than null first, so that the null below proves the call cleared it.
    record.Address = At(0);
    RedirectCode(nullptr, At(0x1000), record);
    EXPECT_EQ(record.Address, nullptr);
    EXPECT_EQ(record.UseCount, 0);
}

TEST(RedirectProc, AMissingExportOrModuleChangesNothing) {
    HMODULE module = LoadLibraryA("CrtExports.dll");
    ASSERT_NE(module, nullptr);
    const void* strlenExport = reinterpret_cast<const void*>(GetProcAddress(module, "strlen"));
    // Eight bytes cover the five that a redirection would overwrite and a few behind them.
    const std::vector<uint8_t> before = BytesAt(strlenExport, 8);
    RedirectProc(module, "no_such_export", strlenExport);
    RedirectProc(nullptr, "strlen", strlenExport);
    EXPECT_EQ(BytesAt(strlenExport, 8), before);
    FreeLibrary(module);
}

} // namespace
