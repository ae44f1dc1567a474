// Import hooks on live memory: hand-made images on the heap and a real loaded
// module whose calls to kernel32 are redirected and given back.
#include <windows.h>

#include <gtest/gtest.h>

#include "TestImage.h"
#include "patch/Hooking.h"

namespace {

// Turns a 32-bit slot value into a pointer. The made-up values in these tests only mark slots; no
// function needs to exist there.
const void* AddressOf(uint32_t Value) {
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(Value));
}

TEST(RedirectImportSlots, RewritesEveryMatchingSlotOfTheModuleAndNothingElse) {
    constexpr uint32_t From = 0x7B801234, To = 0x00401000, Other = 0x7B805678;
    // The decoys are a different address in the same module and the same address under user32.dll;
    // neither may change. The module name is in upper case here and in lower case in the call, so
    // the match must ignore case.
    TTestImage image({{"KERNEL32.DLL", {From, Other, From}}, {"user32.dll", {From}}});
    std::vector<uint8_t> before = image.Bytes;
    ASSERT_TRUE(TJclPeMapImgHooks::RedirectImportSlots(image.Data(), "kernel32.dll",
                                                       AddressOf(From), AddressOf(To)));
    std::vector<uint8_t> expected = before;
    // Slot gives an offset into the image's bytes, so the expected image is the old one with just
    // these two 4-byte values replaced.
    for (uint32_t slot : {image.Slot(0, 0), image.Slot(0, 2)})
        std::memcpy(&expected[slot], &To, 4);
    EXPECT_EQ(image.Bytes, expected);
    EXPECT_FALSE(TJclPeMapImgHooks::RedirectImportSlots(image.Data(), "kernel32.dll",
                                                        AddressOf(From), AddressOf(To)))
        << "no slot holds the old address any more";
}

TEST(RedirectImportSlots, LeavesImagesWithoutMatchAlone) {
    constexpr uint32_t From = 0x7B801234, To = 0x00401000;
    // Each Apply spoils one thing in an otherwise matching image: the signature, the import
    // directory, the stated image size, or the place a descriptor's module name is read from. The
    // lambdas capture nothing, which is what lets them be stored as plain function pointers.
    struct Row {
        const char* What;
        void (*Apply)(TTestImage&);
    } rows[] = {
        {"no MZ", [](TTestImage& I) { I.Put16(0, 0x0000); }},
        {"no import directory", [](TTestImage& I) { I.Put32(TTestImage::NtHeaders + 128, 0); }},
        {"size of image past the buffer",
         [](TTestImage& I) { I.Put32(TTestImage::NtHeaders + 80, 0x7FFF0000); }},
        {"another module", [](TTestImage& I) { I.Put32(TTestImage::Descriptors + 12, 0x3C); }},
    };
    for (const Row& row : rows) {
        // A new image for each row, so that the changes do not add up.
        TTestImage image({{"kernel32.dll", {From}}});
        row.Apply(image);
        // Taken after Apply, so that only changes made by the call itself count.
        std::vector<uint8_t> before = image.Bytes;
        EXPECT_FALSE(TJclPeMapImgHooks::RedirectImportSlots(image.Data(), "kernel32.dll",
                                                            AddressOf(From), AddressOf(To)))
            << row.What;
        EXPECT_EQ(image.Bytes, before) << row.What;
    }
    EXPECT_FALSE(TJclPeMapImgHooks::RedirectImportSlots(nullptr, "kernel32.dll", AddressOf(From),
                                                        AddressOf(To)));
}

TEST(HookingUnit, FindsTheHeadersOfLoadedModulesOnly) {
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    const auto* headers = static_cast<const uint8_t*>(FindNtHeaders(kernel32));
    ASSERT_NE(headers, nullptr);
    // Both strings are built with a length of 4, so the two zero bytes after "PE" are compared
    // too.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(headers), 4), std::string("PE\0\0", 4));
    EXPECT_EQ(FindNtHeaders(nullptr), nullptr);
    // The address of a local variable is readable but is no module's base, so it must give null
    // just as a null handle does.
    int local = 0;
    EXPECT_EQ(FindNtHeaders(&local), nullptr);
    // Wine is of the NT family, so slots are compared by address alone.
    EXPECT_TRUE(RunsOnNtFamily());
    EXPECT_FALSE(IsLegacyDebugStub(FunctionAddress(&CloseHandle)));
}

