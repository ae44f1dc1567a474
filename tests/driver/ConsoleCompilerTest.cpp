#include <functional>
#include <stdexcept>

#include "DriverFixture.h"
#include "driver/Bcc32ConsoleCompiler.h"
#include "parallel/ParallelCompile.h"
#include "session/TextSink.h"

namespace {

// CompilerArgs is what must remain for the compiler once the front end has taken its own options
// out of CommandLine. Check then looks at the field that the option sets.
struct FrontEndCase {
    const char* Name;
    const char* CommandLine;
    const char* CompilerArgs;
    // The parameter type makes the generic lambdas of the table see the compiler as a const
    // TConsoleCompiler, although the test passes a derived object.
    std::function<void(const TConsoleCompiler&)> Check;
};

void PrintTo(const FrontEndCase& Case, std::ostream* Stream) {
    *Stream << Case.CommandLine;
}

// Keeps what the options set: the start records would drop a number that
// names no pipe.
class TUnlinkedCompiler : public TConsoleCompiler {
public:
    using TConsoleCompiler::TConsoleCompiler;
    void OptionsParsed() override {}
};

class FrontEndOptions : public InScratchFolder,
                        public ::testing::WithParamInterface<FrontEndCase> {};

} // namespace

TEST_P(FrontEndOptions, AreConsumedByTheConsoleCompiler) {
    TUnlinkedCompiler compiler(false);
    compiler.ParseCommandLine(GetParam().CommandLine);
    EXPECT_EQ(compiler.FCompilerArgs, GetParam().CompilerArgs);
    GetParam().Check(compiler);
}

