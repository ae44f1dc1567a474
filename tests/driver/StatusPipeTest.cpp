// The IDE link of the console compiler: the bytes of the status records, the
// pipe behaviour of the output operations and the abort region.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "DriverFixture.h"
#include "SharedMMFMem.h"
#include "driver/Bcc32ConsoleCompiler.h"
#include "session/TextSink.h"

namespace {

using namespace std::string_literals;

// The integer field of a process id or value, as bytes.
std::string Field(uint32_t Value) {
    // The tag byte 2 comes first, then the value with its lowest byte in front: 258, or 0x102,
    // gives 02 02 01 00 00. The top byte needs no mask because Value is unsigned and 32 bits wide.
    return "\x02"s + char(Value & 0xFF) + char((Value >> 8) & 0xFF) + char((Value >> 16) & 0xFF) +
           char(Value >> 24);
}

// The compiler under test runs inside the test process, so the process id expected in a record is
// the test's own. The closing zero byte is part of the record even when the payload is empty.
std::string Record(char Kind, const std::string& Payload) {
    return Kind + Field(GetCurrentProcessId()) + Payload + '\0';
}

// Windows handles carry no more than 32 significant bits, so the narrowing keeps the handle usable
// after FStatusPipe has held it as a number.
uint32_t HandleNumber(HANDLE Handle) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Handle));
}

// A console compiler whose status pipe is an anonymous pipe the test reads.
class PipedCompiler : public InScratchFolder {
protected:
    // The pipe number is put into FStatusPipe after construction, so the compiler starts life
    // without this pipe and a test sees only the records of the calls it makes itself.
    PipedCompiler() {
        CreatePipe(&FRead, &FWrite, nullptr, 0);
        Compiler = std::make_unique<TConsoleCompiler>(false);
        Compiler->SetOutput(Out, Err);
        Compiler->FStatusPipe = HandleNumber(FWrite);
    }
    ~PipedCompiler() override {
        // The order matters. Destroying the compiler still writes its end records, so both pipe
        // ends must be open. Compiler is also declared before Out and Err, so left to member
        // destruction it would outlive the sinks it writes to.
        Compiler.reset();
        CloseReadEnd();
        CloseHandle(FWrite);
    }

    // Everything written so far.
    std::string Sent() {
        std::string bytes;
        DWORD available = 0;
        // ReadFile would block on an empty pipe, because the write end stays open in this same
        // process, so the loop peeks first and stops at zero bytes. What is read is consumed: a
        // second call returns only what came later. After CloseReadEnd the result is empty.
        while (FRead && PeekNamedPipe(FRead, nullptr, 0, nullptr, &available, nullptr) &&
               available > 0) {
            std::string chunk(available, '\0');
            DWORD got = 0;
            ReadFile(FRead, &chunk[0], available, &got, nullptr);
            // Only the bytes really delivered are kept, should ReadFile return fewer than the peek
            // announced.
            bytes += chunk.substr(0, got);
        }
        return bytes;
    }
    // Clearing the handle lets the destructor call this again after a test has closed the end
    // early, without closing the same handle twice.
    void CloseReadEnd() {
        if (FRead)
            CloseHandle(FRead);
        FRead = nullptr;
    }

    std::unique_ptr<TConsoleCompiler> Compiler;
    TStringSink Out;
    TStringSink Err;
    HANDLE FRead = nullptr;
    HANDLE FWrite = nullptr;
};

// Tests compare it at the start of the whole error text, which also proves that the line appears
// once and not for each failed record.
const char BrokenLine[] = "Internal Error: Statuspipe is broken.\n";

} // namespace

// ---- Record bytes -----------------------------------------------------------

TEST(StatusRecords, IntegersAreTaggedLittleEndian) {
    // The s suffix keeps the zero bytes in the expected string; a plain literal passed as a char
    // pointer would end at the first of them.
    EXPECT_EQ(PackInt(0), "\x02\x00\x00\x00\x00"s);
    EXPECT_EQ(PackInt(1), "\x02\x01\x00\x00\x00"s);
    EXPECT_EQ(PackInt(0x12345678), "\x02\x78\x56\x34\x12"s);
    // Negative numbers go out in two's complement, so -2 is FE FF FF FF.
    EXPECT_EQ(PackInt(-2), "\x02\xFE\xFF\xFF\xFF"s);
}

