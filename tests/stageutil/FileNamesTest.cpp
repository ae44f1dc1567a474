/*
 * Checks how a file name is split from its path and how its extension is exchanged, the latter
 * through a table of paths.
 */
#include "FileNames.h"

#include <gtest/gtest.h>

namespace stage::util {
namespace {

TEST(FileNamesTest, FileNamePartFollowsTheLastSeparator) {
    EXPECT_EQ(FileNamePart(R"(C:\src\a.asm)"), "a.asm");
    EXPECT_EQ(FileNamePart("src/sub/a"), "a");
    // The colon behind a drive letter counts as a separator too.
    EXPECT_EQ(FileNamePart("C:a.asm"), "a.asm");
    EXPECT_EQ(FileNamePart("a.asm"), "a.asm");
    EXPECT_EQ(FileNamePart(R"(src\)"), "");
}

struct ExtensionRow {
    const char* Path;
    // Carries its own dot.
    const char* Extension;
    const char* Expected;
};

class WithExtensionTest : public testing::TestWithParam<ExtensionRow> {};

TEST_P(WithExtensionTest, ReplacesOnlyTheFileNamesExtension) {
    const auto& row = GetParam();
    EXPECT_EQ(WithExtension(row.Path, row.Extension), row.Expected);
}

// The last dot of the file name counts, so a.b.c becomes a.b.d. A dot in a folder name is left
// alone, and a name without one gets the extension appended.
INSTANTIATE_TEST_SUITE_P(Paths, WithExtensionTest,
                         testing::Values(ExtensionRow{"a.asm", ".obj", "a.obj"},
                                         ExtensionRow{"lib\\x.lib", ".BAK", "lib\\x.BAK"},
                                         ExtensionRow{"x", ".$$$", "x.$$$"},
                                         ExtensionRow{"a.b.c", ".d", "a.b.d"},
                                         ExtensionRow{"my.dir\\x", ".obj", "my.dir\\x.obj"},
                                         ExtensionRow{"C:x", ".obj", "C:x.obj"}));

} // namespace
} // namespace stage::util
