// The release archive installed as a user installs it: unpacked into the
// compiler's bin folder, which holds the vendor's modules (here the stage's
// stand-ins), or into a folder of its own with the bin folder on PATH; then
// used from a project folder.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"

using namespace ferrule::test;
using testing::Contains;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

const char Banner[] = "Ferrule C++ compiler driver " FERRULE_VERSION " for Win32\r\n";

// A bin folder's modules of the vendor. The stage's stand-ins of them are
// built with the toolchain's shared run time and bring its DLLs along; the
// vendor's own modules need none, and the archive brings none.
const std::vector<std::string> VendorModules = {
    "bccide.dll",         "comp32x.dll",     "bcc32.exe",          "tasm32.exe",
    "libgcc_s_dw2-1.dll", "libstdc++-6.dll", "libwinpthread-1.dll"};

const char Samples[] = " -Iinc -nobj src\\main.cpp src\\item.cpp src\\stock.cpp";

// The exit code of a process whose load-time import the system did not find.
const unsigned long DllNotFound = 0xC0000135;

std::string UnpackedArchive() {
    return WindowsPath(FERRULE_PACKAGE_DIR);
}

std::string EnvironmentValue(const char* Name) {
    std::vector<char> value(32768);
    DWORD length = GetEnvironmentVariableA(Name, value.data(), value.size());
    return length < value.size() ? std::string(value.data(), length) : std::string();
}

class Installation : public testing::Test {
protected:
    void SetUp() override {
        Root.Write("project\\obj\\.keep", "");
        CopyFolderFiles(SourcePath("samples/src"), Root / "project\\src");
        CopyFolderFiles(SourcePath("samples/inc"), Root / "project\\inc");
    }

    // A folder that holds the vendor's modules and, when WithArchive, the
    // unpacked archive.
    std::string VendorBin(const std::string& Relative, bool WithArchive) const {
        std::string bin = Root / Relative;
        EXPECT_EQ(CopyFolderFiles(DistDir('x'), bin, VendorModules).size(), VendorModules.size());
        if (WithArchive)
            CopyFolderFiles(UnpackedArchive(), bin);
        return bin;
    }

    // Runs Program of Folder in the project folder.
    ProgramResult Run(const std::string& Folder, const std::string& Program,
                      const std::string& Arguments, const EnvironmentOverrides& Env = {}) const {
        return RunProgram("\"" + Folder + "\\" + Program + "\" " + Arguments, Root / "project",
                          Env);
    }

    // The public names of an object of the project; none when it is missing or
    // damaged.
    std::vector<std::string> Publics(const std::string& Object) const {
        std::string path = "project\\" + Object;
        if (!Root.Exists(path))
            return {};
        ObjectSummary summary = SummariseObject(Root.Read(path));
        return summary.Error.empty() ? summary.Publics : std::vector<std::string>{};
    }

    ScratchDir Root;
};

} // namespace

// ---- In the compiler's bin folder --------------------------------------------

struct CompileCase {
    const char* Name;
    const char* Options;
};

class InTheBinFolder : public Installation, public testing::WithParamInterface<CompileCase> {};

TEST_P(InTheBinFolder, CompilesTheSamples) {
    auto result =
        Run(VendorBin("bin", true), "ferrulecc.exe", std::string(GetParam().Options) + Samples);
    EXPECT_EQ(result.ExitCode, 0u) << result.Out << result.Err;
    EXPECT_THAT(result.Out, StartsWith(Banner));
    EXPECT_THAT(result.Out, HasSubstr(" lines in 3 files compiled in "));
    EXPECT_THAT(Publics("obj\\main.obj"), Contains("main"));
    EXPECT_THAT(Publics("obj\\item.obj"), Contains("InitItem"));
    EXPECT_THAT(Publics("obj\\stock.obj"), Contains("Stock::Add"));
}