// ---- The owning list --------------------------------------------------------

struct TCounted : TObject {
    // Keeps a reference to the log and writes to it in the destructor, so the log has to outlive
    // the object.
    TCounted(std::vector<int>& Log, int Id) : FLog(Log), FId(Id) {}
    ~TCounted() override { FLog.push_back(FId); }
    std::vector<int>& FLog;
    int FId;
};

TEST(ObjectList, AddsAtTheTailAndReleasesFromTheHead) {
    // Declared before the list and therefore destroyed after it: item 9 is still in the list at
    // the end of the test and logs its release then.
    std::vector<int> released;
    TObjectList list;
    std::vector<TObject*> items;
    for (int id = 0; id < 3; ++id) {
        auto item = std::make_unique<TCounted>(released, id);
        // The plain pointer has to be noted before the move, which leaves item empty. It serves
        // for comparison only, and only until Clear releases the objects.
        items.push_back(item.get());
        // Add returns the index of the new item, which equals the id because the list started
        // empty.
        EXPECT_EQ(list.Add(std::move(item)), id);
    }
    EXPECT_EQ(list.Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list.GetItem(i), items[i]);
    // An index outside the list, on either side, gives null.
    EXPECT_EQ(list.GetItem(-1), nullptr);
    EXPECT_EQ(list.GetItem(3), nullptr);
    list.Clear();
    EXPECT_EQ(released, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.GetItem(0), nullptr);
    EXPECT_EQ(list.Add(std::make_unique<TCounted>(released, 9)), 0) << "usable after Clear";
}

TEST(ObjectList, ReleasesItsItemsWhenItGoes) {
    std::vector<int> released;
    {
        // The inner block ends the list's life while released still exists, so the log can be read
        // afterwards.
        TObjectList list;
        list.Add(std::make_unique<TCounted>(released, 1));
        list.Add(std::make_unique<TCounted>(released, 2));
    }
    EXPECT_EQ(released, (std::vector<int>{1, 2}));
}

// ---- A real loaded module --------------------------------------------------------

int ReplacementCloses = 0;
// The counters are globals because a replacement must have exactly the signature of the function
// it stands in for and so cannot be handed a place to count.
int ReplacementOpens = 0;

// The calling convention has to be that of the real function: with WINAPI on 32-bit x86 the callee
// removes the arguments, and a mismatch would upset the caller's stack.
BOOL WINAPI CountingCloseHandle(HANDLE Handle) {
    ++ReplacementCloses;
    // Goes through the test program's own import, which the hooks on the loaded module do not
    // touch, so the call reaches kernel32 and not this function again.
    return CloseHandle(Handle);
}

HANDLE WINAPI CountingCreateFile(LPCSTR Name, DWORD Access, DWORD Share,
                                 LPSECURITY_ATTRIBUTES Security, DWORD Disposition, DWORD Flags,
                                 HANDLE Template) {
    ++ReplacementOpens;
    return CreateFileA(Name, Access, Share, Security, Disposition, Flags, Template);
}

// Loads a module with its own imports of CloseHandle and CreateFileA and calls them through two of
// its exports. Whether a call ends up in kernel32 or in a counting replacement depends on the
// module's import slots, which the tests change through Hooks.
class LoadedModuleHooks : public ::testing::Test {
protected:
    void SetUp() override {
        Module = LoadLibraryA("ImportingModule.dll");
        ASSERT_NE(Module, nullptr) << GetLastError();
        Kernel32 = GetModuleHandleA("kernel32.dll");
        Close = FunctionCast<decltype(Close)>(
            FunctionAddress(GetProcAddress(Module, "ModuleCloseHandle")));
        Open = FunctionCast<decltype(Open)>(
            FunctionAddress(GetProcAddress(Module, "ModuleCreateFile")));
        ASSERT_TRUE(Close && Open);
        // The counters outlive a single test, so each test starts them from zero.
        ReplacementCloses = ReplacementOpens = 0;
    }
    void TearDown() override {
        // Must come before FreeLibrary: undoing a hook writes into the module's import slots,
        // which may be gone once it is unloaded. The destructor of Hooks would run too late for
        // that.
        Hooks.Clear();
        FreeLibrary(Module);
    }

