/*
 * Checks with two tables of paths how ToolDirOf cuts a program path to its folder and how
 * PluginPath joins a folder and a module name. Both tables include the drive root, whose path
 * keeps its closing backslash: ToolDirOf must return it whole, and PluginPath must not double the
 * separator there.
 */
#include "ToolPaths.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using ferrulereg::PluginPath;
using ferrulereg::ToolDirOf;

struct ToolDirRow {
    const char* ProgramPath;
    const char* ToolDir;
};

// GoogleTest prints a failing row through this operator; without it the message would show the
// bytes of the two pointers.
std::ostream& operator<<(std::ostream& Out, const ToolDirRow& Row) {
    return Out << Row.ProgramPath;
}

class ToolDirTest : public testing::TestWithParam<ToolDirRow> {};

TEST_P(ToolDirTest, KeepsThePathUpToTheLastBackslash) {
    EXPECT_EQ(ToolDirOf(GetParam().ProgramPath), GetParam().ToolDir);
}

INSTANTIATE_TEST_SUITE_P(Paths, ToolDirTest,
                         testing::Values(ToolDirRow{"C:\\Program Files\\ferrule\\ferrulereg.exe",
                                                    "C:\\Program Files\\ferrule"},
                                         // Only the drive root keeps its backslash.
                                         ToolDirRow{"C:\\ferrulereg.exe", "C:\\"},
                                         ToolDirRow{"\\\\server\\share\\ferrulereg.exe",
                                                    "\\\\server\\share"},
                                         ToolDirRow{"C:\\a.b\\c\\ferrulereg.exe", "C:\\a.b\\c"},
                                         ToolDirRow{"ferrulereg.exe", ""}));

struct PluginPathRow {
    const char* ToolDir;
    const char* Expected;
};

std::ostream& operator<<(std::ostream& Out, const PluginPathRow& Row) {
    return Out << Row.ToolDir;
}

class PluginPathTest : public testing::TestWithParam<PluginPathRow> {};

TEST_P(PluginPathTest, AppendsTheModuleName) {
    // The module name brings its own leading backslash, so "C:\tools" is simply extended, while
    // "C:\" and the name have one backslash too many between them.
    EXPECT_EQ(PluginPath(GetParam().ToolDir, "\\ferrulePlugin50.dll"), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, PluginPathTest,
    testing::Values(PluginPathRow{"C:\\tools", "C:\\tools\\ferrulePlugin50.dll"},
                    // A drive root already ends with the backslash.
                    PluginPathRow{"C:\\", "C:\\ferrulePlugin50.dll"},
                    PluginPathRow{"\\\\server\\share", "\\\\server\\share\\ferrulePlugin50.dll"}));

} // namespace
