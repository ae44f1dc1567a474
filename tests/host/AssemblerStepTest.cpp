// The assembler step: the tasm32.exe command line and folder, the start of a
// child process and the handles it inherits, and what closing an assembler
// output does.
#include "CallbackSession.h"

#include "host/AssemblerStep.h"
#include "host/ChildProcess.h"
#include "omf/OmfReader.h"

using namespace ferrule::test;

namespace {

// ---- Command line and working folder -----------------------------------------

struct CommandCase {
    const char* Name;
    const char* AsmFile;
    const char* CommandLine;
    const char* WorkDir;
};

// GoogleTest finds this overload through the argument's namespace and uses it in failure output.
// Without it a case would be printed as raw bytes, since the struct has no stream operator.
void PrintTo(const CommandCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class AssemblerCommandLine : public testing::TestWithParam<CommandCase> {};

TEST_P(AssemblerCommandLine, NamesTheFilePartsAndRunsInTheirFolder) {
    TChildCommand command;
    // The tool folder is passed with its closing backslash, and the expected command puts
    // tasm32.exe directly behind it.
    ASSERT_TRUE(AssemblerCommand(GetParam().AsmFile, "C:\\bcc\\bin\\", command));
    EXPECT_EQ(command.CommandLine, GetParam().CommandLine);
    EXPECT_EQ(command.WorkDir, GetParam().WorkDir);
}

INSTANTIATE_TEST_SUITE_P(
    Files, AssemblerCommandLine,
    testing::Values(
        CommandCase{"InObjectFolder", "C:\\p\\obj\\a.asm",
                    "\"C:\\bcc\\bin\\tasm32.exe\" \"a.asm\", \"a.obj\"", "C:\\p\\obj"},
        CommandCase{"AtDriveRoot", "C:\\a.asm", "\"C:\\bcc\\bin\\tasm32.exe\" \"a.asm\", \"a.obj\"",
                    "C:\\"},
        CommandCase{"NoFolder", "a.asm", "\"C:\\bcc\\bin\\tasm32.exe\" \"a.asm\", \"a.obj\"", ""},
        CommandCase{"Blanks", "C:\\my p\\my a.ASM",
                    "\"C:\\bcc\\bin\\tasm32.exe\" \"my a.ASM\", \"my a.obj\"", "C:\\my p"},
        CommandCase{"LastExtensionOnly", "C:\\p\\a.b.asm",
                    "\"C:\\bcc\\bin\\tasm32.exe\" \"a.b.asm\", \"a.b.obj\"", "C:\\p"}),
    [](const testing::TestParamInfo<CommandCase>& Info) { return std::string(Info.param.Name); });

// A quote would end the argument early and let the rest of the name become
// arguments of their own.
TEST(AssemblerCommandLine, NameThatCannotBeQuotedGivesNoCommand) {
    // One object serves both refused calls, the first with a quote in the source name and the
    // second with one in the tool folder. The last check shows that neither left a partial command
    // line in it.
    TChildCommand command;
    EXPECT_FALSE(AssemblerCommand("C:\\p\\a\" /evil \".asm", "C:\\bcc\\", command));
    EXPECT_FALSE(AssemblerCommand("C:\\p\\a.asm", "C:\\b\"c\\", command));
    EXPECT_EQ(command.CommandLine, "");
}

// ---- Child processes ---------------------------------------------------------

class ChildProcess : public testing::Test {
protected:
    ScratchDir Scratch;
};

TEST_F(ChildProcess, GivesTheExitCodeAndRunsInTheWorkingFolder) {
    // The file itself is never read. Writing it creates the folder sub, which must exist before a
    // process can be started in it.
    Scratch.Write("sub\\keep.txt", "");
    // In cmd.exe, cd without an argument prints the current folder, so here.txt records where the
    // child ran. The relative name also puts the file into that folder. The exit 7 then supplies a
    // code that can't be confused with success or with the -1 of a failed start.
    int32_t code = RunChildProcess({"cmd.exe /c \"cd > here.txt & exit 7\"", Scratch / "sub"});
    EXPECT_EQ(code, 7);
    ASSERT_TRUE(Scratch.Exists("sub\\here.txt"));
    EXPECT_EQ(Lines(Scratch.Read("sub\\here.txt")).at(0), Scratch / "sub");
}

TEST_F(ChildProcess, ProgramThatCannotStartGivesMinusOne) {
    // The empty second member means that no working folder is given, so the missing program is the
    // one reason for the -1.
    EXPECT_EQ(RunChildProcess({"\"" + (Scratch / "none.exe") + "\" \"a.asm\"", ""}), -1);
}

// The program folder of the tests holds no assembler.
TEST_F(ChildProcess, MissingAssemblerIsNotStarted) {
    EXPECT_EQ(RunAssembler(Scratch / "a.asm"), -1);
}

// Real kernel handles are multiples of four. The values 3, 7 and 11 have their two low bits set,
// which marks console pseudo handles, and these can't go into an inheritance list. From the eight
// inputs 12 and 16 remain, in the order first seen, with the second 12 dropped. An empty input
// gives an empty list.
TEST(InheritableHandleList, LeavesOutNoHandlesConsolePseudoHandlesAndRepeats) {
    const auto handle = [](uintptr_t Value) { return reinterpret_cast<HANDLE>(Value); };
    EXPECT_EQ(InheritableHandleList({handle(0), INVALID_HANDLE_VALUE, handle(3), handle(7),
                                     handle(11), handle(12), handle(16), handle(12)}),
              (std::vector<HANDLE>{handle(12), handle(16)}));
    EXPECT_EQ(InheritableHandleList({}), std::vector<HANDLE>{});
}

// The faulty assembler writes "inherited" to the handle number it is told:
// the bytes reach the pipe only when the child holds it.
TEST_F(ChildProcess, InheritsTheListedHandlesAndNoOther) {
    // The TRUE makes both ends of the pipe inheritable. The write end keeps that flag in both
    // rounds, so the list passed to CreateProcessInheriting is the one thing that differs between
    // them.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    for (const bool listed : {false, true}) {
        SCOPED_TRACE(listed ? "listed" : "not listed");
        HANDLE read = nullptr, write = nullptr;
        ASSERT_TRUE(CreatePipe(&read, &write, &inherit, 0));
        // The read end stays with the test, so its inherit flag is taken back.
        SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
        // An inherited handle has the same value in the child as in the parent, so passing the
        // number as text is enough for the child to find it.
        const std::string probe = "probe=" + std::to_string(reinterpret_cast<uintptr_t>(write));
        // The child receives a copy of this process's environment when it starts. The variable
        // must therefore be set before the start, and it is removed straight after so that later
        // children do not see it.
        SetEnvironmentVariableA("FAULTY_ASSEMBLER", probe.c_str());
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(CreateProcessInheriting(
            "\"" + WindowsPath(FERRULE_TEST_BIN_DIR) + "\\faulty_assembler.exe\"", nullptr, 0,
            startup, listed ? std::vector<HANDLE>{write} : std::vector<HANDLE>{}, process));
        SetEnvironmentVariableA("FAULTY_ASSEMBLER", nullptr);
        // The child must have ended before the pipe is examined, or its bytes might not have
        // arrived yet.
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        DWORD waiting = 0;
        // Peeking returns at once even when the pipe is empty. A blocking read would hang in the
        // "not listed" round, because this process still holds the write end open.
        ASSERT_TRUE(PeekNamedPipe(read, nullptr, 0, nullptr, &waiting, nullptr));
        // The word "inherited" has nine bytes.
        EXPECT_EQ(waiting, listed ? 9u : 0u);
        CloseHandle(read);
        CloseHandle(write);
    }
}

// ---- Closing an assembler output -----------------------------------------------

class AssembleOutputTest : public CallbackTest {
protected:
    // Puts a recording function in place of the global AssemblerRunner, so that closing obj\a.asm
    // runs no real assembler. The session must be compiling a.cpp with obj\a.obj as its object
    // before a test writes the source.
    void SetUp() override {
        Scratch.Write("a.cpp", "int a;\n");
        Session.Compile(Path("a.cpp"), Path("obj\\a.obj"));
        // The check options bring their own leading blank, so the two strings joined give "-B -O2
        // -DX", the text that ObjectGetsTheOptionRecords expects.
        Session.FDependencyOptions = "-B -O2";
        Session.FCheckOptions = " -DX";
        Saved = AssemblerRunner;
        AssemblerRunner = [this](const TChildCommand& Command) {
            Commands.push_back(Command);
            // Read from disk at the moment the assembler would start, so it shows whether the
            // output had been flushed and made readable by then.
            SourceSeen = Scratch.Read("obj\\a.asm");
            // An empty ObjectWritten plays an assembler that leaves no object file behind.
            if (!ObjectWritten.empty())
                Scratch.Write("obj\\a.obj", ObjectWritten);
            return ExitCode;
        };
    }
    // The replacement captures this fixture, so it must not stay in the global once the fixture is
    // gone.
    void TearDown() override { AssemblerRunner = Saved; }

