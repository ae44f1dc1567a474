// The two patch steps: msvcrt.dll's exports (a module with its export names,
// then the process's own msvcrt.dll) and a back end's routines, in a region
// built here and in the stand-in back ends; and the memcmp call sites of
// every form at their first and later calls.
#include "patch/RuntimeAcceleration.h"
#include "PatchTestSupport.h"
#include "TestSupport.h"
#include "patch/PatchDecisions.h"

#include <gmock/gmock.h>

#include <map>
#include <string>

using namespace patch::test;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

using R = TRuntimeRoutine;

// Takes a copy, so a snapshot made before patching keeps the old bytes while the code itself
// changes. The whole range must be readable.
std::vector<uint8_t> BytesAt(const void* Address, size_t Count) {
    const uint8_t* bytes = static_cast<const uint8_t*>(Address);
    return std::vector<uint8_t>(bytes, bytes + Count);
}

// The five bytes expected at From after a redirect. They depend on both addresses, so From must be
// the place where the jump stands, not a copy of it. The casts to 32 bits fit a 32-bit process.
std::vector<uint8_t> JumpTo(const void* From, const void* To) {
    const TJumpBytes jump = EncodeRedirectJump(uint32_t(uintptr_t(From)), uint32_t(uintptr_t(To)));
    return std::vector<uint8_t>(jump.begin(), jump.end());
}

// Gives null when the module lacks the export, so callers that read code through the result need a
// name that exists.
void* ExportOf(HMODULE Module, const char* Name) {
    return reinterpret_cast<void*>(GetProcAddress(Module, Name));
}

// The answer must follow each change of the variable, so it cannot be remembered from the first
// call. "11" shows that the whole value counts, not just its first character.
TEST(PatchingSwitch, OnlyTheValueOneDisablesIt) {
    const std::pair<const char*, bool> cases[] = {{nullptr, false}, {"1", true},   {"0", false},
                                                  {"", false},      {"11", false}, {"yes", false}};
    for (const auto& [value, disabled] : cases) {
        // A null value removes the variable, which makes the first case the unset one.
        SetEnvironmentVariableA("FERRULECC_NOPATCH", value);
        EXPECT_EQ(PatchingDisabled(), disabled) << (value ? value : "unset");
    }
    // Leaves the variable unset for the tests that run later in this process.
    SetEnvironmentVariableA("FERRULECC_NOPATCH", nullptr);
}

