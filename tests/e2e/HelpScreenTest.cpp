// The help screen: the driver's own options, then the stand-alone compiler's
// help started with the arguments the command line gives.
#include <windows.h>

#include <regex>

#include "CompilerRunFixture.h"

using namespace ferrule::test;

namespace {

// The driver's part of the help: its own options, then its version.
const char HelpBlock[] =
    "\r\n"
    "Additional options:\r\n"
    "  -pch=<filename>     Use PCH file (ignores -H=<filename> by default)\r\n"
    "  -pchH=              Use <filename> as PCH output file\r\n"
    "  -pchH               Use -H=<filename> as PCH output file\r\n"
    "  -pchI<filename>     Force include this file into the PCH file (usage like -I)\r\n"
    "  -FI<filename>       Force include this file (usage like -I)\r\n"
    "  -verbose            Display file progress\r\n"
    "  -automake           Compile only modified files\r\n"
    "  -autolib=<filename> Add the compiled .obj files to a .lib file\r\n"
    "  -pchX=<filename>    Do not use the PCH file for this source file\r\n"
    "  -report             Print a report of the run after the summary\r\n"
    "  -report=<filename>  Write the report of the run to a JSON file\r\n"
    "  -trace=<filename>   Write the timeline of the run to a JSON trace file\r\n"
    "  -parallel           Compile in one worker process per logical processor\r\n"
    "  -parallel=<n>       Compile in <n> worker processes\r\n"
    "  -messages=msvc      Show messages as file(line): error E2451: text\r\n"
    "  -cache=<folder>     Keep compiles in the compile cache <folder>\r\n"
    "  -cache              Use the default compile cache; -cache- none\r\n"
    "  -cache-base=<dir>   Paths below <dir> enter cache keys relative to it\r\n"
    "  -cache-size=<n>     The cache's limit in bytes, or with K, M or G (5G)\r\n"
    "  -cache-stats        Show the cache's figures\r\n"
    "  -cache-zero         Zero the cache's counts of hits and misses\r\n"
    "  -cache-clear        Empty the cache\r\n"
    "  -cache-remote=<url> Share the cache with a build-cache server over HTTP\r\n"
    "  -cache-remote-readonly\r\n"
    "                      Only look up on the server, never upload\r\n"
    "  --version           Show the version and exit\r\n"
    "\r\n"
    "Ferrule C++ compiler driver " FERRULE_VERSION " for Win32\r\n";

} // namespace

// Shared by the plain tests and, through HelpArguments, by the parameterised ones. The real
// bcc32.exe serves where its own help text matters; the echoing one makes the arguments the driver
// hands over visible in the output.
class HelpScreen : public CompilerRun {
protected:
    // A copy of the x dist folder whose bcc32.exe prints its arguments.
    std::string InstallWithEchoingCompiler() {
        // The executable is replaced in a copy inside the scratch project, so the dist folder that
        // other tests run from stays as it is.
        std::string install = CopyOfDist('x', "install");
        // FALSE lets the copy overwrite the bcc32.exe that came with the dist folder.
        CopyFileA((WindowsPath(FERRULE_TEST_BIN_DIR) + "\\echo_arguments.exe").c_str(),
                  (install + "\\bcc32.exe").c_str(), FALSE);
        return install;
    }
};

TEST_F(HelpScreen, ShowsTheAdditionalOptionsAndTheCompilersHelp) {
    // x.cpp is never written in this test: the help request has to win before the source matters.
    for (const char* request : {"-h", "-?", "--help", "/h"}) {
        auto result = Run(std::string(request) + " -q x.cpp");
        EXPECT_EQ(result.ExitCode, 1u) << request;
        // rfind with position 0 matches only at the very start, so the driver's block must come
        // before the compiler's usage text.
        EXPECT_EQ(result.Out.rfind(HelpBlock, 0), 0u) << request << "\n" << result.Out;
        EXPECT_NE(result.Out.find("Usage: bcc32"), std::string::npos) << result.Out;
        EXPECT_EQ(result.Err, "");
        // RunTracedIn removes the old trace before each run, so an empty result speaks for this
        // request alone.
        EXPECT_TRUE(Traced("CppCompile").empty());
    }
}

