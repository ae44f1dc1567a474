#include "driver/ProgramRun.h"
#include "DriverFixture.h"
#include "driver/Bcc32ConsoleCompiler.h"
#include "session/RunPreparation.h"

// Ok selects the form of the line: lines, files and time after success, the two counts after
// failure. The values that the chosen form does not use are ignored.
struct SummaryCase {
    bool Ok;
    int64_t Lines;
    int Files;
    int64_t ElapsedMs;
    int Errors;
    int Warnings;
    const char* Expected;
};

class Summary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(Summary, Line) {
    const SummaryCase& c = GetParam();
    EXPECT_EQ(FormatSummary(c.Ok, c.Lines, c.Files, c.ElapsedMs, c.Errors, c.Warnings), c.Expected);
}

// Times are rounded to hundredths, so 999 ms gives 1.00 and 123456 ms gives 123.46. One file is
// written in the singular, but "1 errors" keeps the plural. Success with no files gives an empty
// line, while failure with no files still prints its counts. The large line count needs 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Table, Summary,
    ::testing::Values(
        SummaryCase{true, 0, 2, 1250, 0, 0, "0 lines in 2 files compiled in 1.25 seconds"},
        SummaryCase{true, 1234567890123LL, 1, 50, 0, 3,
                    "1234567890123 lines in 1 file compiled in 0.05 seconds"},
        SummaryCase{true, 9, 3, 12400, 0, 0, "9 lines in 3 files compiled in 12.40 seconds"},
        SummaryCase{true, 9, 3, 0, 0, 0, "9 lines in 3 files compiled in 0.00 seconds"},
        SummaryCase{true, 9, 3, 999, 0, 0, "9 lines in 3 files compiled in 1.00 seconds"},
        SummaryCase{true, 9, 3, 123456, 0, 0, "9 lines in 3 files compiled in 123.46 seconds"},
        SummaryCase{true, 0, 0, 10, 0, 0, ""},
        SummaryCase{false, 100, 2, 10, 1, 0, "1 errors, 0 warnings"},
        SummaryCase{false, 0, 0, 0, 0, 0, "0 errors, 0 warnings"},
        SummaryCase{false, 0, 5, 0, 12, 1, "12 errors, 1 warnings"}));

struct ErrorLineCase {
    const char* Message;
    const char* Expected;
};

class ErrorLines : public ::testing::TestWithParam<ErrorLineCase> {};

TEST_P(ErrorLines, KeepCompilerErrorsAndMarkTheRestFatal) {
    EXPECT_EQ(ErrorLine(GetParam().Message), GetParam().Expected);
}

// The start "Error E" must match in case and letter: "error E2266: x" and "Error W1" both get the
// fatal prefix. The message behind the prefix stays unchanged, and an empty one leaves the prefix
// with its trailing blank.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorLines,
    ::testing::Values(ErrorLineCase{"Error E2266: No file names given",
                                    "Error E2266: No file names given"},
                      ErrorLineCase{"Operation aborted", "Fatal F0000: Operation aborted"},
                      ErrorLineCase{"error E2266: x", "Fatal F0000: error E2266: x"},
                      ErrorLineCase{"Error W1", "Fatal F0000: Error W1"},
                      ErrorLineCase{"", "Fatal F0000: "}));

// ---- Configuration file -------------------------------------------------------

struct ConfigCase {
    const char* Name;
    bool InCurrentFolder;
    bool InCompilerFolder;
    // The part after the program name; the test puts "ferrulecc " in front.
    const char* Arguments;
    // "cwd", "compiler" or "" for no prefix.
    const char* Expected;
};

void PrintTo(const ConfigCase& Case, std::ostream* Stream) {
    *Stream << Case.Name;
}

class ConfigurationFile : public InScratchFolder, public ::testing::WithParamInterface<ConfigCase> {
protected:
    ~ConfigurationFile() override { CompilerDir = FSavedCompilerDir; }
    // Filled while the fixture is constructed, before the test body replaces CompilerDir.
    std::string FSavedCompilerDir = CompilerDir;
};