TEST(CrtExports, AModuleThatIsNotLoadedIsNotTouchedAndALoadedOneIsRedirected) {
    // If an earlier test had left the module loaded, the next call would not exercise the case of
    // an absent module.
    ASSERT_EQ(GetModuleHandleA("CrtExports.dll"), nullptr);
    PatchCrtExportsIn("CrtExports.dll");
    HMODULE module = LoadLibraryA("CrtExports.dll");
    ASSERT_NE(module, nullptr);
    const char* names[] = {"memset", "memmove", "strcmp", "strlen", "stricmp"};
    std::map<std::string, std::vector<uint8_t>> before;
    for (const char* name : names)
        before[name] = BytesAt(ExportOf(module, name), 5);
    // The name merely begins with the loaded module's name, so the module's exports must keep
    // their bytes.
    PatchCrtExportsIn("CrtExports.dll.not");
    for (const char* name : names)
        EXPECT_EQ(BytesAt(ExportOf(module, name), 5), before[name]) << name;

    PatchCrtExportsIn("CrtExports.dll");
    // memcpy and memmove share CrtMove, which is why the redirected memcpy also handles overlap.
    const std::pair<const char*, const void*> expected[] = {
        {"memset", CodeAddress(CrtMemset)}, {"memmove", CodeAddress(CrtMove)},
        {"memcpy", CodeAddress(CrtMove)},   {"strcmp", CodeAddress(CrtStrcmp)},
        {"strlen", CodeAddress(CrtStrlen)}, {"stricmp", CodeAddress(CrtStricmp)},
    };
    for (const auto& [name, replacement] : expected)
        EXPECT_EQ(BytesAt(ExportOf(module, name), 5), JumpTo(ExportOf(module, name), replacement))
            << name;

    // Called as the module's routines, they now compute what the C run time says.
    char buffer[] = "0123456789";
    // Moving "01234" up by one gives '0', "01234", "6789"; a plain forward byte copy would have
    // repeated the '0'.
    auto memcpyExport = AsFunction<void*(void*, const void*, size_t)>(ExportOf(module, "memcpy"));
    EXPECT_EQ(memcpyExport(buffer + 1, buffer, 5), buffer + 1);
    EXPECT_STREQ(buffer, "0012346789") << "memcpy copies overlapping ranges as memmove does";
    auto memsetExport = AsFunction<void*(void*, int, size_t)>(ExportOf(module, "memset"));
    EXPECT_EQ(memsetExport(buffer, 'z', 2), buffer);
    EXPECT_STREQ(buffer, "zz12346789");
    auto stricmpExport = AsFunction<int(const char*, const char*)>(ExportOf(module, "stricmp"));
    // '_' lies above 'A' but below 'a', so a positive result shows folding to upper case.
    EXPECT_GT(stricmpExport("_", "a"), 0);
    EXPECT_EQ(stricmpExport("MiXed", "mIxED"), 0);
    auto strcmpExport = AsFunction<int(const char*, const char*)>(ExportOf(module, "strcmp"));
    EXPECT_LT(strcmpExport("MiXed", "mIxED"), 0);
    auto strlenExport = AsFunction<size_t(const char*)>(ExportOf(module, "strlen"));
    EXPECT_EQ(strlenExport("four"), 4u);
    // The export pointers above become invalid here.
    FreeLibrary(module);
}

// From here on the whole test process runs the replacements for msvcrt.dll's
// routines.
TEST(CrtExports, TheProcessMsvcrtIsRedirectedWhereItHasTheExport) {
    HMODULE msvcrt = GetModuleHandleA("msvcrt.dll");
    ASSERT_NE(msvcrt, nullptr);
    // Wine's msvcrt.dll has _stricmp, not stricmp: the rest is still done.
    void* underscored = ExportOf(msvcrt, "_stricmp");
    // Eight bytes cover more than the five of a jump, so a redirect written here by mistake would
    // show.
    const std::vector<uint8_t> underscoredBefore = BytesAt(underscored, 8);
    PatchCrtExports();
    EXPECT_EQ(BytesAt(underscored, 8), underscoredBefore);
    const std::pair<const char*, const void*> expected[] = {
        {"memset", CodeAddress(CrtMemset)}, {"memmove", CodeAddress(CrtMove)},
        {"memcpy", CodeAddress(CrtMove)},   {"strcmp", CodeAddress(CrtStrcmp)},
        {"strlen", CodeAddress(CrtStrlen)},
    };
    for (const auto& [name, replacement] : expected)
        EXPECT_EQ(BytesAt(ExportOf(msvcrt, name), 5), JumpTo(ExportOf(msvcrt, name), replacement))
            << name;
    char buffer[] = "abcdefgh";
    auto memcpyExport = AsFunction<void*(void*, const void*, size_t)>(ExportOf(msvcrt, "memcpy"));
    // The five bytes "abcde" land at index 2 and overlap their source, leaving "ab" in front and
    // "h" behind.
    memcpyExport(buffer + 2, buffer, 5);
    EXPECT_STREQ(buffer, "ababcdeh");
    std::string grown;
    for (int round = 0; round < 200; ++round)
        grown += std::to_string(round);
    // 10 numbers of one digit, 90 of two and 100 of three make 10 + 180 + 300 = 490 characters.
    EXPECT_EQ(grown.size(), 490u) << "the process goes on with the replacements";
}

