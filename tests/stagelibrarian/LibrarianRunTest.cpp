/*
 * Runs the librarian on real files in a scratch folder and reads the resulting library back from
 * disk. The fixture writes two object files, Run turns names into a command and collects the
 * messages, and Library parses the result for lookups. The tests cover building, updating with a
 * backup, duplicate publics, and failures that must leave an existing library unchanged.
 */
#include "Librarian.h"
#include "LibrarianTestObjects.h"
#include "TestLibraryReader.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace stage::test {
namespace {

using ferrule::test::ScratchDir;

class LibrarianRunTest : public testing::Test {
protected:
    void SetUp() override {
        // This object carries option records behind its module and b.obj does not, so the tests
        // that use both cover both kinds of input.
        Dir.Write("a.obj",
                  AsString(WithOptionRecords(ObjectWithPublics("a.cpp", {"_a", "_shared"}))));
        Dir.Write("b.obj", AsString(ObjectWithPublics("b.cpp", {"_b"})));
    }

    // Gives the full path in the scratch folder, quoted so that blanks in it do not split the
    // name.
    std::string Quoted(const std::string& Relative) const { return "\"" + (Dir / Relative) + "\""; }

    // Builds a command such as "dir\x.lib" +"dir\a.obj" and returns the exit code. Messages is not
    // cleared between calls, so a count checked after a second run includes what the first one
    // reported.
    int Run(const std::string& Library, const std::vector<std::string>& Objects) {
        std::string command = Quoted(Library);
        for (const auto& object : Objects)
            command += " +" + Quoted(object);
        return RunLibrarian(
            command, [this](const LibrarianMessage& Message) { Messages.push_back(Message); });
    }

    TestLibrary Library(const std::string& Relative) const {
        return TestLibrary(AsBytes(Dir.Read(Relative)));
    }

    ScratchDir Dir;
    std::vector<LibrarianMessage> Messages;
};

TEST_F(LibrarianRunTest, BuildsALibraryOfTheObjects) {
    ASSERT_EQ(Run("x.lib", {"a.obj", "b.obj"}), 0);
    EXPECT_TRUE(Messages.empty());
    const TestLibrary library = Library("x.lib");
    const auto pages = library.ModulePages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(library.Lookup("_a"), pages[0]);
    EXPECT_EQ(library.Lookup("_shared"), pages[0]);
    EXPECT_EQ(library.Lookup("_b"), pages[1]);
    // There was no earlier library, so there is nothing to back up.
    EXPECT_FALSE(Dir.Exists("x.BAK"));
    EXPECT_FALSE(Dir.Exists("x.$$$"));
}

TEST_F(LibrarianRunTest, KeepsTheOldLibraryAsBackupAndUpdatesIt) {
    ASSERT_EQ(Run("x.lib", {"a.obj", "b.obj"}), 0);
    // Taken before the update so that the backup can be compared byte for byte.
    const std::string first = Dir.Read("x.lib");
    // A new a.cpp module replaces the old one; c.cpp joins at the end.
    Dir.Write("a.obj", AsString(ObjectWithPublics("A.CPP", {"_a", "_renamed"})));
    Dir.Write("c.obj", AsString(ObjectWithPublics("c.cpp", {"_c"})));
    ASSERT_EQ(Run("x.lib", {"a.obj", "c.obj"}), 0);

    EXPECT_EQ(Dir.Read("x.BAK"), first);
    const TestLibrary library = Library("x.lib");
    const auto pages = library.ModulePages();
    ASSERT_EQ(pages.size(), 3u);
    // The module name A.CPP matches a.cpp regardless of letter case and takes over its place at
    // the front; with a case-sensitive match there would be four modules.
    EXPECT_EQ(library.ModuleNameAt(pages[0]), "A.CPP");
    EXPECT_EQ(library.ModuleNameAt(pages[1]), "b.cpp");
    EXPECT_EQ(library.ModuleNameAt(pages[2]), "c.cpp");
    EXPECT_EQ(library.Lookup("_renamed"), pages[0]);
    // The new module no longer defines this symbol, so its dictionary entry must go with the old
    // module.
    EXPECT_EQ(library.Lookup("_shared"), std::nullopt);
    EXPECT_EQ(library.Lookup("_b"), pages[1]);
    EXPECT_EQ(library.Lookup("_c"), pages[2]);
}

TEST_F(LibrarianRunTest, WarnsAboutADuplicatePublicAndSucceeds) {
    Dir.Write("dup.obj", AsString(ObjectWithPublics("dup.cpp", {"_shared"})));
    // A duplicate public is a warning, so the exit code stays 0 and the library is still written.
    ASSERT_EQ(Run("x.lib", {"a.obj", "dup.obj"}), 0);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Severity, LibrarianSeverity::Warning);
    EXPECT_NE(Messages[0].Text.find("_shared"), std::string::npos);
    EXPECT_NE(Messages[0].Text.find("dup.cpp"), std::string::npos);
    const TestLibrary library = Library("x.lib");
    // The first definition wins, which is the one in a.cpp.
    EXPECT_EQ(library.Lookup("_shared"), library.ModulePages()[0]);
}

