/*
 * Checks the exact bytes a session writes for messages, contexts, fatal errors of the driver and
 * progress lines. The fixture points the session at two string sinks, one for standard output and
 * one for standard error, and gives it a current folder by hand. Tables then set the message
 * style, the verbose flag or the console flag on the session, make the call and compare the whole
 * content of the sinks, so text that lands in the wrong stream fails as well.
 */
#include "SessionFixture.h"

namespace {

// A session whose run lies in C:\proj, without touching that folder.
class ConsoleFormats : public ::testing::Test {
protected:
    ConsoleFormats() : S(false) {
        S.SetOutput(Out, Err);
        S.FCurrentDir = "C:\\proj";
        S.FCurrentDirSlash = "C:\\proj\\";
    }
    // Comp32xLoaded is a global that some tests switch on. Resetting it here works after a failed
    // assertion too and keeps text conversion out of the tests that follow.
    ~ConsoleFormats() override { Comp32xLoaded = false; }

    TRecordingSession S;
    TStringSink Out;
    TStringSink Err;
};

struct MessageCase {
    const char* Name;
    // In the rows 0 is a hint, 1 a warning, 2 an error and 3 a fatal error. Kind 4 goes to
    // standard output without a label; the others go to standard error.
    uint8_t Kind;
    const char* FileName;
    int32_t Line;
    // A negative value marks a continuation, shown as " + " in the classic style. With -1 the mark
    // also needs a line number, while -2 gets it even without file and line.
    int32_t Context;
    // The classic style moves the first six characters, identifier and blank, before the file
    // name: "E2451 Undefined" becomes "Error E2451 src\x.cpp 12: Undefined". The text "E1" is
    // shorter than that, so it moves whole and leaves nothing behind the colon. A fatal error
    // keeps its identifier in the text.
    const char* Text;
    const char* Out;
    const char* Err;
    TMessageStyle Style = TMessageStyle::Classic;
};

// GoogleTest finds this by the argument's namespace, so it has to stay beside MessageCase; without
// it a failure would print the raw bytes of the struct.
void PrintTo(const MessageCase& Case, std::ostream* Stream) {
    *Stream << Case.Name;
}

constexpr TMessageStyle Msvc = TMessageStyle::Msvc;

// WithParamInterface adds the parameter alone, because ConsoleFormats already brings in
// testing::Test.
class Messages : public ConsoleFormats, public ::testing::WithParamInterface<MessageCase> {};

} // namespace

