// The librarian command and building a library through MakeLibrary.
#include <stdexcept>

#include "FakeCompilerLibrary.h"
#include "SessionFixture.h"

namespace {

using Strings = std::vector<std::string>;

struct CommandCase {
    const char* Name;
    std::string LibFile;
    Strings Objects;
    std::string Command;
};

// Found by GoogleTest through the argument's namespace, so a failure shows the case name.
void PrintTo(const CommandCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class LibraryCommandText : public testing::TestWithParam<CommandCase> {};

TEST_P(LibraryCommandText, QuotesTheLibraryAndAddsEachObject) {
    EXPECT_EQ(LibraryCommand(GetParam().LibFile, GetParam().Objects), GetParam().Command);
}

// Each object is quoted by itself behind a plus sign, so blanks need no further treatment. With no
// objects, the quoted library stands alone.
INSTANTIATE_TEST_SUITE_P(
    Commands, LibraryCommandText,
    testing::Values(CommandCase{"TwoObjects",
                                "lib\\x.lib",
                                {"a.obj", "b.obj"},
                                "\"lib\\x.lib\" +\"a.obj\" +\"b.obj\""},
                    CommandCase{"NoObject", "x.lib", {}, "\"x.lib\""},
                    CommandCase{"BlanksStayInside",
                                "C:\\my libs\\x.lib",
                                {"C:\\my objs\\a b.obj"},
                                "\"C:\\my libs\\x.lib\" +\"C:\\my objs\\a b.obj\""},
                    CommandCase{"SourceNamesAsGiven", "x.lib", {"a.cpp"}, "\"x.lib\" +\"a.cpp\""}),
    [](const testing::TestParamInfo<CommandCase>& Info) { return std::string(Info.param.Name); });

// A name that would close its quotes early could add objects of its own.
TEST(LibraryCommandText, NameThatCannotBeQuotedIsRefused) {
    EXPECT_THROW(LibraryCommand("x.lib", {"a.obj\" +\"evil.obj"}), std::runtime_error);
    EXPECT_THROW(LibraryCommand("x.lib\" -+\"a.obj", {}), std::runtime_error);
    // A line break is refused as well as a quote.
    EXPECT_THROW(LibraryCommand("x.lib", {std::string("a\nb.obj")}), std::runtime_error);
}

// Library is built with the fixture, before a test body runs, so the imports are already
// registered when WithObjects asks for the session.
class BuildLibrary : public SessionFixture {
protected:
    TRecordingSession& WithObjects(const Strings& Objects) {
        Session(true).FObjectFiles = Objects;
        return Session();
    }

    FakeCompilerLibrary Library;
};

TEST_F(BuildLibrary, HandsTheCommandToTheLibrarian) {
    EXPECT_TRUE(WithObjects({"a.obj", "b.obj"}).BuildLibrary("lib\\x.lib", false));
    EXPECT_EQ(Library.LibraryCommands, (Strings{"\"lib\\x.lib\" +\"a.obj\" +\"b.obj\""}));
}

TEST_F(BuildLibrary, AnyResultButZeroIsAFailure) {
    // Zero alone is success. 0x100 has a zero low byte, so it would pass as success if the result
    // were cut down to one byte.
    for (int32_t result : {1, -1, 0x100}) {
        Library.Librarian = [=](const std::string&) { return result; };
        EXPECT_FALSE(WithObjects({"a.obj"}).BuildLibrary("x.lib", false)) << result;
    }
}

TEST_F(BuildLibrary, BackupGoesUnlessKept) {
    Scratch.Write("x.lib", "library");
    Scratch.Write("x.BAK", "backup");
    // The default librarian touches no files, so whatever happens to x.BAK is the work of
    // BuildLibrary. True keeps the backup; the second call passes false.
    WithObjects({"a.obj"}).BuildLibrary(At("x.lib"), true);
    EXPECT_TRUE(Scratch.Exists("x.BAK"));
    Session().BuildLibrary(At("x.lib"), false);
    EXPECT_FALSE(Scratch.Exists("x.BAK"));
    EXPECT_TRUE(Scratch.Exists("x.lib"));
}

TEST_F(BuildLibrary, BackupGoesAfterAFailureToo) {
    // The backup appears while the librarian runs, so it can only be gone afterwards if the
    // deletion follows the MakeLibrary call and does not depend on its result.
    Library.Librarian = [&](const std::string&) {
        Scratch.Write("x.BAK", "backup of this build");
        return 1;
    };
    EXPECT_FALSE(WithObjects({"a.obj"}).BuildLibrary(At("x.lib"), false));
    EXPECT_FALSE(Scratch.Exists("x.BAK"));
}

} // namespace