// x86 bytes of cdecl routines (Lhs, Rhs, Count) that call memcmp through a
// site of one form. All four kept registers are saved first, so that any of
// them can carry Lhs.
namespace code {
// Pushes ebx, esi, edi and ebp. With the return address that puts 20 bytes below the arguments:
// Lhs is at esp+20, Rhs at esp+24 and Count at esp+28.
const std::vector<uint8_t> SaveAll = {0x53, 0x56, 0x57, 0x55};
// Pops in the reverse order of SaveAll and returns; the stack must be level with the end of
// SaveAll again by then.
const std::vector<uint8_t> RestoreAll = {0x5D, 0x5F, 0x5E, 0x5B, 0xC3};
// The same bytes serve for all three arguments: the first push reads Count at esp+28 and lowers
// esp by 4, so the next one finds Rhs at that distance and the third finds Lhs.
const std::vector<uint8_t> PushArgument = {0xFF, 0x74, 0x24, 0x1C}; // push [esp+28]
// add esp,12: the caller removes the three arguments, as cdecl requires.
const std::vector<uint8_t> Release = {0x83, 0xC4, 0x0C};
} // namespace code

// Register and Memory call memcmp by a relative E8 call, which can be turned to another target.
// Pointer and StrayE8 call through ecx and must stay as they are.
enum class Form { Register, Memory, Pointer, StrayE8 };

struct SiteCase {
    const char* Name;
    Form SiteForm;
    int Register; // 0 eax ... 7 edi, for Form::Register
};

// One executable page laid out like a small back end: filler, the six routines end to end, a gap,
// then the callers a test adds. Callers must be added before the region is patched if their old
// bytes are to be recorded.
class FakeBackEnd {
public:
    FakeBackEnd() {
        Put(std::vector<uint8_t>(40, 0x90));
        Routines[R::Memcpy] = PutRoutine(R::Memcpy);
        Routines[R::Memmove] = PutRoutine(R::Memmove);
        Routines[R::Memset] = PutRoutine(R::Memset);
        Routines[R::Strcat] = PutRoutine(R::Strcat);
        Routines[R::Memcmp] = PutRoutine(R::Memcmp);
        Routines[R::Strlen] = PutRoutine(R::Strlen);
        Put(std::vector<uint8_t>(16, 0xCC));
    }

    // A routine that compares through a site of the given form; Site is the
    // byte in front of its call.
    uint8_t* AddCaller(const SiteCase& Case, uint8_t*& Site) {
        uint8_t* start = End();
        Put(code::SaveAll);
        // Callers are built against the routine's own address. Patching replaces the code there,
        // so their calls arrive at the dispatcher without being touched beforehand.
        const uint32_t memcmp = uint32_t(uintptr_t(Routines[R::Memcmp]));
        switch (Case.SiteForm) {
        case Form::Register:
            // The register number goes into bits 3 to 5 of the second byte: ebx, 3, gives 0x5C.
            // Lhs is read before anything is pushed, hence esp+20.
            Put({0x8B, uint8_t(0x44 | Case.Register << 3), 0x24, 0x14}); // mov reg,[esp+20]
            Put(code::PushArgument);                                     // Count
            Put(code::PushArgument);                                     // Rhs
            // Here the site is the one-byte push of Lhs, since the rewrite replaces that push too.
            Site = End();
            Put({uint8_t(0x50 + Case.Register)});
            PutCall(memcmp);
            break;
        case Form::Memory:
            Put(code::PushArgument);
            Put(code::PushArgument);
            Put(code::PushArgument); // Lhs, from memory
            // The site is the last byte of the push, 0x1C, which stays as it is when the call
            // behind it is redirected.
            Site = End() - 1;
            PutCall(memcmp);
            break;
        case Form::Pointer:
            Put({0xB9, uint8_t(memcmp), uint8_t(memcmp >> 8), uint8_t(memcmp >> 16),
                 uint8_t(memcmp >> 24)}); // mov ecx, memcmp
            Put(code::PushArgument);
            Put(code::PushArgument);
            Put(code::PushArgument);
            Site = End() - 1;
            Put({0xFF, 0xD1}); // call ecx
            break;
        // Seen from the return address, E8 41 49 FF D1 looks like a five-byte relative call. A
        // check for E8 alone would be fooled and overwrite real instructions; the target the bytes
        // name has to be checked as well.
        case Form::StrayE8:
            // mov eax, E8000000 puts an E8 five bytes before the end of the
            // call ecx that follows (inc ecx; dec ecx; call ecx).
            Put({0xB9, uint8_t(memcmp), uint8_t(memcmp >> 8), uint8_t(memcmp >> 16),
                 uint8_t(memcmp >> 24)});
            Put(code::PushArgument);
            Put(code::PushArgument);
            Put(code::PushArgument);
            Put({0xB8, 0x00, 0x00, 0x00, 0xE8});
            // The site is the stray E8 itself, so the recorded bytes include the false call.
            Site = End() - 1;
            // The inc and dec cancel out, so ecx still holds the address of memcmp at the call.
            Put({0x41, 0x49, 0xFF, 0xD1});
            break;
        }
        Put(code::Release);
        Put(code::RestoreAll);
        return start;
    }