struct HelpCase {
    // What ferrulecc is given, and below it what the started compiler must receive, joined by
    // blanks as the echo prints it.
    const char* Arguments;
    const char* CompilerArguments;
};

class HelpArguments : public HelpScreen, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(HelpArguments, StartTheCompilerWithoutSourceNames) {
    Project.Write("x.cpp", "int x;\n");
    auto result = RunIn(InstallWithEchoingCompiler(), GetParam().Arguments);
    EXPECT_EQ(result.ExitCode, 1u);
    // Compared whole, so nothing may stand between the block and the echo. For "-h -Q x.cpp" the
    // output has to end in "arguments: [-h -Q]".
    EXPECT_EQ(result.Out,
              std::string(HelpBlock) + "arguments: [" + GetParam().CompilerArguments + "]\r\n");
}

// The rows cover a source name after and before the options, and "--help", which reaches the
// compiler as "-h". Other options keep their order and spelling, as "/? -w-par" shows.
INSTANTIATE_TEST_SUITE_P(Table, HelpArguments,
                         ::testing::Values(HelpCase{"-h -Q x.cpp", "-h -Q"},
                                           HelpCase{"--help", "-h"},
                                           HelpCase{"x.cpp /? -w-par", "/? -w-par"}));

TEST_F(HelpScreen, WithoutTheStandAloneCompilerOnlyTheBlockIsShown) {
    std::string install = InstallWithEchoingCompiler();
    // Only the stand-alone compiler goes; ferrulecc.exe and the rest of the installation stay.
    DeleteFileA((install + "\\bcc32.exe").c_str());
    auto result = RunIn(install, "-h");
    EXPECT_EQ(result.ExitCode, 1u);
    // Equality rather than a prefix test: no further text may follow the block on standard output.
    EXPECT_EQ(result.Out, HelpBlock);
}

TEST_F(HelpScreen, InvalidOptionShowsTheCompilersMessageAndHelp) {
    Project.Write("a.cpp", "int a;\n");
    Project.Write("b.cpp", "int b;\n");
    auto result = Run("-q -zzz a.cpp b.cpp");
    EXPECT_EQ(result.ExitCode, 1u);
    // Here the compiler's message comes first, so the block below is searched for anywhere instead
    // of at the start.
    EXPECT_EQ(result.Out.rfind("\r\nE2075 ", 0), 0u) << result.Out;
    EXPECT_NE(result.Out.find(HelpBlock), std::string::npos) << result.Out;
    EXPECT_NE(result.Out.find("Usage: bcc32"), std::string::npos) << result.Out;
    // The process ends inside the compile: no summary line.
    for (const std::string& line : Lines(result.Out))
        EXPECT_FALSE(std::regex_match(line, std::regex("[0-9]+ errors, [0-9]+ warnings"))) << line;
    // Two sources show that the refused option ends the whole run, not just the compile of a.cpp.
    EXPECT_FALSE(Project.Exists("a.obj"));
    EXPECT_FALSE(Project.Exists("b.obj"));
}

class VersionRequest : public CompilerRun, public ::testing::WithParamInterface<char> {};

TEST_P(VersionRequest, ShowsTheBannerAndSucceedsWithoutCompiling) {
    Project.Write("a.cpp", "int a;\n");
    // The request counts wherever it stands: alone, before a source, or after one with another
    // option following.
    for (const char* arguments : {"--version", "-q --version a.cpp", "a.cpp --version -c"}) {
        auto result = Run(arguments, GetParam());
        EXPECT_EQ(result.ExitCode, 0u) << arguments;
        // Unlike the help screen, this succeeds with exit code 0, and the version line is the
        // entire output with or without -q.
        EXPECT_EQ(result.Out, "Ferrule C++ compiler driver " FERRULE_VERSION " for Win32\r\n")
            << arguments;
        EXPECT_EQ(result.Err, "") << arguments;
        EXPECT_TRUE(Traced("CppCompile").empty()) << arguments;
        EXPECT_FALSE(Project.Exists("a.obj")) << arguments;
    }
}

// Names each instance after its back end, "x" or "p", instead of by its index.
INSTANTIATE_TEST_SUITE_P(BackEnds, VersionRequest, ::testing::Values('x', 'p'),
                         [](const auto& Info) { return std::string(1, Info.param); });
