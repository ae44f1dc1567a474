// The stand-alone compiler's console formats and command line.
#include "CommandLine.h"
#include "ConsoleOutput.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

using namespace stage;
using testing::ElementsAre;

namespace {

// Text starts with the message code where there is one, and the formatter decides where that code
// ends up in the line. Context is 0 for an ordinary message and negative in the cases that try the
// " + " prefix.
struct MessageLineCase {
    int Kind;
    const char* Name;
    int Line;
    int Context;
    const char* Text;
    ConsoleStream Stream;
    const char* Expected;
};

class MessageLines : public testing::TestWithParam<MessageLineCase> {};

TEST_P(MessageLines, FollowTheConsoleFormat) {
    const auto& c = GetParam();
    ConsoleLine line = FormatMessageLine(c.Kind, c.Name, c.Line, c.Context, c.Text);
    EXPECT_EQ(line.Stream, c.Stream);
    EXPECT_EQ(line.Text, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Console, MessageLines,
    testing::Values(
        MessageLineCase{0, "a.c", 1, 0, "H1000 hint", ConsoleStream::Err, "Hint H1000 a.c 1: hint"},
        MessageLineCase{1, "a.c", 2, 0, "W8101 w", ConsoleStream::Err, "Warning W8101 a.c 2: w"},
        MessageLineCase{2, "src\\a.c", 3, 0, "E2209 Unable", ConsoleStream::Err,
                        "Error E2209 src\\a.c 3: Unable"},
        MessageLineCase{3, "a.c", 4, 0, "F1005 deep", ConsoleStream::Err,
                        "Fatal a.c 4: F1005 deep"},
        MessageLineCase{4, "a.c", 5, 0, "plain", ConsoleStream::Out, "a.c 5: plain"},
        MessageLineCase{7, "a.c", 6, 0, "X0000 odd", ConsoleStream::Err, "a.c 6: odd"},
        MessageLineCase{2, "", 0, 0, "E2075 Incorrect", ConsoleStream::Err, "E2075 Incorrect"},
        MessageLineCase{2, "a.c", 3, -1, "E2000 x", ConsoleStream::Err, " + Error E2000 a.c 3: x"},
        MessageLineCase{2, "a.c", 0, -1, "E2000 x", ConsoleStream::Err, "Error E2000 a.c 0: x"},
        MessageLineCase{2, "a.c", 0, -2, "E2000 x", ConsoleStream::Err,
                        " + Error E2000 a.c 0: x"}));

// An empty text introduces the file and ignores the line number, so 0 and 5 give the same "a.c:".
// An empty name passes the text through and drops the line number.
TEST(ContextLines, IntroduceLocateOrPassThrough) {
    EXPECT_EQ(FormatContextLine("a.c", 0, "").Text, "a.c:");
    EXPECT_EQ(FormatContextLine("a.c", 5, "").Text, "a.c:");
    EXPECT_EQ(FormatContextLine("inc\\b.h", 2, "#include inc\\c.h").Text,
              "inc\\b.h 2: #include inc\\c.h");
    EXPECT_EQ(FormatContextLine("", 2, "as is").Text, "as is");
    EXPECT_EQ(FormatContextLine("a.c", 0, "").Stream, ConsoleStream::Out);
}

struct RelativeCase {
    const char* Base;
    const char* Path;
    const char* Expected;
};

class RelativePaths : public testing::TestWithParam<RelativeCase> {};

// The base folder is an argument, so the result does not depend on where the tests run.
TEST_P(RelativePaths, AreShownFromTheCurrentFolder) {
    EXPECT_EQ(RelativePath(GetParam().Base, GetParam().Path), GetParam().Expected);
}

// Folders compare without regard to case, and a closing backslash on the base changes nothing. The
// last part of the path counts as a file name even when it equals the base, hence "..\\b" for
// C:\\a\\b seen from itself. Another drive or a network share has no common root, so such a path
// stays absolute.
INSTANTIATE_TEST_SUITE_P(
    Console, RelativePaths,
    testing::Values(RelativeCase{"C:\\proj", "C:\\proj\\src\\a.cpp", "src\\a.cpp"},
                    RelativeCase{"C:\\proj", "C:\\inc\\x.h", "..\\inc\\x.h"},
                    RelativeCase{"C:\\proj\\", "c:\\PROJ\\a.cpp", "a.cpp"},
                    RelativeCase{"C:\\", "C:\\a.cpp", "a.cpp"},
                    RelativeCase{"C:\\a\\b", "C:\\a\\b", "..\\b"},
                    RelativeCase{"C:\\proj", "D:\\x.h", "D:\\x.h"},
                    RelativeCase{"C:\\proj", "\\\\server\\share\\x.h", "\\\\server\\share\\x.h"}));

// The flag tells how the incoming bytes are encoded: true for UTF-8, where the letter takes two
// bytes, false for a single-byte code page, where it is E4.
TEST(CompilerTexts, ReachTheConsoleInItsCodePage) {
    // "ä" from either back end is 0x84 in code page 437.
    EXPECT_EQ(CompilerTextToConsole("E2401 \xC3\xA4", true), "E2401 \x84");
    EXPECT_EQ(CompilerTextToConsole("E2401 \xE4", false), "E2401 \x84");
}

class Bcc32Arguments : public testing::Test {
protected:
    // Stands in for the disk: response file names and their texts, filled by a test before it
    // calls Parse.
    std::map<std::string, std::string> ResponseFiles;

    Bcc32Command Parse(const std::vector<std::string>& Args) {
        return ParseBcc32Arguments(Args, [this](const std::string& Name, std::string& Text) {
            // A lookup with find adds no entry for an unknown name, and the false below reports
            // the file as unreadable.
            auto it = ResponseFiles.find(Name);
            if (it == ResponseFiles.end())
                return false;
            Text = it->second;
            return true;
        });
    }
};

// Sources lose their quotes, options keep them and are joined by single blanks. The quoted -DX=1
// shows that an option is recognised behind its opening quote.
TEST_F(Bcc32Arguments, SeparateSourcesFromOptionsKeptAsWritten) {
    Bcc32Command c = Parse({"-c", "a.cpp", "/w-par", "-I\"my inc\"", "\"b c.cpp\"", "\"-DX=1\""});
    EXPECT_THAT(c.Sources, ElementsAre("a.cpp", "b c.cpp"));
    EXPECT_EQ(c.CompilerOptions, "-c /w-par -I\"my inc\" \"-DX=1\"");
    EXPECT_FALSE(c.Help);
}

// One object name cannot serve two sources, so only its folder "out" is kept. A folder given with
// -n wins over the one taken from -o.
TEST_F(Bcc32Arguments, NameTheObjectOfOneSourceOrTheFolderOfSeveral) {
    Bcc32Command one = Parse({"-o\"out\\x.obj\"", "a.cpp"});
    EXPECT_EQ(one.ObjectName, "out\\x.obj");
    EXPECT_EQ(one.ObjectDir, "");
    Bcc32Command several = Parse({"-oout\\x.obj", "a.cpp", "b.cpp"});
    EXPECT_EQ(several.ObjectName, "");
    EXPECT_EQ(several.ObjectDir, "out");
    Bcc32Command folder = Parse({"-oout\\x.obj", "-nobj", "a.cpp", "b.cpp"});
    EXPECT_EQ(folder.ObjectDir, "obj");
}

// Case matters here: -h asks for help and -H does not.
TEST_F(Bcc32Arguments, AskForHelpWhateverElseIsGiven) {
    for (const char* help : {"-h", "-?", "/h", "/?", "--help"})
        EXPECT_TRUE(Parse({"-Q", help, "a.cpp"}).Help) << help;
    EXPECT_FALSE(Parse({"-H"}).Help);
}

// The words of a file take the place of its @ argument, so b.cpp lands between a.cpp and d.cpp. A
// file that names itself must not loop for ever, and the -q behind that name still counts.
TEST_F(Bcc32Arguments, ReadResponseFilesInPlace) {
    ResponseFiles["opts.rsp"] = "-c\r\n-Iinc  b.cpp\n";
    ResponseFiles["loop.rsp"] = "@loop.rsp -q";
    Bcc32Command c = Parse({"a.cpp", "@opts.rsp", "@missing.rsp", "@\"loop.rsp\"", "d.cpp"});
    EXPECT_THAT(c.Sources, ElementsAre("a.cpp", "b.cpp", "d.cpp"));
    // Only the first nine characters, "-c -Iinc ", are compared; the test leaves open what the
    // options hold after them.
    EXPECT_EQ(c.CompilerOptions.substr(0, 9), "-c -Iinc ");
    EXPECT_TRUE(c.Quiet);
}

// A quoted program path with a blank in it is one word, and two blanks in a row make no empty
// argument.
TEST(ProcessArguments, DropTheProgramName) {
    EXPECT_THAT(ProcessArguments("\"C:\\a b\\bcc32.exe\" -c  x.cpp"), ElementsAre("-c", "x.cpp"));
    EXPECT_THAT(ProcessArguments("bcc32"), ElementsAre());
}

} // namespace
