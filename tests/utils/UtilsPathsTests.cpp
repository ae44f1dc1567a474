/*
 * Checks the path helpers and the queries that ask Windows about files, folders and the
 * environment. The pure text functions run through tables of rows, each with its input and
 * expected result. The others work on real files in a ScratchDir. CurrentDirTest and
 * EnvironmentTest save the current directory and the TMP variable when they are built and put them
 * back when they are destroyed, because both belong to the whole process and would otherwise
 * affect later tests.
 */
#include "TestSupport.h"
#include "Utils.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

using ferrule::test::ScratchDir;

std::string CurrentDirectory() {
    char buffer[MAX_PATH];
    // On success the length excludes the closing zero byte, so it is the exact size of the string.
    DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
    return std::string(buffer, length);
}

// Makes a folder the current directory for one test and restores the old one.
class CurrentDirTest : public testing::Test {
protected:
    // The destructor body runs before the member Scratch is destroyed. The process has thus left
    // the scratch folder when its removal starts; Windows does not remove a folder that is a
    // current directory.
    ~CurrentDirTest() override { SetCurrentDirectoryA(FSaved.c_str()); }
    void Enter(const std::string& Dir) { ASSERT_TRUE(SetCurrentDirectoryA(Dir.c_str())) << Dir; }

    ScratchDir Scratch;

private:
    // Read while the fixture is built, before a test can call Enter.
    std::string FSaved = CurrentDirectory();
};

TEST(ToBackslashes, TurnsEveryForwardSlash) {
    EXPECT_EQ(ToBackslashes("a/b\\c/"), "a\\b\\c\\");
    EXPECT_EQ(ToBackslashes("a\\b"), "a\\b");
    EXPECT_EQ(ToBackslashes(""), "");
}

struct ElementRow {
    std::string Path;
    std::string Element;
    std::string Rest;
};

class ExtractFirstPathElementTest : public testing::TestWithParam<ElementRow> {};

TEST_P(ExtractFirstPathElementTest, TakesTheFirstNonEmptyElement) {
    std::string path = GetParam().Path;
    // The old content shows that the element is overwritten even when the path holds none and the
    // result is empty.
    std::string element = "stale";
    ExtractFirstPathElement(path, element);
    EXPECT_EQ(element, GetParam().Element);
    EXPECT_EQ(path, GetParam().Rest);
}

// Leading separators are skipped, and the one behind the element is dropped with it: of three
// backslashes and "a\b", "a" is taken and "b" remains. Both kinds of slash separate, but those in
// the rest are not converted. A path of separators alone leaves both strings empty.
INSTANTIATE_TEST_SUITE_P(Paths, ExtractFirstPathElementTest,
                         testing::Values(ElementRow{"\\\\\\a\\b", "a", "b"},
                                         ElementRow{"abc", "abc", ""},
                                         ElementRow{"a/b\\c", "a", "b\\c"},
                                         ElementRow{"a\\", "a", ""}, ElementRow{"\\/", "", ""},
                                         ElementRow{"", "", ""}));

struct ExpandRow {
    std::string Base;
    std::string Path;
    std::string Expected;
};

class ExpandRelativePathTest : public testing::TestWithParam<ExpandRow> {};

TEST_P(ExpandRelativePathTest, ResolvesAgainstTheBase) {
    EXPECT_EQ(ExpandRelativePath(GetParam().Base, GetParam().Path), GetParam().Expected)
        << GetParam().Base << " + " << GetParam().Path;
}