    bool Install(const std::string& Function, const void* Replacement,
                 const std::string& ImportModule = "kernel32.dll") {
        return Hooks.InstallImportHook(Module, Kernel32, ImportModule, Function, Replacement);
    }
    // Calls the module's CloseHandle import; how many reached the replacement.
    int ClosesThroughModule() {
        // Works with the difference, so a test can call this repeatedly without resetting the
        // counter.
        int before = ReplacementCloses;
        HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        // The replacement passes the handle on, so the event is closed and the call succeeds on
        // either route.
        EXPECT_TRUE(Close(event));
        return ReplacementCloses - before;
    }
    int OpensThroughModule() {
        int before = ReplacementOpens;
        HANDLE file = Open("C:\\windows\\win.ini");
        // A file that cannot be opened does no harm to the result, since the replacement counts
        // before it calls on. The handle is closed by the test program itself and so does not show
        // up in ReplacementCloses.
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        return ReplacementOpens - before;
    }
    // The module's slots that hold Address.
    size_t SlotsHolding(const void* Address) {
        const auto* base = static_cast<const uint8_t*>(static_cast<const void*>(Module));
        const auto* headers = static_cast<const uint8_t*>(FindNtHeaders(Module));
        uint32_t size;
        // Offset 80 from the PE signature holds the size of the image in memory for a 32-bit
        // module; it bounds the search below.
        std::memcpy(&size, headers + 80, 4);
        size_t count = 0;
        // Goes over the whole image in steps of four bytes and not just over the import table, so
        // a count can include the address where it is kept in other data.
        for (uint32_t offset = 0; offset + 4 <= size; offset += 4) {
            MEMORY_BASIC_INFORMATION info;
            VirtualQuery(base + offset, &info, sizeof info);
            // The order of the conditions matters: reading an uncommitted, inaccessible or guarded
            // page would raise an exception, so the comparison comes last.
            if (info.State == MEM_COMMIT && !(info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) &&
                std::memcmp(base + offset, &Address, 4) == 0)
                ++count;
        }
        return count;
    }

    HMODULE Module = nullptr;
    HMODULE Kernel32 = nullptr;
    BOOL(WINAPI* Close)(HANDLE) = nullptr;
    HANDLE (*Open)(const char*) = nullptr;
    TJclPeMapImgHooks Hooks;
};

TEST_F(LoadedModuleHooks, RedirectsTheModulesCallsUntilCleared) {
    // Filled by the install with the address that was replaced, which is the export as kernel32
    // reports it.
    const void* target = nullptr;
    ASSERT_TRUE(Hooks.InstallImportHook(Module, Kernel32, "kernel32.dll", "CloseHandle",
                                        FunctionAddress(&CountingCloseHandle), target));
    EXPECT_EQ(target, FunctionAddress(GetProcAddress(Kernel32, "CloseHandle")));
    EXPECT_EQ(ClosesThroughModule(), 1);
    ASSERT_EQ(Hooks.Count(), 1);
    TJclPeMapImgHookItem* item = Hooks.Item(0);
    EXPECT_EQ(item->Image(), static_cast<void*>(Module));
    EXPECT_EQ(item->Target(), target);
    EXPECT_EQ(item->Replacement(), FunctionAddress(&CountingCloseHandle));
    EXPECT_EQ(Hooks.FindHook(Module, target), item);
    // A hook belongs to the module whose slots were changed. The same target looked up under the
    // exporting module finds nothing.
    EXPECT_EQ(Hooks.FindHook(Kernel32, target), nullptr);

    ASSERT_TRUE(Install("CreateFileA", FunctionAddress(&CountingCreateFile)));
    EXPECT_EQ(OpensThroughModule(), 1);
    Hooks.Clear();
    EXPECT_EQ(Hooks.Count(), 0);
    EXPECT_EQ(ClosesThroughModule(), 0);
    EXPECT_EQ(OpensThroughModule(), 0);
    // Searching the image proves more than the calls do: no slot may keep a replacement's address,
    // even one that the two exports do not use.
    EXPECT_EQ(SlotsHolding(FunctionAddress(&CountingCloseHandle)), 0u);
    EXPECT_EQ(SlotsHolding(FunctionAddress(&CountingCreateFile)), 0u);
    EXPECT_GE(SlotsHolding(target), 1u);

    // The same hooks go in again after Clear.
    EXPECT_TRUE(Install("CloseHandle", FunctionAddress(&CountingCloseHandle)));
    EXPECT_TRUE(Install("CreateFileA", FunctionAddress(&CountingCreateFile)));
    EXPECT_EQ(ClosesThroughModule(), 1);
    EXPECT_EQ(OpensThroughModule(), 1);
}

