// The precompiled-header file goes through the back end's own load-time
// imports of kernel32.dll, which the driver hooks in the back end's import
// table: opened exclusively for reading, and closed through CloseHandle.
#include "FakeHost.h"
#include "LoadedBackEnd.h"
#include "OmfDump.h"
#include "StageFixture.h"

#include <windows.h>

#include <gmock/gmock.h>

using namespace stage::test;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Result is kept so that a later close can be matched to the open that gave the handle.
struct CreateCall {
    std::string Name;
    DWORD Access;
    DWORD Share;
    DWORD Disposition;
    HANDLE Result;
};

// The replacements are plain functions with no context argument, so their notes go into globals,
// which SetUp empties before each test.
std::vector<CreateCall> Creates;
std::vector<HANDLE> Closes;

// What the driver's hooks stand in for: the system's functions, with every
// call noted.
HANDLE WINAPI NotedCreateFile(LPCSTR Name, DWORD Access, DWORD Share,
                              LPSECURITY_ATTRIBUTES Security, DWORD Disposition, DWORD Flags,
                              HANDLE Template) {
    // This call goes through the test program's own import. Only the back end's slot is
    // redirected, so the function does not call itself.
    HANDLE result = CreateFileA(Name, Access, Share, Security, Disposition, Flags, Template);
    Creates.push_back({Name, Access, Share, Disposition, result});
    return result;
}

BOOL WINAPI NotedCloseHandle(HANDLE Handle) {
    Closes.push_back(Handle);
    return CloseHandle(Handle);
}

class BackEndImports : public testing::TestWithParam<char> {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test uses a back end
        // that failed to load.
        ASSERT_TRUE(BackEnd.Loaded());
        Creates.clear();
        Closes.clear();
    }

    LoadedBackEnd BackEnd{GetParam()};
};

// A slot must hold the very address GetProcAddress gives, which shows that the back end calls
// kernel32 directly through it until somebody changes the slot.
TEST_P(BackEndImports, NameTheFileFunctionsOfKernel32) {
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    for (const char* function : {"CreateFileA", "ReadFile", "WriteFile", "CloseHandle"}) {
        void** slot = BackEnd.ImportSlot("kernel32.dll", function);
        ASSERT_NE(slot, nullptr) << function;
        EXPECT_EQ(*slot, reinterpret_cast<void*>(GetProcAddress(kernel32, function))) << function;
    }
}

// The first compile writes the header file and the second reads it. Creates and Closes keep
// growing over both, so index 0 belongs to the writing and index 1 to the reading.
TEST_P(BackEndImports, CarryThePrecompiledHeaderFileBothWays) {
    ferrule::test::ScratchDir dir;
    FakeHost host;
    host.Files["all.h"] = "#define FUNC alpha_fn\n";
    host.Files["all.h.cpp"] = "#include \"all.h\"\r\n#pragma hdrstop\r\n";
    // The source starts with the same text as all.h.cpp, up to and including the hdrstop line, so
    // the stored headers fit it. FUNC is defined only in all.h.
    host.Files["a.cpp"] = host.Files["all.h.cpp"] + "int FUNC(void) { return 0; }\n";
    host.Dates = {{"all.h", 0x52CF43CA}, {"a.cpp", 0x50215000}, {"all.h.cpp", 0x50215000}};
    const std::string pch = dir / "all.pch";
    const std::string option = "-c -H=\"" + pch + "\"";

    // Both redirects are named locals, so they last through both compiles.
    SlotRedirect create(BackEnd.ImportSlot("kernel32.dll", "CreateFileA"),
                        reinterpret_cast<void*>(NotedCreateFile));
    SlotRedirect close(BackEnd.ImportSlot("kernel32.dll", "CloseHandle"),
                       reinterpret_cast<void*>(NotedCloseHandle));

    ASSERT_EQ(BackEnd.Compile(host, "all.h.cpp", option.c_str()), 1);
    // One call in all: the sources and the object go through the host and do not show up here. The
    // assertion also guards the indexing below.
    ASSERT_EQ(Creates.size(), 1u);
    EXPECT_EQ(Creates[0].Name, pch);
    EXPECT_EQ(Creates[0].Access, DWORD(GENERIC_WRITE));
    EXPECT_EQ(Creates[0].Share, 0u);
    EXPECT_EQ(Creates[0].Disposition, DWORD(CREATE_ALWAYS));
    EXPECT_THAT(Closes, ElementsAre(Creates[0].Result));

    // Emptied so that the check of Opened below sees the second compile only.
    host.Opened.clear();
    ASSERT_EQ(BackEnd.Compile(host, "a.cpp", (option + " -Hu").c_str()), 1);
    ASSERT_EQ(Creates.size(), 2u);
    // The name exactly as -H= gave it: the driver's hook compares it so.
    EXPECT_EQ(Creates[1].Name, pch);
    EXPECT_EQ(Creates[1].Access, DWORD(GENERIC_READ));
    EXPECT_EQ(Creates[1].Share, 0u) << "the exclusive open the driver's hook widens";
    EXPECT_EQ(Creates[1].Disposition, DWORD(OPEN_EXISTING));
    EXPECT_THAT(Closes, ElementsAre(Creates[0].Result, Creates[1].Result));
    // all.h is not opened again, yet the object still lists it as a dependency and FUNC still
    // becomes alpha_fn. Both must therefore come from the precompiled file.
    EXPECT_THAT(host.Opened, ElementsAre("a.cpp"));
    OmfDump object = DumpOmf(host.Written["a.obj"]);
    EXPECT_THAT(DependencyNames(object), ElementsAre("a.cpp", "all.h"));
    EXPECT_THAT(object.Publics, ElementsAre("alpha_fn"));
    EXPECT_THAT(host.EventsOf("message"), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Backends, BackEndImports, testing::Values('x', 'p'), BackendName);

} // namespace
