// The run from command line to exit code: banner, errors without sources,
// configuration and response files.
#include <windows.h>

#include "CompilerRunFixture.h"

using namespace ferrule::test;

namespace {

const char Banner[] = "Ferrule C++ compiler driver " FERRULE_VERSION " for Win32\r\n";

} // namespace

class DriverRun : public CompilerRun {};

TEST_F(DriverRun, NoFileNamesIsAnErrorWithExitCode1) {
    auto result = Run("");
    ASSERT_TRUE(result.Started);
    EXPECT_EQ(result.ExitCode, 1u);
    EXPECT_EQ(result.Out, Banner);
    EXPECT_EQ(result.Err, "Error E2266: No file names given\r\n");
}

TEST_F(DriverRun, ObjectFilesAloneAreNoFileNames) {
    auto result = Run("-q a.obj b.obj -c");
    EXPECT_EQ(result.ExitCode, 1u);
    EXPECT_EQ(result.Out, "");
    EXPECT_EQ(result.Err, "Error E2266: No file names given\r\n");
    EXPECT_TRUE(Traced("CppCompile").empty());
}

// Exit codes 0 and 1 are equally good here; what must not appear is an F0000 message for empty
// arguments, unbalanced quotes, bytes above 127 or a lone @, + or -.
TEST_F(DriverRun, OddArgumentsDoNotUpsetIt) {
    auto result = Run("\"\" \" \"\"\" -I\" \xE9\xFF @ + -");
    EXPECT_TRUE(result.ExitCode == 0 || result.ExitCode == 1) << result.ExitCode;
    EXPECT_EQ(result.Err.find("Fatal F0000"), std::string::npos) << result.Err;
}

TEST_F(DriverRun, VeryLongCommandLineIsCompiledAsAnyOther) {
    // Only the last definition is tested: a command line cut anywhere before it would run into the
    // #error.
    Project.Write("a.cpp", "#if !defined(NAME999)\n#error lost\n#endif\n");
    std::string defines;
    // Each round adds 24 characters and the digits of i, 26890 in all, which by itself stays below
    // the 32767 characters CreateProcess takes.
    for (int i = 0; i < 1000; ++i)
        defines += " -DNAME" + std::to_string(i) + "=" + std::string(16, 'v');
    auto result = Run("-q" + defines + " a.cpp");
    EXPECT_EQ(result.ExitCode, 0u) << result.Err;
    EXPECT_EQ(CompiledSources(), std::vector<std::string>{Project / "a.cpp"});
}

// With -tlib a run without source names is a success, where it would otherwise end with E2266.
TEST_F(DriverRun, LibraryOnlyModeWithoutFilesEndsQuietlyWithSuccess) {
    auto result = Run("-q -tlib");
    EXPECT_EQ(result.ExitCode, 0u);
    EXPECT_EQ(result.Out, "");
    EXPECT_EQ(result.Err, "");
}

TEST_F(DriverRun, ConfigurationFileOfTheCurrentFolderIsReadFirst) {
    Project.Write("bcc32.cfg", "-q\r\n");
    // The -q stands only in the file, so the missing banner shows that the file was read before
    // the banner was due.
    auto result = Run("");
    EXPECT_EQ(result.Out, "");
    EXPECT_EQ(result.Err, "Error E2266: No file names given\r\n");
}

TEST_F(DriverRun, NoConfigAndIgnoreDefOptSkipTheConfigurationFile) {
    Project.Write("bcc32.cfg", "-q\r\n");
    EXPECT_EQ(Run("--no-config").Out, Banner);
    EXPECT_EQ(Run("--ignoredefopt").Out, Banner);
}

TEST_F(DriverRun, ResponseFilesNameSourcesAndOptions) {
    Project.Write("a.cpp", "int a;\n");
    Project.Write("b.cpp", "int b;\n");
    // more.rsp is read at the place where opts.rsp names it, so b.cpp is compiled before the a.cpp
    // that follows on the command line.
    Project.Write("opts.rsp", "-c -DFROM_FILE\r\n+more.rsp\r\n");
    Project.Write("more.rsp", "b.cpp");
    auto result = Run("-q @opts.rsp a.cpp");
    EXPECT_EQ(result.ExitCode, 0u) << result.Out << result.Err;
    EXPECT_EQ(CompiledSources(), (std::vector<std::string>{Project / "b.cpp", Project / "a.cpp"}));
    auto calls = Traced("CppCompile");
    ASSERT_FALSE(calls.empty());
    EXPECT_NE(calls[0].find("-c -DFROM_FILE"), std::string::npos) << calls[0];
}

TEST_F(DriverRun, UnreadableResponseFileIsAFatalLine) {
    Project.Write("locked.rsp", "-c");
    // Share mode 0 makes other opens of the file fail while this handle lives, so it is closed
    // only after the run.
    HANDLE lock = CreateFileA((Project / "locked.rsp").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    auto result = Run("-q @locked.rsp x.cpp");
    CloseHandle(lock);
    EXPECT_EQ(result.ExitCode, 1u);
    EXPECT_EQ(result.Err.rfind("Fatal F0000: Cannot open file \"locked.rsp\"", 0), 0u)
        << result.Err;
    EXPECT_EQ(result.Out, "");
}

// The file holds nothing but its own name, so the run can end only if the driver notices the cycle
// or limits the depth.
TEST_F(DriverRun, ResponseFileNamingItselfEndsWithAnError) {
    Project.Write("self.rsp", "+self.rsp");
    auto result = Run("-q +self.rsp x.cpp");
    EXPECT_EQ(result.ExitCode, 1u);
    EXPECT_EQ(result.Err.rfind("Fatal F0000: ", 0), 0u) << result.Err;
    EXPECT_NE(result.Err.find("self.rsp"), std::string::npos) << result.Err;
}

// Unlike the locked file above, a response file that does not exist gives no message, and the rest
// is compiled.
TEST_F(DriverRun, MissingResponseFileIsSkipped) {
    Project.Write("a.cpp", "int a;\n");
    auto result = Run("-q @none.rsp a.cpp");
    EXPECT_EQ(result.ExitCode, 0u) << result.Err;
    EXPECT_EQ(result.Err, "");
}