TEST_F(LoadedModuleHooks, TheModuleNameMatchesInAnyCase) {
    EXPECT_TRUE(Install("CloseHandle", FunctionAddress(&CountingCloseHandle), "KERNEL32.DLL"));
    EXPECT_EQ(ClosesThroughModule(), 1);
}

// One working hook is set up first, so each refusal is checked against a list and an image that
// already hold something to damage.
TEST_F(LoadedModuleHooks, RefusedInstallsChangeNothing) {
    ASSERT_TRUE(Install("CloseHandle", FunctionAddress(&CountingCloseHandle)));
    const void* target = FunctionAddress(GetProcAddress(Kernel32, "CloseHandle"));
    // The number of slots after the first install is the measure for the end of the test.
    size_t replaced = SlotsHolding(FunctionAddress(&CountingCloseHandle));
    ASSERT_GE(replaced, 1u);
    // The expected codes are the Win32 ones: 183 for something that exists already, 87 for an
    // invalid parameter, 126 for a module and 127 for a procedure that was not found. A missing
    // replacement, or the function itself as replacement, is reported as 183 as well.
    struct Row {
        const char* What;
        HMODULE Exporter;
        const char* Function;
        const void* Replacement;
        DWORD Error;
    } rows[] = {
        {"hooked already", Kernel32, "CloseHandle", FunctionAddress(&CountingCreateFile), 183},
        {"no replacement", Kernel32, "CreateFileA", nullptr, 183},
        {"the function itself", Kernel32, "CreateFileA",
         FunctionAddress(GetProcAddress(Kernel32, "CreateFileA")), 183},
        {"not imported by the module", Kernel32, "Beep", FunctionAddress(&CountingCloseHandle), 87},
        {"no exporting module", nullptr, "CreateFileA", FunctionAddress(&CountingCreateFile), 126},
        {"no such export", Kernel32, "NoSuchFunction", FunctionAddress(&CountingCreateFile), 127},
    };
    for (const Row& row : rows) {
        // Cleared for each row, so a code left by the row before cannot pass for the expected one.
        SetLastError(0);
        EXPECT_FALSE(Hooks.InstallImportHook(Module, row.Exporter, "kernel32.dll", row.Function,
                                             row.Replacement))
            << row.What;
        EXPECT_EQ(GetLastError(), row.Error) << row.What;
        EXPECT_EQ(Hooks.Count(), 1) << row.What;
    }
    EXPECT_EQ(SlotsHolding(FunctionAddress(&CountingCloseHandle)), replaced);
    EXPECT_EQ(SlotsHolding(FunctionAddress(&CountingCreateFile)), 0u);
    // With every CloseHandle slot still redirected, the original address must not be found
    // anywhere in the image.
    EXPECT_EQ(SlotsHolding(target), 0u);
    EXPECT_EQ(OpensThroughModule(), 0);
    EXPECT_EQ(ClosesThroughModule(), 1);
}

TEST_F(LoadedModuleHooks, RestoreWithNothingToPutBackKeepsTheItemActive) {
    ASSERT_TRUE(Install("CloseHandle", FunctionAddress(&CountingCloseHandle)));
    TJclPeMapImgHookItem* item = Hooks.Item(0);
    // Someone else has put the function back already.
    ASSERT_TRUE(TJclPeMapImgHooks::RedirectImportSlots(Module, "kernel32.dll", item->Replacement(),
                                                       item->Target()));
    item->Restore();
    // Restore finds no slot with the replacement and changes nothing. The item still names its
    // image, which is how the test sees that it remains active.
    EXPECT_EQ(item->Image(), static_cast<void*>(Module));
    EXPECT_EQ(ClosesThroughModule(), 0);
}

TEST_F(LoadedModuleHooks, ReleasingTheListUndoesItsHooks) {
    {
        // A list of its own, so that its destructor runs at the end of the block while the module
        // is still loaded and can be called again.
        TJclPeMapImgHooks scoped;
        ASSERT_TRUE(scoped.InstallImportHook(Module, Kernel32, "kernel32.dll", "CloseHandle",
                                             FunctionAddress(&CountingCloseHandle)));
        EXPECT_EQ(ClosesThroughModule(), 1);
    }
    EXPECT_EQ(ClosesThroughModule(), 0);
}

} // namespace