// A number must be valid as a whole: "12x" leaves FStatusPipe at 0 instead of giving 12. Option
// names must match exactly, so "-tlibx" sets nothing and passes through to the compiler arguments.
// The value of -autolib= loses its quotes and outer blanks but keeps inner ones, as in "my
// lib.lib". The first column becomes the test name, so it must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, FrontEndOptions,
    ::testing::Values(
        FrontEndCase{"StatusPipe", "-statuspipe=1234", "",
                     [](auto& c) { EXPECT_EQ(c.FStatusPipe, 1234u); }},
        FrontEndCase{"StatusPipeSlash", "/statuspipe=7 -c", "-c",
                     [](auto& c) { EXPECT_EQ(c.FStatusPipe, 7u); }},
        FrontEndCase{"StatusPipeNotANumber", "-statuspipe=12x", "",
                     [](auto& c) { EXPECT_EQ(c.FStatusPipe, 0u); }},
        FrontEndCase{"StatusPipeEmpty", "-statuspipe=", "",
                     [](auto& c) { EXPECT_EQ(c.FStatusPipe, 0u); }},
        FrontEndCase{"SendHeaderFiles", "-sendheaderfiles", "",
                     [](auto& c) { EXPECT_TRUE(c.FSendHeaderFiles); }},
        FrontEndCase{"SendHeaderFilesIsExact", "-sendheaderfilesx", "-sendheaderfilesx",
                     [](auto& c) { EXPECT_FALSE(c.FSendHeaderFiles); }},
        FrontEndCase{"LibOnly", "-tlib", "", [](auto& c) { EXPECT_TRUE(c.FLibOnly); }},
        FrontEndCase{"LibOnlyIsExact", "-tlibx", "-tlibx",
                     [](auto& c) { EXPECT_FALSE(c.FLibOnly); }},
        FrontEndCase{"AutoLibQuoted", "-autolib=\"my lib.lib\"", "",
                     [](auto& c) { EXPECT_EQ(c.FLibFile, "my lib.lib"); }},
        FrontEndCase{"AutoLibTrimmed", "\"-autolib= x.lib \"", "",
                     [](auto& c) { EXPECT_EQ(c.FLibFile, "x.lib"); }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

class ConsoleCompiler : public InScratchFolder {
protected:
    // SetOutput is called in the body because Out and Err are declared after Compiler and do not
    // exist yet while Compiler is being initialised.
    ConsoleCompiler() : Compiler(false) { Compiler.SetOutput(Out, Err); }
    // The tests point AbortFlag at an array on their own stack. It must be cleared here, or the
    // next test would read memory that is gone.
    ~ConsoleCompiler() override { AbortFlag = nullptr; }

    TConsoleCompiler Compiler;
    TStringSink Out;
    TStringSink Err;
};

TEST_F(ConsoleCompiler, AbortRegionStopsTheRunAtTheNextEvent) {
    volatile uint8_t region[16] = {};
    AbortFlag = region;
    TCompilerFile file("a.cpp", nullptr, "a.obj");
    Compiler.BeginFile(file);
    EXPECT_FALSE(Compiler.FAborted);
    // Setting the byte alone changes nothing in the compiler; FAborted follows when the next
    // output event looks at the region.
    region[0] = 1;
    Compiler.ShowMessage(2, 1, "", 0, 0, "E2000 x", 0);
    EXPECT_TRUE(Compiler.FAborted);
}

TEST_F(ConsoleCompiler, EachOutputEventLooksAtTheAbortRegion) {
    // The flag is raised from the start, so a single call of any event must be enough to notice
    // it.
    volatile uint8_t region[1] = {1};
    AbortFlag = region;
    TCompilerFile file("a.cpp", nullptr, "a.obj");
    const std::function<void()> events[] = {
        [&] { Compiler.BeginFile(file); },
        [&] { Compiler.EndFile(file); },
        [&] { Compiler.ShowContext(4, 0, "", 0, 0, "t"); },
        [&] { Compiler.ShowMessage(4, 0, "", 0, 0, "t", 0); },
        [&] {
            // FCurrent points to the file just for this call and is cleared again, so the compiler
            // keeps no pointer to the local object.
            Compiler.FCurrent = &file;
            Compiler.ShowProgress("a.cpp", 0, 0);
            Compiler.FCurrent = nullptr;
        },
    };
    for (const auto& event : events) {
        // Without this reset, the abort found by an earlier event would satisfy the check for the
        // later ones.
        Compiler.FAborted = false;
        event();
        EXPECT_TRUE(Compiler.FAborted);
    }
}

TEST_F(ConsoleCompiler, LibraryOnlyModeListsTheNamesWithoutCompiling) {
    Compiler.ParseCommandLine("-tlib a.obj b.cpp");
    EXPECT_TRUE(Compiler.CompileAll());
    // The names are taken over as given: neither file exists in the scratch folder, and b.cpp is
    // not turned into b.obj.
    EXPECT_EQ(Compiler.FObjectFiles, (TStringList{"a.obj", "b.cpp"}));
    EXPECT_EQ(Compiler.FCompiledCount, 0);
}

// An empty list is no error here, and nothing is printed for it.
TEST_F(ConsoleCompiler, LibraryOnlyModeWithoutFilesSucceeds) {
    Compiler.ParseCommandLine("-tlib");
    EXPECT_TRUE(Compiler.CompileAll());
    EXPECT_EQ(Out.Text(), "");
}

// ---- Worker count ------------------------------------------------------------

namespace {

struct WorkerVariableCase {
    const char* Value; // of FERRULECC_PARALLEL; null: not set
    int Workers;       // AllProcessors: one per logical processor
    bool Warned;
};

// The null case needs its own branch, since a std::string must not be built from a null pointer.
void PrintTo(const WorkerVariableCase& Case, std::ostream* Stream) {
    *Stream << (Case.Value ? "\"" + std::string(Case.Value) + "\"" : "unset");
}

class WorkerVariable : public ConsoleCompiler,
                       public ::testing::WithParamInterface<WorkerVariableCase> {
protected:
    // A null value deletes the variable, so the row with nullptr tests a variable that is really
    // unset, even if the test process inherited one. TearDown uses the same call to leave nothing
    // behind for later tests.
    void SetUp() override { SetEnvironmentVariableA("FERRULECC_PARALLEL", GetParam().Value); }
    void TearDown() override { SetEnvironmentVariableA("FERRULECC_PARALLEL", nullptr); }
};

} // namespace

TEST_P(WorkerVariable, AsksForWorkersOrWarnsAndKeepsOneProcess) {
    const WorkerVariableCase& c = GetParam();
    // AllProcessors is a marker rather than a count. It is resolved at run time because the number
    // depends on the machine.
    const int expected =
        c.Workers == TConsoleCompiler::AllProcessors ? ProcessorCount() : c.Workers;
    EXPECT_EQ(Compiler.ParallelWorkers(), expected);
    // The value is quoted exactly as it was set, including outer blanks, so the row " " expects
    // the blank between the quotes.
    const std::string warning = c.Value
                                    ? "Warning W0000: Invalid value of FERRULECC_PARALLEL: \"" +
                                          std::string(c.Value) + "\"; compiling in one process\n"
                                    : "";
    EXPECT_EQ(Err.Text(), c.Warned ? warning : "");
    // The option wins, and a bad variable is then not looked at.
    Err.Clear();
    Compiler.FParallel = 3;
    EXPECT_EQ(Compiler.ParallelWorkers(), 3);
    Compiler.FParallel = TConsoleCompiler::AllProcessors;
    // The marker is resolved for the option in the same way as for the variable. Err was emptied
    // above, so its being empty at the end shows that neither of these calls warned.
    EXPECT_EQ(Compiler.ParallelWorkers(), ProcessorCount());
    EXPECT_EQ(Err.Text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Values, WorkerVariable,
    ::testing::Values(WorkerVariableCase{nullptr, TConsoleCompiler::AllProcessors, false},
                      WorkerVariableCase{"1", 1, false}, WorkerVariableCase{"4", 4, false},
                      WorkerVariableCase{"012", 12, false}, WorkerVariableCase{" 4 ", 4, false},
                      WorkerVariableCase{"4\t", 4, false},
                      WorkerVariableCase{"all", TConsoleCompiler::AllProcessors, false},
                      WorkerVariableCase{"ALL", TConsoleCompiler::AllProcessors, false},
                      WorkerVariableCase{" All ", TConsoleCompiler::AllProcessors, false},
                      WorkerVariableCase{"0", 1, true}, WorkerVariableCase{"-2", 1, true},
                      WorkerVariableCase{"+2", 1, true}, WorkerVariableCase{"4x", 1, true},
                      WorkerVariableCase{"4 4", 1, true}, WorkerVariableCase{"two", 1, true},
                      WorkerVariableCase{"allx", 1, true}, WorkerVariableCase{"-parallel", 1, true},
                      WorkerVariableCase{" ", 1, true},
                      WorkerVariableCase{"99999999999", 1, true}));

// ---- Message style -----------------------------------------------------------

namespace {

struct StyleCase {
    const char* Option;   // in front of the command line; "" none
    const char* Variable; // FERRULECC_MESSAGES; null: not set
    TMessageStyle Style;
    const char* Err;
};

void PrintTo(const StyleCase& Case, std::ostream* Stream) {
    *Stream << "[" << Case.Option << "] " << (Case.Variable ? Case.Variable : "unset");
}

class MessageStyleChoice : public ConsoleCompiler, public ::testing::WithParamInterface<StyleCase> {
protected:
    void SetUp() override { SetEnvironmentVariableA("FERRULECC_MESSAGES", GetParam().Variable); }
    void TearDown() override { SetEnvironmentVariableA("FERRULECC_MESSAGES", nullptr); }
};

} // namespace

TEST_P(MessageStyleChoice, ComesFromTheOptionElseTheVariable) {
    const StyleCase& c = GetParam();
    Compiler.ParseCommandLine(std::string(c.Option) + " -c");
    EXPECT_EQ(Compiler.FMessageStyle, c.Style);
    EXPECT_EQ(Err.Text(), c.Err);
    EXPECT_EQ(Compiler.FCompilerArgs, "-c");
}

INSTANTIATE_TEST_SUITE_P(
    Values, MessageStyleChoice,
    ::testing::Values(
        StyleCase{"", nullptr, TMessageStyle::Classic, ""},
        StyleCase{"-messages=msvc", nullptr, TMessageStyle::Msvc, ""},
        StyleCase{"/messages=MSVC", nullptr, TMessageStyle::Msvc, ""},
        StyleCase{"", "msvc", TMessageStyle::Msvc, ""},
        StyleCase{"", " Msvc ", TMessageStyle::Msvc, ""},
        StyleCase{"", "gnu", TMessageStyle::Classic,
                  "Warning W0000: Invalid value of FERRULECC_MESSAGES: \"gnu\"; messages in the "
                  "default form\n"},
        StyleCase{"", " ", TMessageStyle::Classic,
                  "Warning W0000: Invalid value of FERRULECC_MESSAGES: \" \"; messages in the "
                  "default form\n"},
        // The option wins, and a bad variable is then not looked at.
        StyleCase{"-messages=msvc", "gnu", TMessageStyle::Msvc, ""}));

TEST_F(ConsoleCompiler, OtherValueOfTheMessagesOptionIsAnErrorNamingIt) {
    for (const char* value : {"", "gnu", "msvc "}) {
        try {
            Compiler.ParseCommandLine(std::string("\"-messages=") + value + "\"");
            ADD_FAILURE() << value;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()),
                      std::string("Invalid value of option -messages=: \"") + value + "\"");
        }
    }
}

// ---- Help screen ------------------------------------------------------------

TEST(HelpScreen, ListsTheDriversOwnOptions) {
    TStringSink out;
    WriteHelpScreen(out, "");
    EXPECT_EQ(out.Text(),
              "\n"
              "Additional options:\n"
              "  -pch=<filename>     Use PCH file (ignores -H=<filename> by default)\n"
              "  -pchH=              Use <filename> as PCH output file\n"
              "  -pchH               Use -H=<filename> as PCH output file\n"
              "  -pchI<filename>     Force include this file into the PCH file (usage like -I)\n"
              "  -FI<filename>       Force include this file (usage like -I)\n"
              "  -verbose            Display file progress\n"
              "  -automake           Compile only modified files\n"
              "  -autolib=<filename> Add the compiled .obj files to a .lib file\n"
              "  -pchX=<filename>    Do not use the PCH file for this source file\n"
              "  -report             Print a report of the run after the summary\n"
              "  -report=<filename>  Write the report of the run to a JSON file\n"
              "  -trace=<filename>   Write the timeline of the run to a JSON trace file\n"
              "  -parallel           Compile in one worker process per logical processor\n"
              "  -parallel=<n>       Compile in <n> worker processes\n"
              "  -messages=msvc      Show messages as file(line): error E2451: text\n"
              "  -cache=<folder>     Keep compiles in the compile cache <folder>\n"
              "  -cache              Use the default compile cache; -cache- none\n"
              "  -cache-base=<dir>   Paths below <dir> enter cache keys relative to it\n"
              "  -cache-size=<n>     The cache's limit in bytes, or with K, M or G (5G)\n"
              "  -cache-stats        Show the cache's figures\n"
              "  -cache-zero         Zero the cache's counts of hits and misses\n"
              "  -cache-clear        Empty the cache\n"
              "  -cache-remote=<url> Share the cache with a build-cache server over HTTP\n"
              "  -cache-remote-readonly\n"
              "                      Only look up on the server, never upload\n"
              "  --version           Show the version and exit\n"
              "\n"
              "Ferrule C++ compiler driver " FERRULE_VERSION " for Win32\n");
    EXPECT_GT(out.Flushes(), 0);
}

TEST(HelpScreen, StartsWithTheCompilersMessage) {
    TStringSink out;
    WriteHelpScreen(out, "E2075 Incorrect option: -zz");
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the text begins with this string.
    EXPECT_EQ(out.Text().rfind("\nE2075 Incorrect option: -zz\n\nAdditional options:\n", 0), 0u);
}

// CommandLine includes the program name, which must not appear in Expected.
struct HelpArgumentCase {
    const char* CommandLine;
    const char* Expected;
};

class HelpArgumentsOf : public InScratchFolder,
                        public ::testing::WithParamInterface<HelpArgumentCase> {};

// Both files must exist before the call, because the result depends on what is found in the
// current folder. An argument that names no existing file stays.
TEST_P(HelpArgumentsOf, DropExistingFilesOrAskForPlainHelp) {
    Scratch.Write("x.cpp", "");
    Scratch.Write("my file.cpp", "");
    EXPECT_EQ(HelpArguments(GetParam().CommandLine), GetParam().Expected);
}

// In the first row x.cpp exists and is dropped, leaving "-h -Q"; in the row with -H, y.cpp was
// never created and so stays. "-c x.cpp" holds no request for help and becomes plain "-h", as do
// the long spellings. A quoted program path with a blank counts as one word, and the quotes around
// "-h" are kept.
INSTANTIATE_TEST_SUITE_P(
    Table, HelpArgumentsOf,
    ::testing::Values(HelpArgumentCase{"ferrulecc -h -Q x.cpp", "-h -Q"},
                      HelpArgumentCase{"ferrulecc --help", "-h"},
                      HelpArgumentCase{"ferrulecc -help", "-h"},
                      HelpArgumentCase{"ferrulecc -c x.cpp", "-h"},
                      HelpArgumentCase{"ferrulecc /? -c", "/? -c"},
                      HelpArgumentCase{"ferrulecc -H \"my file.cpp\" y.cpp", "-H y.cpp"},
                      HelpArgumentCase{"\"C:\\my tools\\ferrulecc.exe\" \"-h\"", "\"-h\""},
                      HelpArgumentCase{"ferrulecc", "-h"}));