TEST(StatusRecords, RecordIsKindProcessPayloadAndZero) {
    EXPECT_EQ(StatusRecord('S', 0x0A0B0C0D, ""), "S\x02\x0D\x0C\x0B\x0A\x00"s);
    // 258 is 0x102, hence the bytes 02 01 00 00. The path stands in a literal of its own because C
    // is a hex digit and would be drawn into the escape before it.
    EXPECT_EQ(StatusRecord('D', 258, "C:\\w"), "D\x02\x02\x01\x00\x00"s + "C:\\w" + '\0');
}

TEST(StatusRecords, MessagePayloadFollowsTheLayout) {
    // 2209 is 0x8A1, so its field holds A1 08 00 00, and the context -1 is four FF bytes. The
    // message text is split from the 0x01 separator because its leading E would otherwise extend
    // the hex escape.
    EXPECT_EQ(MessagePayload(2, 2209, 12, -1, "src/a.cpp", "E2209 Unable to open"),
              "\x02\x02\x00\x00\x00"s   // kind
              "\x02\xA1\x08\x00\x00"s   // number
              "\x02\x0C\x00\x00\x00"s   // line
              "\x02\xFF\xFF\xFF\xFF"s   // context
              "src\\a.cpp\x01"          // name with backslashes, then 0x01
              "E2209 Unable to open"s); // the text unchanged
}

TEST(StatusRecords, ProgressPayloadNamesTheFileOnlyWhenAsked) {
    // 20001 is 0x4E21, sent as 21 4E 00 00. With the flag set, the part of the name behind the
    // last separator follows directly, whether that separator is a slash or a backslash.
    EXPECT_EQ(ProgressPayload(20001, "C:\\w\\inc/big.h", false), "\x02\x21\x4E\x00\x00"s);
    EXPECT_EQ(ProgressPayload(20001, "C:\\w\\inc/big.h", true), "\x02\x21\x4E\x00\x00"
                                                                "big.h"s);
}

TEST(StatusRecords, AbortRegionNameCarriesTheProcessId) {
    EXPECT_EQ(AbortRegionName(4711, true), "Local\\ferrule_Abort_4711");
    EXPECT_EQ(AbortRegionName(4711, false), "ferrule_Abort_4711");
}

// ---- Pipe behaviour ---------------------------------------------------------

TEST_F(PipedCompiler, OptionsParsedSendsTheStartRecordsAndShowsProgress) {
    // Three records go out in a fixed order: S without payload, D with the current folder and X
    // with the command line of the whole process, which here is the test program's. An open pipe
    // also turns FVerbose on, though no option asked for it.
    Compiler->OptionsParsed();
    char dir[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, dir);
    EXPECT_EQ(Sent(), Record('S', "") + Record('D', dir) + Record('X', GetCommandLineA()));
    EXPECT_TRUE(Compiler->FVerbose);
}

TEST_F(PipedCompiler, WithoutAPipeNothingIsSent) {
    // Zero means that there is no pipe. The real pipe stays open, so a stray record would still
    // show up in Sent.
    Compiler->FStatusPipe = 0;
    Compiler->OptionsParsed();
    TCompilerFile file("a.cpp", nullptr, "a.obj");
    Compiler->BeginFile(file);
    Compiler->ShowMessage(2, 1, "a.cpp", 1, 0, "E0001 x", 0);
    EXPECT_EQ(Sent(), "");
    EXPECT_FALSE(Compiler->FVerbose);
    // On the console the leading number is taken out of the text and put before the file name:
    // "E0001 x" becomes "Error E0001 a.cpp 1: x".
    EXPECT_EQ(Err.Text(), "Error E0001 a.cpp 1: x\n");
}

TEST_F(PipedCompiler, MessagesGoOnlyToThePipe) {
    EXPECT_EQ(Compiler->ShowMessage(2, 2209, "src/a.cpp", 3, 0, "E2209 missing", 7), 0);
    EXPECT_EQ(Compiler->ShowMessage(4, 0, "a.cpp", 2, 0, "note", 0), 0);
    EXPECT_EQ(Sent(), Record('M', MessagePayload(2, 2209, 3, 0, "src/a.cpp", "E2209 missing")) +
                          Record('M', MessagePayload(4, 0, 2, 0, "a.cpp", "note")));
    EXPECT_EQ(Out.Text(), "");
    EXPECT_EQ(Err.Text(), "");
}

TEST_F(PipedCompiler, ContextLinesGoToTheConsoleAndThePipe) {
    // Unlike messages, a context line is printed on the console even while a pipe is connected,
    // and is sent as an M record with an empty text as well.
    Compiler->ShowContext(2, 0, "a.cpp", 0, 0, "");
    EXPECT_EQ(Out.Text(), "a.cpp:\n");
    EXPECT_EQ(Sent(), Record('M', MessagePayload(2, 0, 0, 0, "a.cpp", "")));
}