    uint8_t* Base() const { return Pages.Base(); }
    size_t Size() const { return Pages.Size(); }
    // Patching happens in place, so these addresses stay valid afterwards.
    std::map<R, uint8_t*> Routines;

private:
    uint8_t* End() const { return Pages.Base() + FUsed; }
    // Appends at the end of what is used. There is no bounds check: everything put here together
    // must fit in the page.
    void Put(const std::vector<uint8_t>& Bytes) {
        std::memcpy(End(), Bytes.data(), Bytes.size());
        FUsed += Bytes.size();
    }
    // Writes the pattern's own bytes, so the scan has something to recognise, and returns where
    // they begin.
    uint8_t* PutRoutine(R Routine) {
        uint8_t* at = End();
        const TRoutinePattern& pattern = RoutinePattern(Routine);
        std::vector<uint8_t> bytes(pattern.Bytes, pattern.Bytes + pattern.Size);
        if (Routine == R::Memset) {
            // Only the beginning is compared; end it with a plain return.
            bytes.resize(pattern.Length, 0x90);
            bytes.back() = 0xC3;
        }
        Put(bytes);
        return at;
    }
    void PutCall(uint32_t Target) {
        // The distance counts from the end of the five-byte call and is taken before Put moves
        // End(). memcmp lies below its callers, so the subtraction wraps to a negative distance:
        // 0x100 bytes back is 0xFFFFFF00.
        const uint32_t distance = Target - uint32_t(uintptr_t(End()) + 5);
        Put({0xE8, uint8_t(distance), uint8_t(distance >> 8), uint8_t(distance >> 16),
             uint8_t(distance >> 24)});
    }

    TestPages Pages{0x1000};
    size_t FUsed = 0;
};

using TMemcmp = int(const void*, const void*, size_t);

class PatchedBackEnd : public testing::Test {
protected:
    // Runs after Fake has been built with its six routines. A derived fixture that adds callers
    // must do so before it calls this.
    void SetUp() override { PatchBackEndRegion(Fake.Base(), Fake.Size()); }

    FakeBackEnd Fake;
};

