/*
 * Checks reading and writing of whole files in a scratch folder, with failures reported as false.
 */
#include "WholeFiles.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace stage::util {
namespace {

using ferrule::test::ScratchDir;

TEST(WholeFilesTest, ReadsTextLargerThanOnePiece) {
    ScratchDir dir;
    const std::string text(100000, 'x');
    dir.Write("a.txt", text + "end");
    // The earlier text has to survive, as the string overload appends to what it is given.
    std::string read = "kept ";
    ASSERT_TRUE(ReadWholeFile(dir / "a.txt", read));
    EXPECT_EQ(read, "kept " + text + "end");
}

TEST(WholeFilesTest, ReadsBytesAndEmptyFiles) {
    ScratchDir dir;
    // The length is passed because the zero in the middle would otherwise end the text after one
    // byte.
    dir.Write("a.bin", std::string("\x80\0\x01", 3));
    dir.Write("empty.bin", "");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(dir / "a.bin", bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x80, 0x00, 0x01}));
    std::vector<uint8_t> none;
    EXPECT_TRUE(ReadWholeFile(dir / "empty.bin", none));
    EXPECT_TRUE(none.empty());
}

TEST(WholeFilesTest, FailsOnAMissingFile) {
    ScratchDir dir;
    std::string text;
    EXPECT_FALSE(ReadWholeFile(dir / "missing.txt", text));
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(ReadWholeFile(dir / "missing.bin", bytes));
}

TEST(WholeFilesTest, WritesOverAnOlderFile) {
    ScratchDir dir;
    // Longer than the new content, so bytes left over from it would show.
    dir.Write("out.bin", "an older and longer content");
    ASSERT_TRUE(WriteWholeFile(dir / "out.bin", {'n', 'e', 'w'}));
    EXPECT_EQ(dir.Read("out.bin"), "new");
}

TEST(WholeFilesTest, FailsWhenTheFileCannotBeCreated) {
    ScratchDir dir;
    // The parent folder is missing, which makes creating the file fail.
    EXPECT_FALSE(WriteWholeFile(dir / "no folder\\out.bin", {1, 2, 3}));
}

} // namespace
} // namespace stage::util