TEST_F(PipedCompiler, FileRecordsCarryTheNameAndTheFinalLineCount) {
    TCompilerFile file(Scratch / "a.cpp", nullptr, "a.obj");
    // Verbose is on, yet Out must stay empty: with a pipe, progress travels as P records and not
    // as console lines.
    Compiler->FVerbose = true;
    Compiler->FCurrent = &file;
    Compiler->BeginFile(file);
    Compiler->FCurrentLines = 12000;
    Compiler->ShowProgress(Scratch / "big.h", 12000, 0);
    Compiler->FCurrentLines = 12345;
    file.Lines = 12345;
    Compiler->EndFile(file);
    // The file is local to the test while the compiler lives on until the fixture is destroyed, so
    // the pointer to it must be cleared first.
    Compiler->FCurrent = nullptr;
    EXPECT_EQ(Sent(), Record('N', Scratch / "a.cpp") + Record('P', PackInt(12000)) +
                          Record('P', PackInt(12345)));
    EXPECT_EQ(Out.Text(), "");
}

TEST_F(PipedCompiler, HeaderFilesNameWhatIsBeingRead) {
    TCompilerFile file(Scratch / "a.cpp", nullptr, "a.obj");
    Compiler->FSendHeaderFiles = true;
    Compiler->FCurrent = &file;
    Compiler->FCurrentLines = 10;
    Compiler->ShowProgress(Scratch / "inc\\big.h", 10, 0);
    // The closing progress record names the source itself again, so a reader of the pipe sees that
    // the header is done. The count stays at the 10 lines of FCurrentLines.
    Compiler->EndFile(file);
    Compiler->FCurrent = nullptr;
    EXPECT_EQ(Sent(), Record('P', PackInt(10) + "big.h") + Record('P', PackInt(10) + "a.cpp"));
}

TEST_F(PipedCompiler, DestructionSendsTheEndRecords) {
    // An N record with an empty name, then K, closes the session. The fixture's own reset later
    // finds an empty pointer and sends nothing more.
    Compiler.reset();
    EXPECT_EQ(Sent(), Record('N', "") + Record('K', ""));
}

TEST_F(PipedCompiler, BrokenPipeTurnsTheRestIntoAConsoleRun) {
    // With no reader left, the next write to the pipe fails. The first message discovers this,
    // prints the broken line, clears FStatusPipe and then appears on the console itself; the
    // second goes straight there. OptionsParsed afterwards behaves as in a run without a pipe, so
    // FVerbose stays off.
    CloseReadEnd();
    Compiler->ShowMessage(2, 1, "a.cpp", 1, 0, "E0001 first", 0);
    Compiler->ShowMessage(2, 2, "a.cpp", 2, 0, "E0002 second", 0);
    Compiler->OptionsParsed();
    EXPECT_EQ(Compiler->FStatusPipe, 0u);
    // The message whose record failed is not lost.
    EXPECT_EQ(Err.Text(),
              BrokenLine + "Error E0001 a.cpp 1: first\n"s + "Error E0002 a.cpp 2: second\n");
    EXPECT_FALSE(Compiler->FVerbose);
}