// The routines lie end to end, so a block longer than the routine it covers would run into the
// next one. Strcat and memcmp get just a five-byte jump to code that stays where it was built.
TEST_F(PatchedBackEnd, BlocksOverFourRoutinesAndJumpsAtTwo) {
    const std::pair<R, const void*> blocks[] = {{R::Memcpy, CodeAddress(CrtMove)},
                                                {R::Memmove, CodeAddress(CrtMove)},
                                                {R::Memset, CodeAddress(CrtMemset)},
                                                {R::Strlen, CodeAddress(CrtStrlen)}};
    for (const auto& [routine, block] : blocks)
        EXPECT_EQ(BytesAt(Fake.Routines[routine], ReplacementBlockSize),
                  BytesAt(block, ReplacementBlockSize))
            << RoutinePattern(routine).Name;
    EXPECT_EQ(BytesAt(Fake.Routines[R::Strcat], 5),
              JumpTo(Fake.Routines[R::Strcat], CodeAddress(CrtStrcat)));
    EXPECT_EQ(BytesAt(Fake.Routines[R::Memcmp], 5),
              JumpTo(Fake.Routines[R::Memcmp], CodeAddress(MemcmpDispatcher)));
    for (R routine : {R::Memcpy, R::Memmove, R::Memset, R::Strcat, R::Memcmp, R::Strlen})
        EXPECT_EQ(FoundBackEndRoutines()[size_t(routine)], Fake.Routines[routine]);
}

// Calls go to the old addresses and must reach the new behaviour: overlapping memcpy works, and a
// memset count of 0x80000000 is negative and writes nothing. The final length is 10 + 3 = 13.
TEST_F(PatchedBackEnd, ItsRoutinesComputeWhatTheyMust) {
    char buffer[32] = "0123456789";
    auto memcpyRoutine = AsFunction<void*(void*, const void*, size_t)>(Fake.Routines[R::Memcpy]);
    EXPECT_EQ(memcpyRoutine(buffer + 2, buffer, 6), buffer + 2);
    EXPECT_STREQ(buffer, "0101234589");
    auto memsetRoutine = AsFunction<void*(void*, int, size_t)>(Fake.Routines[R::Memset]);
    EXPECT_EQ(memsetRoutine(buffer, '-', 3), buffer);
    EXPECT_STREQ(buffer, "---1234589");
    EXPECT_EQ(memsetRoutine(buffer, '+', size_t(0x80000000u)), buffer);
    EXPECT_STREQ(buffer, "---1234589");
    auto strcatRoutine = AsFunction<char*(char*, const char*)>(Fake.Routines[R::Strcat]);
    EXPECT_EQ(strcatRoutine(buffer, ""), buffer);
    EXPECT_STREQ(buffer, "---1234589");
    EXPECT_EQ(strcatRoutine(buffer, "abc"), buffer);
    EXPECT_STREQ(buffer, "---1234589abc");
    auto strlenRoutine = AsFunction<size_t(const char*)>(Fake.Routines[R::Strlen]);
    EXPECT_EQ(strlenRoutine(buffer), 13u);
}

// Lhs and Rhs first differ at byte 5: 0x01 against 0xFF.
const uint8_t Lhs[] = {1, 2, 3, 4, 5, 0x01, 9, 9, 9, 9};
// Behind the deciding byte the order is reversed: 9 against 0. Code that compared whole
// little-endian words without regard to byte order would see 0x09090105 against 0x0000FF05 and
// return the wrong sign.
const uint8_t Rhs[] = {1, 2, 3, 4, 5, 0xFF, 0, 0, 0, 0};

class CallSites : public PatchedBackEnd, public testing::WithParamInterface<SiteCase> {
protected:
    // The order matters: the caller must exist before its bytes are saved, and they must be saved
    // before patching. Nine bytes cover the longest form: push (1), call (5) and add esp,12 (3).
    void SetUp() override {
        Caller = AsFunction<TMemcmp>(Fake.AddCaller(GetParam(), Site));
        Before = BytesAt(Site, 9);
        PatchedBackEnd::SetUp();
    }
    // The result and whether the call passed the dispatcher.
    std::pair<int, bool> Call(const void* A, const void* B, size_t Count) {
        // The counter is shared by the whole process, so the test looks for a change and not for a
        // fixed value.
        const uint32_t passes = MemcmpDispatcherPasses;
        const int result = Caller(A, B, Count);
        return {result, MemcmpDispatcherPasses != passes};
    }