struct FailureRow {
    const char* Case;
    // For the row without Content this file is not written, which makes it the missing file.
    const char* Object;
    std::string Content;     // written as Object when not empty
    const char* MessagePart; // besides the file name
};

class LibrarianFailureTest : public LibrarianRunTest,
                             public testing::WithParamInterface<FailureRow> {};

// A failure reports the file, fails the run and leaves an existing library,
// and everything around it, as it was.
TEST_P(LibrarianFailureTest, LeavesTheLibraryAsItWas) {
    const auto& row = GetParam();
    // Builds a library first so that there is something for the failing run to spoil.
    ASSERT_EQ(Run("x.lib", {"b.obj"}), 0);
    const std::string before = Dir.Read("x.lib");
    if (!row.Content.empty())
        Dir.Write(row.Object, row.Content);

    // The good object comes first, so the failure is met after some input has already been
    // accepted, and none of that may reach the library.
    EXPECT_EQ(Run("x.lib", {"a.obj", row.Object}), 1);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Severity, LibrarianSeverity::Error);
    EXPECT_NE(Messages[0].Text.find(Dir / row.Object), std::string::npos) << Messages[0].Text;
    EXPECT_NE(Messages[0].Text.find(row.MessagePart), std::string::npos) << Messages[0].Text;
    EXPECT_EQ(Dir.Read("x.lib"), before);
    EXPECT_FALSE(Dir.Exists("x.BAK"));
    EXPECT_FALSE(Dir.Exists("x.$$$"));
}

// The header record in CutShort states a length of 3, for the name length, the letter m and the
// check byte, but the data stops after the m. The size 5 is given because the literal contains a
// zero byte.
INSTANTIATE_TEST_SUITE_P(Objects, LibrarianFailureTest,
                         testing::Values(FailureRow{"Missing", "missing.obj", "", "Unable to open"},
                                         FailureRow{"Source", "bad.obj", "int f() { return 1; }\n",
                                                    "not a valid OMF object"},
                                         FailureRow{"CutShort", "bad.obj",
                                                    std::string("\x80\x03\x00\x01m", 5),
                                                    "not a valid OMF object"}),
                         [](const auto& Info) { return std::string(Info.param.Case); });

TEST_F(LibrarianRunTest, RefusesToUpdateADamagedLibrary) {
    Dir.Write("x.lib", "not a library");
    EXPECT_EQ(Run("x.lib", {"a.obj"}), 1);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_NE(Messages[0].Text.find("is not an OMF library"), std::string::npos);
    // The unreadable file has to stay as it is rather than be replaced by a new library.
    EXPECT_EQ(Dir.Read("x.lib"), "not a library");
}

TEST_F(LibrarianRunTest, ReportsAMalformedCommand) {
    // Calls RunLibrarian directly because Run writes plus operations only.
    EXPECT_EQ(
        RunLibrarian("\"x.lib\" -\"a.obj\"",
                     [this](const LibrarianMessage& Message) { Messages.push_back(Message); }),
        1);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_NE(Messages[0].Text.find("Invalid librarian command"), std::string::npos);
}

TEST_F(LibrarianRunTest, ReportsALibraryThatCannotBeWritten) {
    // The object can be read, so the error arises from the library path, whose folder does not
    // exist.
    EXPECT_EQ(Run("no such folder\\x.lib", {"b.obj"}), 1);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_NE(Messages[0].Text.find("Unable to write library file"), std::string::npos);
}

} // namespace
} // namespace stage::test