    // Writes obj\a.asm through the callbacks and closes it.
    void WriteAssemblerSource() {
        Scratch.Write("obj\\placeholder", ""); // makes the object folder
        int32_t handle = Library::OpenWrite(Path("obj\\a.asm"));
        ASSERT_NE(handle, -1);
        Library::Write(handle, "  .model flat\n");
        Library::Close(handle);
    }

    // The runner found in SetUp, kept for TearDown to put back.
    std::function<int32_t(const TChildCommand&)> Saved;
    std::vector<TChildCommand> Commands;
    std::string SourceSeen;
    // Tests change this and ExitCode before WriteAssemblerSource, because the runner reads both
    // during the close.
    std::string ObjectWritten = "assembled object";
    int32_t ExitCode = 0;
};

TEST_F(AssembleOutputTest, AssemblesTheCompleteSourceInItsFolder) {
    WriteAssemblerSource();
    ASSERT_EQ(Commands.size(), 1u);
    EXPECT_EQ(Commands[0].WorkDir, Path("obj"));
    std::string tail = " \"a.asm\", \"a.obj\"";
    // Only the end of the command line is compared in full. The folder in front of tasm32.exe
    // depends on where the test program lies, so the next check looks just for the program's name.
    EXPECT_EQ(Commands[0].CommandLine.substr(Commands[0].CommandLine.size() - tail.size()), tail);
    EXPECT_NE(Commands[0].CommandLine.find("tasm32.exe\" "), std::string::npos);
    EXPECT_EQ(SourceSeen, "  .model flat\n");
    EXPECT_TRUE(Session.Messages.empty());
    EXPECT_FALSE(Session.FAborted);
}

TEST_F(AssembleOutputTest, ObjectGetsTheOptionRecords) {
    // The records follow directly behind what the assembler wrote. BuildOptionRecords is given the
    // object's size, here 16 bytes, as the second argument.
    WriteAssemblerSource();
    EXPECT_EQ(Scratch.Read("obj\\a.obj"),
              ObjectWritten + BuildOptionRecords("-B -O2 -DX", int64_t(ObjectWritten.size())));
}

TEST_F(AssembleOutputTest, NoObjectNoRecords) {
    // The exit code stays 0, so this is a successful run without an object. It must neither create
    // a file just to hold the records nor report a message.
    ObjectWritten.clear();
    WriteAssemblerSource();
    EXPECT_FALSE(Scratch.Exists("obj\\a.obj"));
    EXPECT_TRUE(Session.Messages.empty());
}

struct FailureCase {
    const char* Name;
    int32_t ExitCode;
    std::string Text; // %s: the assembler source
};

void PrintTo(const FailureCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// AssembleOutputTest already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class AssemblerFailure : public AssembleOutputTest,
                         public testing::WithParamInterface<FailureCase> {};

TEST_P(AssemblerFailure, IsAFatalErrorAgainstTheSource) {
    ExitCode = GetParam().ExitCode;
    WriteAssemblerSource();
    ASSERT_EQ(Session.Messages.size(), 1u);
    const ReportedMessage& message = Session.Messages[0];
    EXPECT_EQ(message.Kind, MessageFatal);
    EXPECT_EQ(message.FileName, Path("a.cpp"));
    std::string text = GetParam().Text;
    // The text for an assembler that was not started holds no placeholder and is compared as it
    // stands.
    if (size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, Path("obj\\a.asm"));
    EXPECT_EQ(message.Text, "F0000 " + text);
    EXPECT_TRUE(Session.FAborted);
    EXPECT_EQ(Session.FFatalCount, 1);
    // The runner writes the object in the failing cases as well, so the file exists and must hold
    // exactly those bytes.
    EXPECT_EQ(Scratch.Read("obj\\a.obj"), ObjectWritten) << "no records for a failed object";
}

// As an int32_t the high code is -1073741819. It is negative but not -1, so it must be reported as
// an assembler error and not as a program that was not found: the test for a failed start has to
// compare with -1, not look at the sign.
INSTANTIATE_TEST_SUITE_P(
    ExitCodes, AssemblerFailure,
    testing::Values(FailureCase{"NotStarted", -1, "tasm32.exe not found."},
                    FailureCase{"Error", 1,
                                "Tasm32 returned with an error while assembling the file %s"},
                    FailureCase{"HighCode", int32_t(0xC0000005),
                                "Tasm32 returned with an error while assembling the file %s"}),
    [](const testing::TestParamInfo<FailureCase>& Info) { return std::string(Info.param.Name); });

TEST_F(AssembleOutputTest, AssemblerSourceOnlyIsNotAssembled) {
    // With this set the .asm file is itself the wanted result, so closing it must leave the file
    // in place and start nothing.
    Session.FAsmOnly = true;
    WriteAssemblerSource();
    EXPECT_TRUE(Commands.empty());
    EXPECT_EQ(Scratch.Read("obj\\a.asm"), "  .model flat\n");
}

} // namespace