TEST_P(Messages, AreWrittenInTheStyleAsked) {
    const MessageCase& c = GetParam();
    S.FMessageStyle = c.Style;
    // The number 1234 shows up in no expected text: the identifier printed is the one at the start
    // of the text.
    EXPECT_EQ(S.ShowMessage(c.Kind, 1234, c.FileName, c.Line, c.Context, c.Text, 9), 0);
    EXPECT_EQ(Out.Text(), c.Out);
    EXPECT_EQ(Err.Text(), c.Err);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Messages,
    ::testing::Values(
        MessageCase{"Error", 2, "C:\\proj\\src\\x.cpp", 12, 0, "E2451 Undefined symbol 'y'", "",
                    "Error E2451 src\\x.cpp 12: Undefined symbol 'y'\n"},
        MessageCase{"Warning", 1, "C:\\proj\\x.cpp", 3, 0, "W8004 'a' is assigned", "",
                    "Warning W8004 x.cpp 3: 'a' is assigned\n"},
        MessageCase{"Hint", 0, "C:\\proj\\x.cpp", 3, 0, "H1000 note", "",
                    "Hint H1000 x.cpp 3: note\n"},
        MessageCase{"Fatal", 3, "C:\\proj\\x.cpp", 0, 0, "F1013 Cannot create file x.obj", "",
                    "Fatal x.cpp 0: F1013 Cannot create file x.obj\n"},
        MessageCase{"Located", 4, "C:\\proj\\x.cpp", 7, 0, "In function f()",
                    "x.cpp 7: In function f()\n", ""},
        MessageCase{"OtherKind", 7, "C:\\proj\\x.cpp", 1, 0, "E9999 odd", "", "x.cpp 1: odd\n"},
        MessageCase{"NoFileName", 2, "", 5, 0, "E2266 No file names given", "",
                    "E2266 No file names given\n"},
        MessageCase{"ShortText", 2, "C:\\proj\\x.cpp", 1, 0, "E1", "", "Error E1x.cpp 1: \n"},
        MessageCase{"ForwardSlashesRelative", 2, "src/y.cpp", 1, 0, "E2000 t", "",
                    "Error E2000 src\\y.cpp 1: t\n"},
        MessageCase{"ParentFolder", 1, "C:\\inc\\a.h", 2, 0, "W8001 t", "",
                    "Warning W8001 ..\\inc\\a.h 2: t\n"},
        MessageCase{"OtherDrive", 1, "D:\\lib\\a.h", 2, 0, "W8001 t", "",
                    "Warning W8001 D:\\lib\\a.h 2: t\n"},
        MessageCase{"ContinuationWithLine", 2, "C:\\proj\\x.cpp", 4, -1, "E2000 t", "",
                    " + Error E2000 x.cpp 4: t\n"},
        MessageCase{"NoContinuationWithoutLine", 2, "C:\\proj\\x.cpp", 0, -1, "E2000 t", "",
                    "Error E2000 x.cpp 0: t\n"},
        MessageCase{"ContinuationBelowMinusOne", 2, "", 0, -2, "E2 t", "", " + E2 t\n"},
        MessageCase{"LocatedContinuation", 4, "C:\\proj\\x.cpp", 4, -1, "t", " + x.cpp 4: t\n", ""},
        // The form editors and CI annotators read.
        MessageCase{"MsvcError", 2, "C:\\proj\\src\\x.cpp", 12, 0, "E2451 Undefined symbol 'y'", "",
                    "src\\x.cpp(12): error E2451: Undefined symbol 'y'\n", Msvc},
        MessageCase{"MsvcWarning", 1, "C:\\inc\\a.h", 3, 0, "W8004 'a' is assigned", "",
                    "..\\inc\\a.h(3): warning W8004: 'a' is assigned\n", Msvc},
        MessageCase{"MsvcHint", 0, "C:\\proj\\x.cpp", 3, 0, "H1000 note", "",
                    "x.cpp(3): warning H1000: note\n", Msvc},
        MessageCase{"MsvcFatal", 3, "C:\\proj\\x.cpp", 2, -1, "F1013 Cannot create file x.obj", "",
                    "x.cpp(2): fatal error F1013: Cannot create file x.obj\n", Msvc},
        MessageCase{"MsvcFatalWithoutIdentifier", 3, "x.cpp", 2, 0, "Out of memory", "",
                    "x.cpp(2): fatal error: Out of memory\n", Msvc},
        MessageCase{"MsvcWithoutLine", 2, "C:\\proj\\x.cpp", 0, 0, "E2000 t", "",
                    "x.cpp: error E2000: t\n", Msvc},
        MessageCase{"MsvcLocatedIsANote", 4, "C:\\proj\\x.cpp", 7, 0, "E1234 is text",
                    "x.cpp(7): note: E1234 is text\n", "", Msvc},
        MessageCase{"MsvcOtherKindIsANote", 7, "C:\\proj\\x.cpp", 1, 0, "E9999 odd", "",
                    "x.cpp(1): note E9999: odd\n", Msvc},
        MessageCase{"MsvcShortText", 2, "C:\\proj\\x.cpp", 1, 0, "E1", "", "x.cpp(1): error: E1\n",
                    Msvc},
        MessageCase{"MsvcNoIdentifierWithoutItsBlank", 2, "C:\\proj\\x.cpp", 1, 0, "E20001", "",
                    "x.cpp(1): error: E20001\n", Msvc},
        MessageCase{"MsvcNoFileName", 2, "", 5, 0, "E2266 No file names given", "",
                    "E2266 No file names given\n", Msvc}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(ConsoleFormats, CompilerTextIsConvertedButNamesAreNot) {
    Comp32xLoaded = true;
    // UTF-8 é, in the OEM code page 437 the byte 0x82; the name's ANSI é stays.
    S.ShowMessage(2, 1, "C:\\proj\\caf\xE9.cpp", 1, 0, "E2451 caf\xC3\xA9", 0);
    // Only the compiler's text is converted, C3 A9 to 82. The file name keeps its E9, which a
    // conversion of the finished line would not leave alone.
    EXPECT_EQ(Err.Text(), "Error E2451 caf\xE9.cpp 1: caf\x82\n");
}

struct ContextCase {
    const char* Name;
    const char* FileName;
    int32_t Line;
    const char* Text;
    const char* Out;
    TMessageStyle Style = TMessageStyle::Classic;
};

void PrintTo(const ContextCase& Case, std::ostream* Stream) {
    *Stream << Case.Name;
}

class Contexts : public ConsoleFormats, public ::testing::WithParamInterface<ContextCase> {};

TEST_P(Contexts, GoToStandardOutput) {
    const ContextCase& c = GetParam();
    // Conversion is on for all rows, which lets the row without a file name show that its text
    // still passes unconverted.
    Comp32xLoaded = true;
    S.FMessageStyle = c.Style;
    EXPECT_EQ(S.ShowContext(4, 0, c.FileName, c.Line, 0, c.Text), 0);
    EXPECT_EQ(Out.Text(), c.Out);
    EXPECT_EQ(Err.Text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, Contexts,
    ::testing::Values(ContextCase{"FileIntroduction", "C:\\proj\\src\\x.cpp", 0, "ignored",
                                  "src\\x.cpp:\n"},
                      ContextCase{"EmptyText", "C:\\proj\\x.cpp", 5, "", "x.cpp:\n"},
                      ContextCase{"Line", "C:/proj/x.cpp", 5, "caf\xC3\xA9", "x.cpp 5: caf\x82\n"},
                      ContextCase{"RelativeStaysAsGiven", "sub/x.cpp", 5, "t", "sub\\x.cpp 5: t\n"},
                      ContextCase{"NoFileTextUnconverted", "", 5, "caf\xC3\xA9", "caf\xC3\xA9\n"},
                      ContextCase{"MsvcNote", "C:/proj/x.cpp", 5, "caf\xC3\xA9",
                                  "x.cpp(5): note: caf\x82\n", TMessageStyle::Msvc},
                      ContextCase{"MsvcFileIntroductionStays", "C:\\proj\\src\\x.cpp", 0, "ignored",
                                  "src\\x.cpp:\n", TMessageStyle::Msvc},
                      ContextCase{"MsvcNoFileTextAlone", "", 5, "t", "t\n", TMessageStyle::Msvc}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(ConsoleFormats, FatalOfTheDriverIsOneLineOnStandardError) {
    S.ShowFatal("Cannot write to file");
    EXPECT_EQ(Err.Text(), "Cannot write to file\n");
    EXPECT_EQ(Out.Text(), "");
}

struct ProgressOutputCase {
    bool Verbose;
    bool Console;
    std::string Expected;
};

class ProgressLines : public ConsoleFormats,
                      public ::testing::WithParamInterface<ProgressOutputCase> {};

// The first return goes to the start of the line, 78 blanks cover the old text, and the second
// return lets new text begin at the left edge.
const std::string Clear = "\r" + std::string(78, ' ') + "\r";

TEST_P(ProgressLines, OverwriteOnAConsoleAndFollowEachOtherWhenRedirected) {
    TCompilerFile file("C:\\proj\\src\\a.cpp", nullptr, "a.obj");
    S.FCurrent = &file;
    // The progress line shows this count with the name of FCurrent, not the header or the numbers
    // passed to ShowProgress.
    S.FCurrentLines = 1234;
    S.FVerbose = GetParam().Verbose;
    S.FConsoleOutput = GetParam().Console;
    S.ShowProgress("C:\\proj\\inc\\header.h", 1, 2);
    S.ShowContext(4, 0, "C:\\proj\\src\\a.cpp", 0, 0, "");
    // The session outlives the local file, so the pointer must be gone before the test body ends.
    S.FCurrent = nullptr;
    EXPECT_EQ(Out.Text(), GetParam().Expected);
}

// On a console the progress line ends in a return so that the next text overwrites it; redirected
// output gets a line feed. The blanks of Clear appear only with both verbose and console set.
INSTANTIATE_TEST_SUITE_P(
    Table, ProgressLines,
    ::testing::Values(ProgressOutputCase{true, true,
                                         Clear + "src\\a.cpp(1234)\r" + Clear + "src\\a.cpp:\n"},
                      ProgressOutputCase{true, false, "src\\a.cpp(1234)\nsrc\\a.cpp:\n"},
                      ProgressOutputCase{false, true, "src\\a.cpp(1234)\rsrc\\a.cpp:\n"}));

TEST_F(ConsoleFormats, ErrorsDoNotClearTheProgressLine) {
    S.FVerbose = true;
    S.FConsoleOutput = true;
    S.ShowMessage(2, 1, "C:\\proj\\a.cpp", 1, 0, "E2000 t", 0);
    EXPECT_EQ(Out.Text(), "");
    // The error above left standard output empty, so the whole text here comes from this kind 4
    // message. It clears the line even though no progress was shown before.
    S.ShowMessage(4, 1, "C:\\proj\\a.cpp", 1, 0, "t", 0);
    EXPECT_EQ(Out.Text(), Clear + "a.cpp 1: t\n");
}