INSTANTIATE_TEST_SUITE_P(Table, InTheBinFolder,
                         testing::Values(CompileCase{"Objects", "-c"},
                                         // tasm32.exe beside the program writes the objects.
                                         CompileCase{"ThroughTheAssembler", "-c -B"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(Installation, HelpShowsTheVersionAboveTheCompilersHelp) {
    auto result = Run(VendorBin("bin", true), "ferrulecc.exe", "-h");
    EXPECT_EQ(result.ExitCode, 1u);
    // Behind the block of the driver's options and its empty line.
    EXPECT_THAT(result.Out, HasSubstr(std::string("\r\n\r\n") + Banner));
    EXPECT_THAT(result.Out, HasSubstr("Usage: bcc32"));
    EXPECT_LT(result.Out.find(Banner), result.Out.find("Usage: bcc32"));
}

TEST_F(Installation, RegistrationToolStartsAndWithoutPluginModulesWritesNothing) {
    auto result = Run(VendorBin("bin", true), "ferrulereg.exe", "/register");
    EXPECT_EQ(result.ExitCode, 0u);
    EXPECT_EQ(result.Out + result.Err, "");
}

// ---- In a folder of its own ---------------------------------------------------

class ElsewhereInstallation : public Installation {
protected:
    void SetUp() override {
        Installation::SetUp();
        Vendor = VendorBin("vendor", false);
        Root.Write("vendor\\bcc32.cfg", "-DVENDOR_CONFIG\r\n");
        Root.Write("project\\configured.cpp",
                   "#ifndef VENDOR_CONFIG\n#error bcc32.cfg not read\n#endif\nint Configured() "
                   "{ return 1; }\n");
        Tools = Root / "tools";
        CopyFolderFiles(UnpackedArchive(), Tools);
    }
    EnvironmentOverrides VendorOnPath() const {
        return {{"PATH", EnvironmentValue("PATH") + ";" + Vendor}};
    }

    std::string Vendor;
    std::string Tools;
};

TEST_F(ElsewhereInstallation, FindsTheCompilerLibraryAndItsConfigurationOnPath) {
    auto result = Run(Tools, "ferrulecc.exe", "-q -c -nobj configured.cpp", VendorOnPath());
    EXPECT_EQ(result.ExitCode, 0u) << result.Out << result.Err;
    EXPECT_THAT(Publics("obj\\configured.obj"), Contains("Configured"));
}

TEST_F(ElsewhereInstallation, AssemblesOnlyBesideTheAssembler) {
    auto result = Run(Tools, "ferrulecc.exe", "-q -B -c -nobj configured.cpp", VendorOnPath());
    EXPECT_EQ(result.ExitCode, 1u);
    EXPECT_THAT(result.Err, HasSubstr("tasm32.exe not found."));
}

TEST_F(ElsewhereInstallation, WithoutTheCompilerLibraryTheSystemDoesNotStartIt) {
    auto result = Run(Tools, "ferrulecc.exe", "-c -nobj configured.cpp");
    EXPECT_TRUE(result.Started);
    EXPECT_EQ(result.ExitCode, DllNotFound);
    EXPECT_EQ(result.Out, "");
    EXPECT_FALSE(Root.Exists("project\\obj\\configured.obj"));
}

// ---- Version resources ----------------------------------------------------------

struct ResourceCase {
    const char* File;
    const char* Description;
};

class VersionResource : public testing::TestWithParam<ResourceCase> {};

// Read as Explorer's properties read it, through the system's version API.
TEST_P(VersionResource, NamesTheReleaseVersion) {
    std::string path = UnpackedArchive() + "\\" + GetParam().File;
    DWORD unused = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &unused);
    ASSERT_GT(size, 0u) << path;
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));

    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(FERRULE_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", &value, &length));
    auto* fixed = static_cast<VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, (major << 16) | minor);
    EXPECT_EQ(fixed->dwFileVersionLS, patch << 16);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);

    // The strings live under the language and code page the translation names.
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", &value, &length));
    ASSERT_GE(length, 4u);
    auto* translation = static_cast<WORD*>(value);
    char block[64];
    std::snprintf(block, sizeof block, "\\StringFileInfo\\%04x%04x\\", translation[0],
                  translation[1]);
    auto text = [&](const char* Name) {
        void* found = nullptr;
        UINT chars = 0;
        if (!VerQueryValueA(info.data(), (std::string(block) + Name).c_str(), &found, &chars))
            return std::string("<missing>");
        return std::string(static_cast<const char*>(found));
    };
    EXPECT_EQ(text("FileVersion"), FERRULE_VERSION);
    EXPECT_EQ(text("ProductVersion"), FERRULE_VERSION);
    EXPECT_EQ(text("ProductName"), "ferrule");
    EXPECT_EQ(text("FileDescription"), GetParam().Description);
    EXPECT_EQ(text("OriginalFilename"), GetParam().File);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, VersionResource,
    testing::Values(ResourceCase{"ferrulecc.exe", "ferrule C++ compiler driver"},
                    ResourceCase{"ferrulereg.exe", "ferrule IDE plug-in registration"}));