// Elements are applied to the base from left to right. From C:\proj\sub, "../x/../y" first drops
// sub, then adds x, drops it again and adds y, which gives C:\proj\y. Forward slashes become
// backslashes, while empty elements, single dots and a trailing backslash vanish. "D:x" comes back
// unchanged, but a bare "C:" is appended like an ordinary name.
INSTANTIATE_TEST_SUITE_P(
    Paths, ExpandRelativePathTest,
    testing::Values(ExpandRow{"C:\\proj\\", "..\\inc", "C:\\inc"},
                    ExpandRow{"C:\\proj\\", "./src/a.c", "C:\\proj\\src\\a.c"},
                    ExpandRow{"C:\\proj", "a\\.\\\\b\\", "C:\\proj\\a\\b"},
                    ExpandRow{"C:\\proj\\sub", "..", "C:\\proj"},
                    ExpandRow{"C:\\proj\\sub", "../x/../y", "C:\\proj\\y"},
                    // ".." keeps the backslash behind the drive and stops at the root.
                    ExpandRow{"C:\\proj", "..", "C:\\"}, ExpandRow{"C:\\proj\\", "..\\..", "C:\\"},
                    ExpandRow{"C:\\a", "..\\..\\x", "C:\\x"}, ExpandRow{"C:\\", "..\\x", "C:\\x"},
                    ExpandRow{"C:\\", "x", "C:\\x"},
                    // Names that begin with a dot but are not "." or "..".
                    ExpandRow{"C:\\proj", ".git\\config", "C:\\proj\\.git\\config"},
                    ExpandRow{"C:\\proj", "...\\a", "C:\\proj\\...\\a"},
                    // Rooted, drive-qualified and UNC paths.
                    ExpandRow{"C:\\proj", "\\lib\\x.lib", "C:\\lib\\x.lib"},
                    ExpandRow{"C:\\proj", "D:\\x\\y", "D:\\x\\y"},
                    ExpandRow{"C:\\proj", "D:x", "D:x"},
                    ExpandRow{"C:\\proj", "C:", "C:\\proj\\C:"},
                    ExpandRow{"C:\\proj", "\\\\srv\\share\\f", "\\\\srv\\share\\f"},
                    // A UNC base: its server and share are the drive part and the root.
                    ExpandRow{"\\\\srv\\share\\dir", "\\inc", "\\\\srv\\share\\inc"},
                    ExpandRow{"\\\\srv\\share\\dir", "..\\..\\x", "\\\\srv\\share\\x"},
                    ExpandRow{"\\\\srv\\share\\dir\\", "a", "\\\\srv\\share\\dir\\a"},
                    // An empty path gives the base without its trailing backslash.
                    ExpandRow{"C:\\proj\\", "", "C:\\proj"}, ExpandRow{"C:\\proj", "", "C:\\proj"},
                    ExpandRow{"", "", ""}));

TEST_F(CurrentDirTest, EmptyBaseIsTheCurrentDirectory) {
    Enter(Scratch.Path());
    // The scratch path has no trailing backslash, so one has to be put in before the name.
    EXPECT_EQ(ExpandRelativePath("", "x"), Scratch.Path() + "\\x");
    EXPECT_EQ(ExpandRelativePath("", "..\\x"), ExpandRelativePath(Scratch.Path(), "..\\x"));
    // The root is the one current directory that already ends in a backslash, which must not be
    // doubled.
    Enter("C:\\");
    EXPECT_EQ(ExpandRelativePath("", "x"), "C:\\x");
}

TEST(ExpandOptionalPath, EmptyPathStaysEmpty) {
    // ExpandRelativePath would return the base here; this variant keeps an unset path recognisable
    // as unset.
    EXPECT_EQ(ExpandOptionalPath("C:\\proj", ""), "");
    EXPECT_EQ(ExpandOptionalPath("C:\\proj", "out\\a.obj"), "C:\\proj\\out\\a.obj");
}

struct ExtRow {
    std::string FileName;
    std::string Ext;
    bool Expected;
};

class HasFileExtTest : public testing::TestWithParam<ExtRow> {};

TEST_P(HasFileExtTest, ComparesTheLastExtension) {
    EXPECT_EQ(HasFileExt(GetParam().FileName, GetParam().Ext), GetParam().Expected)
        << GetParam().FileName << " " << GetParam().Ext;
}

// Only the text from the last dot of the file name counts, compared as a whole and without regard
// to case. So "a.tar.cc" has the extension .cc, "a.cc.bak" does not, and a dot in a folder name is
// ignored behind either kind of slash.
INSTANTIATE_TEST_SUITE_P(
    Names, HasFileExtTest,
    testing::Values(ExtRow{"a.asm", ".asm", true}, ExtRow{"FILE.ASM", ".asm", true},
                    ExtRow{"x\\y.Cc", ".cc", true}, ExtRow{"a.tar.cc", ".cc", true},
                    ExtRow{"a.cc.bak", ".cc", false}, ExtRow{"a.as", ".asm", false},
                    ExtRow{"a.asmx", ".asm", false}, ExtRow{"noext", ".asm", false},
                    ExtRow{"dir.asm\\file", ".asm", false}, ExtRow{"dir.asm/file", ".asm", false},
                    ExtRow{"", ".asm", false},
                    // Only the letters A to Z fold: Ä (0xC4) is not ä (0xE4).
                    ExtRow{"x.\xC4sm", ".\xE4sm", false}, ExtRow{"x.\xE4sm", ".\xE4sm", true}));

// ---- File and system queries ------------------------------------------------

TEST(CompilerDir, IsTheProgramFolder) {
    // The expected folder comes from the build as a Unix path and must be brought into Windows
    // form before it can be compared.
    EXPECT_EQ(CompilerDir, ferrule::test::WindowsPath(FERRULE_TEST_BIN_DIR));
}