struct NoPipeCase {
    const char* Name;
    // A function instead of a handle, because the handle must be made while the test runs: the
    // scratch folder does not exist yet when the parameters are registered.
    std::function<HANDLE(const ferrule::test::ScratchDir&)> Handle;
    bool Close; // the test closes the handle afterwards
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NoPipeCase. Without it a failure would show the parameter as raw bytes.
void PrintTo(const NoPipeCase& Case, std::ostream* Stream) {
    *Stream << Case.Name;
}

class NotAPipe : public PipedCompiler, public ::testing::WithParamInterface<NoPipeCase> {};

TEST_P(NotAPipe, IsTreatedAsABrokenPipeAndWrittenNothing) {
    HANDLE handle = GetParam().Handle(Scratch);
    Compiler->FStatusPipe = HandleNumber(handle);
    // The first record already meets the bad handle, so the broken line comes from here and the
    // message that follows is plain console output.
    Compiler->OptionsParsed();
    Compiler->ShowMessage(2, 1, "a.cpp", 1, 0, "E0001 first", 0);
    EXPECT_EQ(Compiler->FStatusPipe, 0u);
    EXPECT_EQ(Err.Text(), BrokenLine + "Error E0001 a.cpp 1: first\n"s);
    EXPECT_FALSE(Compiler->FVerbose);
    // Destroying the compiler before the checks brings its end records into the test too: they
    // must reach neither the fixture's pipe nor the file.
    Compiler.reset();
    EXPECT_EQ(Sent(), "");
    // The file was opened for writing and shared for reading only, so it is closed before its
    // content is read back. Only the File case creates records.bin; the others skip that check.
    if (GetParam().Close)
        CloseHandle(handle);
    if (Scratch.Exists("records.bin")) {
        EXPECT_EQ(Scratch.Read("records.bin"), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Handles, NotAPipe,
    ::testing::Values(NoPipeCase{"File",
                                 [](const ferrule::test::ScratchDir& Dir) {
                                     return CreateFileA((Dir / "records.bin").c_str(),
                                                        GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                                        nullptr);
                                 },
                                 true},
                      NoPipeCase{"Closed",
                                 [](const ferrule::test::ScratchDir&) {
                                     // This yields the number of a handle that is no longer open,
                                     // so Close is false for this case.
                                     HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
                                     CloseHandle(event);
                                     return event;
                                 },
                                 false},
                      NoPipeCase{"Event",
                                 [](const ferrule::test::ScratchDir&) {
                                     // An open and valid handle of the wrong kind: being open is
                                     // not enough to count as a pipe.
                                     return CreateEventA(nullptr, FALSE, FALSE, nullptr);
                                 },
                                 true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ---- Environment, options and the abort region ------------------------------

namespace {

// Sets an environment variable for the life of the object.
class ScopedVariable {
public:
    // A null Value removes the variable, which gives the unset cases a defined start. The
    // destructor removes it too and does not bring back an earlier value. Only the pointer to the
    // name is kept, so the name must outlive the object.
    ScopedVariable(const char* Name, const char* Value) : FName(Name) {
        SetEnvironmentVariableA(Name, Value);
    }
    ~ScopedVariable() { SetEnvironmentVariableA(FName, nullptr); }

private:
    const char* FName;
};

// "{pipe}" stands for the number of a real pipe's write end; null leaves the
// variable unset.
struct EnvironmentCase {
    const char* Name;
    const char* Pipe;
    const char* Headers;
    const char* CommandLine;
    // True means both that FStatusPipe holds the number of FWrite and that an S record has
    // arrived.
    bool ExpectPipe;
    bool ExpectHeaders;
};

void PrintTo(const EnvironmentCase& Case, std::ostream* Stream) {
    *Stream << Case.Name;
}

class Environment : public PipedCompiler, public ::testing::WithParamInterface<EnvironmentCase> {};

} // namespace

TEST_P(Environment, GivesThePipeAndTheHeaderSwitchUnlessTheCommandLineDoes) {
    const EnvironmentCase& c = GetParam();
    // A null Pipe becomes an empty string here, but the variable is set by testing c.Pipe itself,
    // so it is removed and not set to an empty text.
    std::string pipe = c.Pipe && std::string(c.Pipe) == "{pipe}"
                           ? std::to_string(HandleNumber(FWrite))
                       : c.Pipe ? c.Pipe
                                : "";
    ScopedVariable pipeVariable("FERRULECC_STATUSPIPE", c.Pipe ? pipe.c_str() : nullptr);
    ScopedVariable headerVariable("FERRULECC_SENDHEADERFILES", c.Headers);
    // Zeroing the number keeps the end records of the fixture's first compiler out of the pipe,
    // where they would mix with those under test. The replacement is created after both variables
    // are set, so it sees them whichever step reads them.
    Compiler->FStatusPipe = 0;
    Compiler.reset();
    Compiler = std::make_unique<TConsoleCompiler>(false);
    Compiler->SetOutput(Out, Err);
    Compiler->ParseCommandLine(c.CommandLine);
    EXPECT_EQ(Compiler->FStatusPipe, c.ExpectPipe ? HandleNumber(FWrite) : 0u);
    EXPECT_EQ(Compiler->FSendHeaderFiles, c.ExpectHeaders);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // first record is an S. Parsing the command line alone must have sent it.
    EXPECT_EQ(Sent().rfind("S", 0) == 0, c.ExpectPipe);
    EXPECT_EQ(Err.Text(), "");
}

// A variable counts only if its whole value is a number: "12x" is not read as 12, and "yes" leaves
// the header switch off, both without a message. An option beats its variable in both directions:
// -statuspipe=0 drops a good pipe and -sendheaderfiles overrides a 0.
INSTANTIATE_TEST_SUITE_P(
    Table, Environment,
    ::testing::Values(
        EnvironmentCase{"PipeFromTheVariable", "{pipe}", nullptr, "-c", true, false},
        EnvironmentCase{"OptionZeroOverrides", "{pipe}", nullptr, "-statuspipe=0", false, false},
        EnvironmentCase{"NotANumber", "12x", nullptr, "-c", false, false},
        EnvironmentCase{"Unset", nullptr, nullptr, "-c", false, false},
        EnvironmentCase{"HeadersOn", nullptr, "1", "-c", false, true},
        EnvironmentCase{"HeadersZero", nullptr, "0", "-c", false, false},
        EnvironmentCase{"HeadersNotANumber", nullptr, "yes", "-c", false, false},
        EnvironmentCase{"HeadersByOption", nullptr, "0", "-sendheaderfiles", false, true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

namespace {

// The abort region a plug-in creates for this process before it runs.
class AbortRegion : public InScratchFolder {
protected:
    // The region must exist before a compiler is created, since the compiler looks for it at that
    // moment. It is backed by the paging file, which Windows fills with zeros, so no abort is
    // requested at the start.
    AbortRegion() {
        Mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                     AbortRegionName(GetCurrentProcessId(), true).c_str());
        View = static_cast<volatile uint8_t*>(MapViewOfFile(Mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    }
    ~AbortRegion() override {
        UnmapViewOfFile(const_cast<uint8_t*>(View));
        CloseHandle(Mapping);
    }

    HANDLE Mapping;
    volatile uint8_t* View;
};

} // namespace

TEST_F(AbortRegion, IsMappedAtCreationAndUnmappedAtDestruction) {
    {
        TConsoleCompiler compiler(false);
        ASSERT_NE(AbortFlag, nullptr);
        TCompilerFile file("a.cpp", nullptr, "a.obj");
        compiler.BeginFile(file);
        EXPECT_FALSE(compiler.FAborted);
        // The fixture's view and AbortFlag map the same memory, so the byte shows at once.
        // FAborted follows only at the next BeginFile, which is where the flag is looked at.
        View[0] = 1;
        EXPECT_EQ(*AbortFlag, 1);
        compiler.BeginFile(file);
        EXPECT_TRUE(compiler.FAborted);
    }
    EXPECT_EQ(AbortFlag, nullptr);
    View[0] = 0;
    // The module holds the name no longer: a second session maps it again.
    TConsoleCompiler again(false);
    EXPECT_NE(AbortFlag, nullptr);
}

TEST_F(AbortRegion, SetWhileTheCommandLineIsParsedCompilesNothing) {
    TConsoleCompiler compiler(false);
    compiler.ParseCommandLine("a.cpp b.cpp");
    ASSERT_EQ(compiler.FileCount(), 2);
    View[0] = 1;
    EXPECT_FALSE(compiler.CompileAll());
    EXPECT_EQ(compiler.FCompiledCount, 0);
    EXPECT_TRUE(compiler.FObjectFiles.empty());
}

// With only an object file on the command line there is no source to begin, so the abort byte has
// to be noticed outside the handling of single files as well.
TEST_F(AbortRegion, SetBeforeALibraryOnlyRunBuildsNoLibrary) {
    TConsoleCompiler compiler(false);
    TStringSink out, err;
    compiler.SetOutput(out, err);
    compiler.ParseCommandLine("-tlib -autolib=x.lib a.obj");
    View[0] = 1;
    EXPECT_FALSE(compiler.CompileAll());
    EXPECT_EQ(out.Text(), "");
}

TEST_F(AbortRegion, AlreadyOpenedNameFailsTheCreation) {
    void* mine = nullptr;
    // The test opens the name first through the same module the compiler uses. That module accepts
    // a name once per process, so the constructor throws and AbortFlag stays null.
    OpenSharedMemory(mine, AbortRegionName(GetCurrentProcessId(), true), 0, FILE_MAP_ALL_ACCESS);
    ASSERT_NE(mine, nullptr);
    try {
        TConsoleCompiler compiler(false);
        FAIL() << "created";
    } catch (const ESharedMemError& error) {
        EXPECT_EQ(std::string(error.what()), "Shared MMF name \"" +
                                                 AbortRegionName(GetCurrentProcessId(), true) +
                                                 "\" already opened.");
    }
    EXPECT_EQ(AbortFlag, nullptr);
    // Closing releases the name in the module, so that a later test in this process can open it
    // again.
    CloseSharedMemory(mine);
}
