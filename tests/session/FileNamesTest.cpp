/*
 * Compares the path and text helpers of the session with literal results. One table gives
 * RelativePath a folder and a file name; another sends the same name through the four splitting
 * helpers, so their answers must agree on where the file name begins. The last tests cover
 * trimming, quotes, trailing backslashes and letter case, with bytes above 0x7F among the inputs.
 */
#include <gtest/gtest.h>

#include "session/FileNames.h"

struct RelativeCase {
    // Ends with a backslash in each row, which marks the last part as a folder.
    const char* Base;
    const char* Dest;
    const char* Expected;
};

class RelativeNames : public ::testing::TestWithParam<RelativeCase> {};

TEST_P(RelativeNames, AreShownFromTheCurrentFolder) {
    EXPECT_EQ(RelativePath(GetParam().Base, GetParam().Dest), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RelativeNames,
    ::testing::Values(RelativeCase{"C:\\proj\\", "C:\\proj\\src\\x.cpp", "src\\x.cpp"},
                      RelativeCase{"C:\\proj\\", "C:\\proj\\x.cpp", "x.cpp"},
                      RelativeCase{"C:\\proj\\", "C:\\inc\\x.h", "..\\inc\\x.h"},
                      RelativeCase{"C:\\a\\b\\", "C:\\a\\c\\d\\x", "..\\c\\d\\x"},
                      RelativeCase{"C:\\proj\\", "c:\\PROJ\\Src\\x.cpp", "Src\\x.cpp"},
                      RelativeCase{"C:\\proj\\", "D:\\proj\\x.cpp", "D:\\proj\\x.cpp"},
                      RelativeCase{"C:\\proj\\", "sub\\x.h", "sub\\x.h"},
                      RelativeCase{"C:\\", "C:\\x.cpp", "x.cpp"},
                      RelativeCase{"C:\\proj\\", "C:\\x.cpp", "..\\x.cpp"},
                      RelativeCase{"\\\\srv\\share\\p\\", "\\\\srv\\share\\q\\x", "..\\q\\x"},
                      RelativeCase{"\\\\srv\\share\\p\\", "\\\\other\\share\\x",
                                   "\\\\other\\share\\x"}));

struct PartsCase {
    const char* Name;
    const char* Path;
    const char* Dir;
    const char* FileName;
    const char* WithObj;
};

class FileNameParts : public ::testing::TestWithParam<PartsCase> {};

TEST_P(FileNameParts, SplitAtTheLastDelimiter) {
    const PartsCase& c = GetParam();
    EXPECT_EQ(ExtractFileDir(c.Name), c.Dir);
    EXPECT_EQ(ExtractFilePath(c.Name), c.Path);
    EXPECT_EQ(ExtractFileName(c.Name), c.FileName);
    EXPECT_EQ(ChangeFileExt(c.Name, ".obj"), c.WithObj);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileNameParts,
    ::testing::Values(PartsCase{"C:\\a\\x.cpp", "C:\\a\\", "C:\\a", "x.cpp", "C:\\a\\x.obj"},
                      PartsCase{"C:\\x.cpp", "C:\\", "C:\\", "x.cpp", "C:\\x.obj"},
                      PartsCase{"C:x.cpp", "C:", "C:", "x.cpp", "C:x.obj"},
                      PartsCase{"x", "", "", "x", "x.obj"},
                      PartsCase{"d.x\\a", "d.x\\", "d.x", "a", "d.x\\a.obj"},
                      PartsCase{"a.b.c", "", "", "a.b.c", "a.b.obj"},
                      PartsCase{"\\\\srv\\share\\x.c", "\\\\srv\\share\\", "\\\\srv\\share", "x.c",
                                "\\\\srv\\share\\x.obj"}));

TEST(FileNameText, TrimmingAndQuotes) {
    EXPECT_EQ(TrimControl(" \t x y \r\n"), "x y");
    EXPECT_EQ(TrimControl("\x01\x20"), "");
    // As a signed char 0xA0 is negative, so a plain comparison with the blank would strip it.
    EXPECT_EQ(TrimControl("\xA0x\xA0"), "\xA0x\xA0");
    EXPECT_EQ(Unquote("\"a b\""), "a b");
    EXPECT_EQ(Unquote("\"\""), "");
    // One quote cannot both open and close the text, so it stays.
    EXPECT_EQ(Unquote("\""), "\"");
    EXPECT_EQ(Unquote("\"a"), "\"a");
    EXPECT_EQ(Unquote("a\"b\""), "a\"b\"");
    EXPECT_EQ(ChangeFileExt("a.cpp", ""), "a");
    EXPECT_EQ(ExcludeTrailingBackslashes("C:\\a\\\\"), "C:\\a");
    EXPECT_EQ(IncludeTrailingBackslash("C:"), "C:\\");
    EXPECT_EQ(IncludeTrailingBackslash("C:\\"), "C:\\");
}

TEST(FileNameText, CaseFollowsTheLocale) {
    // Needs an ANSI code page that pairs 0xC9 with 0xE9, such as 1252.
    EXPECT_TRUE(SameTextAnsi("C:\\Caf\xC9", "c:\\caf\xE9"));
    EXPECT_FALSE(SameTextAnsi("a.cpp", "a.cp"));
    EXPECT_EQ(LowerCaseAnsi("A.CPP\xC9"), "a.cpp\xE9");
}