TEST_P(ConfigurationFile, IsTheFirstResponseFile) {
    const ConfigCase& c = GetParam();
    CompilerDir = Scratch / "compiler";
    if (c.InCurrentFolder)
        Scratch.Write("bcc32.cfg", "-c");
    // The folder is created even without the file, so that the missing bcc32.cfg alone makes the
    // difference.
    if (c.InCompilerFolder)
        Scratch.Write("compiler\\bcc32.cfg", "-c");
    else
        CreateDirectoryA(CompilerDir.c_str(), nullptr);
    // The quotes enclose the @ as well as the path, which keeps a folder name with blanks in one
    // argument. The trailing blank lets the prefix stand directly before other arguments.
    std::string expected = std::string(c.Expected) == "cwd" ? "@bcc32.cfg "
                           : std::string(c.Expected) == "compiler"
                               ? "\"@" + CompilerDir + "\\bcc32.cfg\" "
                               : "";
    EXPECT_EQ(ConfigurationPrefix(std::string("ferrulecc ") + c.Arguments), expected);
}

// The current folder comes before the compiler folder. Either switch turns off both, wherever it
// stands and even in quotes, but needs exactly two dashes: "---no-config" and "-ignoredefopt" have
// no effect.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigurationFile,
    ::testing::Values(ConfigCase{"CurrentFolderWins", true, true, "-c x.cpp", "cwd"},
                      ConfigCase{"CompilerFolder", false, true, "x.cpp", "compiler"},
                      ConfigCase{"None", false, false, "x.cpp", ""},
                      ConfigCase{"NoConfig", true, true, "x.cpp --no-config", ""},
                      ConfigCase{"IgnoreDefOpt", true, true, "--ignoredefopt", ""},
                      ConfigCase{"QuotedSwitch", true, true, "\"--no-config\"", ""},
                      ConfigCase{"SwitchNamesAreExact", true, true, "---no-config -ignoredefopt",
                                 "cwd"},
                      ConfigCase{"ProgramNameIsNoSwitch", false, true, "", "compiler"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The two results are compared with each other rather than with a fixed text, so the test holds
// whichever configuration files the machine has.
TEST(ConfigurationFileSwitch, InTheProgramNameDoesNotCount) {
    EXPECT_EQ(ConfigurationPrefix("--no-config"), ConfigurationPrefix("ferrulecc"));
}

class CompilerFolder : public InScratchFolder {
protected:
    ~CompilerFolder() override { CompilerDir = FSavedCompilerDir; }
    std::string FSavedCompilerDir = CompilerDir;
};

TEST_F(CompilerFolder, StaysWhereTheStandAloneCompilerIs) {
    // An empty file will do, since it is never run here; its presence in the folder is what
    // counts.
    Scratch.Write("bin\\bcc32.exe", "");
    CompilerDir = Scratch / "bin";
    SettleCompilerDir();
    EXPECT_EQ(CompilerDir, Scratch / "bin");
}

// ---- Qt platform header --------------------------------------------------------

struct QtCase {
    const char* Define;
    bool Appended;
};

class QtPlatformHeader : public ::testing::TestWithParam<QtCase> {};

TEST_P(QtPlatformHeader, JoinsThePrecompiledPartOfQtBuilds) {
    TConsoleCompiler compiler(false);
    // The define under test comes second, so looking at the first entry alone would not find it.
    compiler.FDefines = {"OTHER", GetParam().Define};
    // A header for the precompiled part must be set, or nothing is added, as the last test shows.
    compiler.FPchOptions->PchHeader = "C:\\all.h";
    ApplyQtPlatformHeader(compiler);
    EXPECT_EQ(compiler.FPchIncludes,
              GetParam().Appended ? TStringList{"qplatformdefs.h"} : TStringList{});
}

// QT_EDITION counts with or without a value, QT_BOOTSTRAPPED only without one, and both in any
// case. "QT_EDITIONS=1" shows that a longer name with the same start does not match.
INSTANTIATE_TEST_SUITE_P(
    Table, QtPlatformHeader,
    ::testing::Values(QtCase{"QT_EDITION=QT_EDITION_OPENSOURCE", true}, QtCase{"qt_edition", true},
                      QtCase{"QT_BOOTSTRAPPED", true}, QtCase{"Qt_Bootstrapped", true},
                      QtCase{"QT_BOOTSTRAPPED=1", false}, QtCase{"QT_EDITIONS=1", false}));

// The define would qualify, but PchHeader keeps its initial value, so the list must stay empty.
TEST(QtPlatformHeaderWithoutPch, IsLeftOut) {
    TConsoleCompiler compiler(false);
    compiler.FDefines = {"QT_BOOTSTRAPPED"};
    ApplyQtPlatformHeader(compiler);
    EXPECT_TRUE(compiler.FPchIncludes.empty());
}