    TMemcmp* Caller = nullptr;
    uint8_t* Site = nullptr;
    std::vector<uint8_t> Before;
};

std::vector<uint8_t> WithCallTo(std::vector<uint8_t> Bytes, size_t CallAt, const uint8_t* Site,
                                const void* Target) {
    // The distance is counted from the call's place in the caller, Site + CallAt + 5, not from the
    // vector holding the copy. Bytes must reach at least to CallAt + 5.
    const uint32_t distance = uint32_t(uintptr_t(Target)) - uint32_t(uintptr_t(Site) + CallAt + 5);
    Bytes[CallAt] = 0xE8;
    for (int index = 0; index < 4; ++index)
        Bytes[CallAt + 1 + index] = uint8_t(distance >> (8 * index));
    return Bytes;
}

TEST_P(CallSites, GiveTheResultAtEveryCallAndChangeAtTheFirst) {
    const SiteCase& site = GetParam();
    // For these two forms the first call has to rewrite the site, so later calls bypass the
    // dispatcher. The other two keep passing through it.
    const bool direct = site.SiteForm == Form::Register || site.SiteForm == Form::Memory;
    // The first call, then later ones; count 0 and the -254 example.
    EXPECT_THAT(Call(Lhs, Rhs, sizeof Lhs), testing::Pair(-254, true));
    EXPECT_THAT(Call(Lhs, Rhs, 0), testing::Pair(0, !direct));
    EXPECT_THAT(Call(Rhs, Lhs, sizeof Lhs), testing::Pair(254, !direct));
    EXPECT_THAT(Call(Lhs, Lhs, sizeof Lhs), testing::Pair(0, !direct));

    std::vector<uint8_t> expected = Before;
    if (site.SiteForm == Form::Register) {
        // Second bytes of mov ecx,reg, indexed by register number: 0x89 0xC1 is mov ecx,eax. For
        // ecx itself the value is already in place, so two nops fill the space. Entry 4, esp, is
        // not used by the cases.
        const uint8_t moves[] = {0xC1, 0x90, 0xD1, 0xD9, 0xE1, 0xE9, 0xF1, 0xF9};
        expected[0] = site.Register == 1 ? 0x90 : 0x89;
        expected[1] = moves[site.Register];
        expected = WithCallTo(expected, 2, Site, CodeAddress(FastMemcmpReg));
        // The new call fills offsets 2 to 6, and the nops complete what was add esp,12. Lhs is no
        // longer pushed and the caller no longer cleans up, so FastMemcmpReg must take the 8 bytes
        // of Rhs and Count off the stack itself.
        expected[7] = expected[8] = 0x90;
    } else if (site.SiteForm == Form::Memory) {
        // Just the target changes. The three pushes and the cleanup remain, so PlainMemcmp is
        // called as ordinary cdecl.
        expected = WithCallTo(expected, 1, Site, CodeAddress(PlainMemcmp));
    }
    EXPECT_EQ(BytesAt(Site, 9), expected);
}

// There is no case for esp, because loading Lhs into it would lose the stack. Register is not read
// for the last three.
const SiteCase Sites[] = {
    {"PushEax", Form::Register, 0},     {"PushEcx", Form::Register, 1},
    {"PushEdx", Form::Register, 2},     {"PushEbx", Form::Register, 3},
    {"PushEbp", Form::Register, 5},     {"PushEsi", Form::Register, 6},
    {"PushEdi", Form::Register, 7},     {"PushFromMemory", Form::Memory, 0},
    {"IndirectCall", Form::Pointer, 0}, {"StrayE8BeforeIndirectCall", Form::StrayE8, 0},
};

