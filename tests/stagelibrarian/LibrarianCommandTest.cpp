/*
 * Checks how ParseLibrarianCommand splits a command string into one library name and a list of
 * object names, or refuses it with an error text. No files are touched; the rows are plain
 * strings.
 */
#include "Librarian.h"

#include <gtest/gtest.h>

namespace stage {
namespace {

struct CommandRow {
    const char* Case;
    const char* Command;
    bool Valid;
    const char* Library;
    // Compared as a whole, so the order in the command must be kept as well as the names.
    std::vector<std::string> Objects;
};

class LibrarianCommandTest : public testing::TestWithParam<CommandRow> {};

TEST_P(LibrarianCommandTest, SplitsTheCommand) {
    const auto& row = GetParam();
    LibrarianCommand command;
    std::string error;
    // ASSERT ends the test on a wrong verdict, so the names below are compared after a successful
    // parse.
    ASSERT_EQ(ParseLibrarianCommand(row.Command, command, error), row.Valid) << error;
    if (!row.Valid) {
        EXPECT_FALSE(error.empty());
        return;
    }
    EXPECT_EQ(command.Library, row.Library);
    EXPECT_EQ(command.Objects, row.Objects);
}

// WithoutQuotes shows that a tab separates names too and that blanks may stand between the plus
// and its name. An object without a plus counts as a second library name and is refused, as is the
// minus operation.
INSTANTIATE_TEST_SUITE_P(
    Commands, LibrarianCommandTest,
    testing::Values(
        CommandRow{"AsTheDriverBuildsIt",
                   R"("lib\x.lib" +"a.obj" +"b.obj")",
                   true,
                   "lib\\x.lib",
                   {"a.obj", "b.obj"}},
        CommandRow{"LibraryOnly", R"("x.lib")", true, "x.lib", {}},
        CommandRow{"BlanksInsideQuotes",
                   R"("my lib.lib" +"obj dir\a b.obj")",
                   true,
                   "my lib.lib",
                   {"obj dir\\a b.obj"}},
        CommandRow{"WithoutQuotes", "x.lib +a.obj\t+ b.obj", true, "x.lib", {"a.obj", "b.obj"}},
        CommandRow{"Empty", "", false, "", {}},
        CommandRow{"EmptyLibraryName", R"("" +"a.obj")", false, "", {}},
        CommandRow{"UnclosedQuote", R"("x.lib" +"a.obj)", false, "", {}},
        CommandRow{"PlusWithoutName", R"("x.lib" +)", false, "", {}},
        CommandRow{"RemoveOperation", R"("x.lib" -"a.obj")", false, "", {}},
        CommandRow{"SecondLibraryName", R"("x.lib" "a.obj")", false, "", {}}),
    [](const auto& Info) { return std::string(Info.param.Case); });

} // namespace
} // namespace stage
