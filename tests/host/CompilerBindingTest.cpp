#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "TestSupport.h"
#include "host/Bcc32CompilerInterface.h"

namespace {

// The three fakes are never called. Only their addresses count, and their signatures must match
// the members of CompilerLibrary they are compared with.
int32_t FERRULE_LIBRARY_CALL FakeInitialize(const TCompilerCallbacks*) {
    return 0;
}
int32_t FERRULE_LIBRARY_CALL FakeSetTotalLines(int32_t) {
    return 0;
}
uint32_t FERRULE_LIBRARY_CALL FakeCompile(const char*, const char*, int32_t, uint8_t*, void*) {
    return 1;
}

template <typename T> const void* AddressOf(T* Function) {
    return reinterpret_cast<const void*>(Function);
}

// An import stub as the linker writes it: jmp dword ptr [Slot].
std::vector<uint8_t> StubThrough(const void* const* Slot) {
    // FF 25 is followed by the slot's 32-bit absolute address, lowest byte first: a slot at
    // 0x00401234 gives FF 25 34 12 40 00. The two 90 bytes are padding. The address is cut to 32
    // bits, which fits a 32-bit program only.
    std::vector<uint8_t> code = {0xFF, 0x25, 0, 0, 0, 0, 0x90, 0x90};
    uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Slot));
    std::memcpy(code.data() + 2, &address, sizeof address);
    return code;
}

} // namespace

TEST(ImportStub, IsAnIndirectJumpThroughASlot) {
    // The stub holds the address of this variable, not its value, so the variable must outlive
    // each use of the stub.
    const void* slot = AddressOf(FakeCompile);
    std::vector<uint8_t> stub = StubThrough(&slot);
    EXPECT_TRUE(IsImportStub(stub.data()));
    EXPECT_EQ(ImportStubSlot(stub.data()), &slot);
}

TEST(ImportStub, OtherCodeIsNoStub) {
    // Each array breaks a different part of the check: E9 25 has the right second byte only, FF 15
    // the right first byte only, and the three-byte array neither. A null pointer must be refused
    // before any byte is read.
    const uint8_t jumpNear[] = {0xE9, 0x25, 0, 0, 0, 0};
    const uint8_t callIndirect[] = {0xFF, 0x15, 0, 0, 0, 0};
    const uint8_t pushEbp[] = {0x55, 0x8B, 0xEC};
    EXPECT_FALSE(IsImportStub(jumpNear));
    EXPECT_FALSE(IsImportStub(callIndirect));
    EXPECT_FALSE(IsImportStub(pushEbp));
    EXPECT_FALSE(IsImportStub(nullptr));
}

TEST(ImportStub, IsFollowedOnceOnly) {
    const void* entry = AddressOf(FakeCompile);
    std::vector<uint8_t> inner = StubThrough(&entry);
    // The outer stub jumps through this variable to the inner stub, which in turn leads to
    // FakeCompile. Resolving the outer one must stop at the inner stub's bytes, although they form
    // a stub as well.
    const void* innerAddress = inner.data();
    std::vector<uint8_t> outer = StubThrough(&innerAddress);
    EXPECT_EQ(ResolveImportReference(outer.data()), inner.data());
    EXPECT_EQ(ResolveImportReference(inner.data()), entry);
}

TEST(ImportStub, AReferenceThatIsNoStubIsKept) {
    // The second byte matches a stub's and the first does not, so the reference comes back
    // unchanged, as null does.
    const uint8_t code[] = {0x55, 0x25, 0, 0, 0, 0};
    EXPECT_EQ(ResolveImportReference(code), code);
    EXPECT_EQ(ResolveImportReference(nullptr), nullptr);
}

class CompilerBinding : public ::testing::Test {
protected:
    // The order matters. The imports are cleared because they may point to a test's local stubs,
    // and the last bind runs after the modules are freed, so that CompilerLibrary no longer names
    // a module that is gone.
    ~CompilerBinding() override {
        SetCompilerImports(nullptr);
        for (HMODULE module : FLoaded)
            FreeLibrary(module);
        BindCompilerLibrary();
    }
    void Load(const char* Name) {
        // Loaded by its full path, so a module of the same name elsewhere on the search path is
        // not taken. Binding later finds it by its bare name.
        std::string path =
            ferrule::test::WindowsPath(FERRULE_TEST_BIN_DIR) + "\\host-modules\\" + Name;
        HMODULE module = LoadLibraryA(path.c_str());
        ASSERT_NE(module, nullptr) << path;
        FLoaded.push_back(module);
    }

    std::vector<HMODULE> FLoaded;
};

TEST_F(CompilerBinding, TakesTheEntriesBehindTheProgramsStubs) {
    // The stubs point into this array, so it must stay alive and in place until
    // BindCompilerLibrary has read it.
    const void* slots[] = {AddressOf(FakeInitialize), AddressOf(FakeSetTotalLines),
                           AddressOf(FakeCompile)};
    std::vector<uint8_t> stubs[] = {StubThrough(&slots[0]), StubThrough(&slots[1]),
                                    StubThrough(&slots[2])};
    TCompilerImports imports;
    imports.CppInitialize = stubs[0].data();
    imports.SetTotalLines = stubs[1].data();
    // Linked without a stub: recorded as it is.
    imports.CppCompile = AddressOf(FakeCompile);
    SetCompilerImports(&imports);
    EXPECT_TRUE(BindCompilerLibrary());
    EXPECT_EQ(CompilerLibrary.CppInitialize, &FakeInitialize);
    EXPECT_EQ(CompilerLibrary.SetTotalLines, &FakeSetTotalLines);
    EXPECT_EQ(CompilerLibrary.CppCompile, &FakeCompile);
    // No import was set for this entry, so it stays null.
    EXPECT_EQ(CompilerLibrary.OpenProject, nullptr);
    EXPECT_EQ(CompilerLibrary.LibraryModule, GetModuleHandleA("bccide.dll"));
}

TEST_F(CompilerBinding, WithoutABackEndLoadedThereIsNone) {
    // A module left loaded by something else in the process would make the expectations below
    // meaningless, so this is checked first.
    ASSERT_EQ(GetModuleHandleA("comp32x.dll"), nullptr);
    ASSERT_EQ(GetModuleHandleA("comp32p.dll"), nullptr);
    // Set to the wrong value on purpose, to show that binding clears the flag and does not merely
    // leave it alone.
    Comp32xLoaded = true;
    BindCompilerLibrary();
    EXPECT_EQ(CompilerLibrary.BackEndModule, nullptr);
    EXPECT_FALSE(Comp32xLoaded);
}

TEST_F(CompilerBinding, FindsTheOlderBackEndAlone) {
    Load("comp32p.dll");
    BindCompilerLibrary();
    EXPECT_EQ(CompilerLibrary.BackEndModule, FLoaded[0]);
    EXPECT_FALSE(Comp32xLoaded);
}

TEST_F(CompilerBinding, PrefersTheNewerBackEndWhenBothAreLoaded) {
    // The older module is loaded first and still loses, so the choice can't come from taking the
    // first one loaded. FLoaded[1] is therefore comp32x.dll.
    Load("comp32p.dll");
    Load("comp32x.dll");
    BindCompilerLibrary();
    EXPECT_EQ(CompilerLibrary.BackEndModule, FLoaded[1]);
    EXPECT_TRUE(Comp32xLoaded);
}

TEST_F(CompilerBinding, LoadsNothingItself) {
    BindCompilerLibrary();
    EXPECT_EQ(GetModuleHandleA("bccide.dll"), nullptr);
    EXPECT_EQ(GetModuleHandleA("comp32x.dll"), nullptr);
}
