/*
 * Checks the path and file name helpers against literal results, and the case-blind text functions
 * against one another. Two parameterized suites run one table row per test: paths seen from a base
 * folder, and names cut into their parts. The last two tests build on SameTextAnsi: one shows that
 * it treats printable ASCII as folded bytes, the other uses it as the reference for
 * TSameTextNames.
 */
#include <gtest/gtest.h>

#include "Utils.h"

// Base ends in a backslash in every row. Expected equals Dest where no relative form exists:
// another drive, another server, or a Dest that is relative already.
struct RelativeCase {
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

// Path keeps the delimiter and Dir drops it, so Path followed by FileName gives Name again in
// every row.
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

// The root keeps its backslash even in Dir, since "C:" alone means the current folder of that
// drive. A colon delimits too. In d.x\a the dot belongs to the folder, so .obj is appended; in
// a.b.c only the last dot starts the extension.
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
    // Where char is signed, 0xA0 is negative, and a plain comparison with the space would trim it.
    // It has to stay.
    EXPECT_EQ(TrimControl("\xA0x\xA0"), "\xA0x\xA0");
    EXPECT_EQ(Unquote("\"a b\""), "a b");
    EXPECT_EQ(Unquote("\"\""), "");
    // A lone quote is the first and the last character at once, so looking at both ends is not
    // enough: the length must be at least two.
    EXPECT_EQ(Unquote("\""), "\"");
    EXPECT_EQ(Unquote("\"a"), "\"a");
    EXPECT_EQ(Unquote("a\"b\""), "a\"b\"");
    EXPECT_EQ(ChangeFileExt("a.cpp", ""), "a");
    EXPECT_EQ(ExcludeTrailingBackslashes("C:\\a\\\\"), "C:\\a");
    EXPECT_EQ(IncludeTrailingBackslash("C:"), "C:\\");
    EXPECT_EQ(IncludeTrailingBackslash("C:\\"), "C:\\");
}

// 0xC9 and 0xE9 are the upper and lower case of one accented letter in Windows-1252, which folding
// A to Z alone would miss.
TEST(FileNameText, CaseFollowsTheLocale) {
    EXPECT_TRUE(SameTextAnsi("C:\\Caf\xC9", "c:\\caf\xE9"));
    EXPECT_FALSE(SameTextAnsi("a.cpp", "a.cp"));
    EXPECT_EQ(LowerCaseAnsi("A.CPP\xC9"), "a.cpp\xE9");
}

// What TSameTextNames rests on: between printable ASCII names the locale's
// case-blind comparison is the folded byte comparison. No character is
// ignored, and no two characters that differ beyond letter case compare equal,
// alone or between other characters.
TEST(FileNameText, PrintableAsciiComparesAsFoldedBytes) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (char a = 0x20; a < 0x7F; ++a) {
        // The neighbours x and y reveal a character that the comparison skips, as linguistic
        // comparisons may do with hyphens.
        EXPECT_FALSE(SameTextAnsi(std::string("x") + a + "y", "xy")) << int(a);
        for (char b = 0x20; b < 0x7F; ++b) {
            bool same = fold(a) == fold(b);
            ASSERT_EQ(SameTextAnsi(std::string(1, a), std::string(1, b)), same)
                << int(a) << " " << int(b);
            ASSERT_EQ(SameTextAnsi(std::string("x") + a + "y", std::string("x") + b + "y"), same)
                << int(a) << " " << int(b);
        }
    }
}

// Contains answers as a search with SameTextAnsi over every name added.
TEST(FileNameText, SameTextNamesAnswerAsTheLocaleCompares) {
    // The literal breaks after \xDF because a hex escape takes in all hex digits that follow, and
    // the next letter is e.
    const std::vector<std::string> added = {"obj\\a.obj",
                                            "OBJ\\Caf\xC9.obj",
                                            "stra\xDF"
                                            "e.obj",
                                            "co\xAD"
                                            "op.obj",
                                            "x-y.obj",
                                            ""};
    const std::vector<std::string> probes = {"OBJ\\A.OBJ",
                                             "obj\\a.ob",
                                             "obj\\caf\xE9.obj",
                                             "obj\\cafe.obj",
                                             "STRASSE.OBJ",
                                             "strasse.obj",
                                             "coop.obj",
                                             "CO\xAD"
                                             "OP.OBJ",
                                             "xy.obj",
                                             "X-Y.OBJ",
                                             "x_y.obj",
                                             "",
                                             "obj/a.obj",
                                             "obj\\a.obj ",
                                             "stra\xDF"
                                             "e.obj"};
    TSameTextNames names;
    std::vector<std::string> known;
    // The probes run before each Add, so answers are compared for every size from the empty set
    // up. Expected values come from SameTextAnsi, so the test does not fix whether the locale
    // equates \xDF with ss.
    for (const std::string& name : added) {
        for (const std::string& probe : probes) {
            bool expected = false;
            for (const std::string& k : known)
                expected = expected || SameTextAnsi(k, probe);
            EXPECT_EQ(names.Contains(probe), expected)
                << "probe " << probe << " after " << known.size();
        }
        names.Add(name);
        known.push_back(name);
    }
    EXPECT_TRUE(names.Contains("OBJ\\A.OBJ"));
}