struct StampRow {
    int Year, Month, Day, Hour, Minute, Second;
    // The date is in the high word and the time in the low one. In 0x50215000, 0x5021 holds 40
    // years after 1980, month 1 and day 1, and 0x5000 holds hour 10.
    int32_t Expected; // with the time zone UTC
};

class FileTimeStampTest : public testing::TestWithParam<StampRow> {
protected:
    ScratchDir Scratch;
};

TEST_P(FileTimeStampTest, GivesTheLocalDosTime) {
    const StampRow& row = GetParam();
    Scratch.Write("a.h", "x");
    // The time must be set after the write, which would otherwise replace it with the current
    // time.
    Scratch.SetTime("a.h", row.Year, row.Month, row.Day, row.Hour, row.Minute, row.Second);
    EXPECT_EQ(FileTimeStamp(Scratch / "a.h"), row.Expected);
}

// The format covers the years 1980 to 2107, and times just outside give -1. The stamp of the last
// valid moment is negative as a signed number too, so callers must test for -1 and not for a value
// below 0. An odd second is rounded down: 59 is stored as 29 pairs, 0x1D.
INSTANTIATE_TEST_SUITE_P(Times, FileTimeStampTest,
                         testing::Values(StampRow{2020, 1, 1, 10, 0, 0, 0x50215000},
                                         // Seconds count in twos.
                                         StampRow{2020, 1, 1, 10, 0, 59, 0x5021501D},
                                         StampRow{1980, 1, 1, 0, 0, 0, 0x00210000},
                                         StampRow{2107, 12, 31, 23, 59, 58, int32_t(0xFF9FBF7D)},
                                         StampRow{1979, 12, 31, 23, 59, 59, -1},
                                         StampRow{1970, 1, 1, 0, 0, 0, -1},
                                         StampRow{2108, 1, 1, 0, 0, 0, -1}));

TEST(FileTimeStamp, WorksForFoldersAndFailsForMissingFiles) {
    ScratchDir scratch;
    scratch.Write("sub\\a.h", "x");
    // Creating the file in the folder changes the folder's own time, so this has to follow the
    // write.
    scratch.SetTime("sub", 2020, 1, 1, 10, 0, 0);
    EXPECT_EQ(FileTimeStamp(scratch / "sub"), 0x50215000);
    EXPECT_EQ(FileTimeStamp(scratch / "missing.h"), -1);
    EXPECT_EQ(FileTimeStamp(""), -1);
}

class EnvironmentTest : public CurrentDirTest {
protected:
    ~EnvironmentTest() override {
        // A null value deletes the variable, so a TMP that was not set before the test is not left
        // behind as an empty one.
        SetEnvironmentVariableA("TMP", FSavedTmp.empty() ? nullptr : FSavedTmp.c_str());
    }

private:
    static std::string Variable(const char* Name) {
        char buffer[MAX_PATH];
        DWORD length = GetEnvironmentVariableA(Name, buffer, sizeof buffer);
        // A length of at least the buffer size means that the value did not fit and the buffer
        // cannot be used. A missing variable gives length 0, so both cases end as an empty string.
        return length < sizeof buffer ? std::string(buffer, length) : std::string();
    }
    std::string FSavedTmp = Variable("TMP");
};

TEST_F(EnvironmentTest, TempDirHasNoTrailingBackslash) {
    std::string temp = GetTempDir();
    ASSERT_FALSE(temp.empty());
    EXPECT_NE(temp.back(), '\\');
    EXPECT_NE(GetFileAttributesA(temp.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);

    // The backslash is added on purpose, to show that GetTempDir follows TMP and strips the
    // backslash from it.
    ASSERT_TRUE(SetEnvironmentVariableA("TMP", (Scratch.Path() + "\\").c_str()));
    EXPECT_EQ(GetTempDir(), Scratch.Path());
}

TEST_F(EnvironmentTest, SearchFindsSystemAndCurrentDirectoryFiles) {
    std::string kernel = SearchFilePath("kernel32.dll");
    // The 13 characters are the backslash and "kernel32.dll". The check must stop the test here,
    // because a shorter result would make the subtraction below wrap around.
    ASSERT_GT(kernel.size(), 13u);
    // Case is ignored because the spelling of the system file name is up to Windows.
    EXPECT_EQ(_stricmp(kernel.substr(kernel.size() - 13).c_str(), "\\kernel32.dll"), 0) << kernel;
    EXPECT_NE(FileTimeStamp(kernel), -1);

    Scratch.Write("only-here.txt", "x");
    Enter(Scratch.Path());
    // The search gets a bare name but must return the full path.
    EXPECT_EQ(SearchFilePath("only-here.txt"), Scratch / "only-here.txt");

    EXPECT_EQ(SearchFilePath("no-such-file-4f1c.dll"), "");
    EXPECT_EQ(SearchFilePath(""), "");
}

} // namespace