INSTANTIATE_TEST_SUITE_P(Forms, CallSites, testing::ValuesIn(Sites),
                         [](const testing::TestParamInfo<SiteCase>& Info) {
                             return std::string(Info.param.Name);
                         });

// Five of the six routines are present, yet nothing may change: without memcpy the region is left
// whole, not partly patched.
TEST(BackEndWithoutMemcpy, IsLeftAsItIs) {
    TestPages pages(0x1000);
    std::vector<uint8_t> bytes(0x1000, 0x90);
    size_t at = 16;
    for (R routine : {R::Memmove, R::Memset, R::Strcat, R::Memcmp, R::Strlen}) {
        const TRoutinePattern& pattern = RoutinePattern(routine);
        std::memcpy(&bytes[at], pattern.Bytes, pattern.Size);
        // Advances by the full length although only Size bytes were copied; where the pattern is
        // shorter, as for memset, nops fill the rest.
        at += pattern.Length;
    }
    std::memcpy(pages.Base(), bytes.data(), bytes.size());
    PatchBackEndRegion(pages.Base(), pages.Size());
    EXPECT_EQ(BytesAt(pages.Base(), pages.Size()), bytes);
}

TEST(StandInBackEnds, AllSixAreFoundBehindCompileAndReplaced) {
    // A null module must be tolerated, since this call comes before any back end is loaded.
    PatchBackEndRuntime(nullptr, "COMPILE");
    for (char backend : {'x', 'p'}) {
        const std::string path = ferrule::test::DistDir(backend) + "\\comp32" + backend + ".dll";
        HMODULE module = LoadLibraryA(path.c_str());
        ASSERT_NE(module, nullptr) << path;
        // Must change nothing when the export is missing. The scan below confirms it: it still
        // finds the six original routines in a snapshot taken after this call.
        PatchBackEndRuntime(module, "NO_SUCH_EXPORT");
        void* compile = ExportOf(module, "COMPILE");
        // The region begins at the page that holds COMPILE, so routines on earlier pages would not
        // be found.
        MEMORY_BASIC_INFORMATION region{};
        ASSERT_TRUE(VirtualQuery(compile, &region, sizeof region));
        uint8_t* base = static_cast<uint8_t*>(region.BaseAddress);
        const std::vector<uint8_t> before = BytesAt(base, region.RegionSize);
        // Scans the snapshot and yields offsets, which serve both for the module, as base +
        // offset, and for the expected bytes.
        const TFoundRoutines found = ScanRuntimeRoutines(before.data(), before.size());
        for (size_t index = 0; index < found.size(); ++index)
            ASSERT_TRUE(found[index]) << backend << " " << RoutinePattern(R(index)).Name;

        PatchBackEndRuntime(module, "COMPILE");
        // Starts from the old bytes and applies just the six replacements, so comparing the whole
        // region also proves that nothing between them was touched.
        std::vector<uint8_t> expected = before;
        auto put = [&](R Routine, const std::vector<uint8_t>& Bytes) {
            std::copy(Bytes.begin(), Bytes.end(), expected.begin() + *found[size_t(Routine)]);
        };
        for (R routine : {R::Memcpy, R::Memmove})
            put(routine, BytesAt(CodeAddress(CrtMove), ReplacementBlockSize));
        put(R::Memset, BytesAt(CodeAddress(CrtMemset), ReplacementBlockSize));
        put(R::Strlen, BytesAt(CodeAddress(CrtStrlen), ReplacementBlockSize));
        // The jump is encoded for its address in the module, then written into the expected copy
        // at the same offset.
        put(R::Strcat, JumpTo(base + *found[size_t(R::Strcat)], CodeAddress(CrtStrcat)));
        put(R::Memcmp, JumpTo(base + *found[size_t(R::Memcmp)], CodeAddress(MemcmpDispatcher)));
        EXPECT_EQ(BytesAt(base, region.RegionSize), expected) << backend;
        FreeLibrary(module);
    }
}

} // namespace
