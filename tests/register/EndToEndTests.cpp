// The built tool, run from a copy beside placeholder modules, against the keys
// of the test prefix's HKEY_CURRENT_USER that the IDE reads.
#include "ExpectedVersions.h"
#include "TestRegistry.h"
#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace ferrulereg::test;
using ferrule::test::DistDir;
using ferrule::test::ScratchDir;
using testing::IsEmpty;

const char* const VendorKey = "Software\\Borland";
// Marks a vendor key that these tests created, so that what an interrupted run
// left behind can be told from keys of an installed IDE.
const char* const LeftoverMarker = "ferrule register test";

const DWORD NotEnded = 0xFFFFFFFF;

// Runs a program with NUL as its standard handles and returns its exit code.
// Not through pipes: the first message box of a Wine session starts the desktop
// process, which takes over the program's standard handles and lives on, so a
// pipe would never reach its end.
DWORD RunWithoutPipes(std::string CommandLine, const std::string& WorkDir) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE nul =
        CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
    PROCESS_INFORMATION process{};
    DWORD exitCode = NotEnded;
    if (CreateProcessA(nullptr, CommandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       WorkDir.c_str(), &startup, &process)) {
        // A box that waits for a user never ends the wait; give up rather than hang.
        if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
            GetExitCodeProcess(process.hProcess, &exitCode);
        else
            TerminateProcess(process.hProcess, NotEnded);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    CloseHandle(nul);
    return exitCode;
}

class FerruleregProgramTest : public testing::Test {
protected:
    void SetUp() override {
        if (Registry.Value(VendorKey, LeftoverMarker))
            Registry.DeleteTree(VendorKey);
        for (const auto& version : AllVersions)
            if (Registry.KeyExists(version.VersionKey))
                GTEST_SKIP() << version.VersionKey << " exists already; not touching it";

        for (const char* file :
             {"ferrulereg.exe", "libgcc_s_dw2-1.dll", "libstdc++-6.dll", "libwinpthread-1.dll"})
            ASSERT_TRUE(
                CopyFileA((DistDir('x') + "\\" + file).c_str(), (Tool / file).c_str(), FALSE))
                << file;

        bool vendorKeyIsNew = !Registry.KeyExists(VendorKey);
        for (const auto& version : AllVersions)
            Registry.CreateKey(version.VersionKey);
        if (vendorKeyIsNew)
            Registry.SetString(VendorKey, LeftoverMarker, "");
        // The help box must find no display, or it would wait for a click.
        char display[MAX_PATH];
        DWORD length = GetEnvironmentVariableA("DISPLAY", display, sizeof display);
        if (length > 0 && length < sizeof display)
            FSavedDisplay = display;
        SetEnvironmentVariableA("DISPLAY", nullptr);
    }

    void TearDown() override {
        if (!FSavedDisplay.empty())
            SetEnvironmentVariableA("DISPLAY", FSavedDisplay.c_str());
    }

    DWORD Run(const std::string& Arguments) {
        return RunWithoutPipes("\"" + Tool / "ferrulereg.exe" + "\"" + Arguments, Tool.Path());
    }

    ScratchDir Tool;
    TTestRegistry Registry{""};
    std::string FSavedDisplay;
};

TEST_F(FerruleregProgramTest, RegistersAndUnregistersTheModulesBesideIt) {
    for (const auto& version : {CppBuilder5, Bds4, Bds5})
        Tool.Write(version.Module, "placeholder");

    EXPECT_EQ(Run(" /register"), 0u);
    for (const auto& version : {CppBuilder5, Bds4, Bds5}) {
        EXPECT_EQ(Registry.Value(version.ExpertsKey(), version.ValueName),
                  StringValue(Tool / version.Module))
            << version.VersionKey;
    }
    EXPECT_FALSE(Registry.KeyExists(CppBuilder6.ExpertsKey()));

    EXPECT_EQ(Run(" /unregister"), 0u);
    for (const auto& version : {CppBuilder5, Bds4, Bds5})
        EXPECT_THAT(Registry.ValueNames(version.ExpertsKey()), IsEmpty()) << version.VersionKey;
}

TEST_F(FerruleregProgramTest, WithoutArgumentShowsTheHelpAndExitsWithOne) {
    for (const auto& version : AllVersions)
        Tool.Write(version.Module, "placeholder");
    EXPECT_EQ(Run(""), 1u);
    for (const auto& version : AllVersions)
        EXPECT_FALSE(Registry.KeyExists(version.ExpertsKey())) << version.VersionKey;
}

} // namespace
