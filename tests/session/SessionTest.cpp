/*
 * Checks how a session keeps its lists of sources and object files, derives object names and
 * folders, and remembers file dates. Relative names resolve in the scratch folder, which is the
 * current directory, and At() gives the absolute form expected back.
 */
#include "SessionFixture.h"
#include "session/FileAccess.h"

using Strings = std::vector<std::string>;

class SessionFiles : public SessionFixture {};

TEST_F(SessionFiles, ObjectNameFollowsTheObjectFolder) {
    TRecordingSession& s = Session();
    EXPECT_EQ(s.AddFile("src\\a.cpp", "", -1)->ObjName, "src\\a.obj");
    EXPECT_EQ(s.AddFile("noext", "", -1)->ObjName, "noext.obj");
    // The dot belongs to the folder, so the name has no extension to replace and .obj is appended.
    EXPECT_EQ(s.AddFile("a.b\\c", "", -1)->ObjName, "a.b\\c.obj");
    EXPECT_EQ(s.AddFile("x.cpp", "given.obj", -1)->ObjName, "given.obj");
    s.SetObjectDir("obj");
    EXPECT_EQ(s.FObjectDir, At("obj"));
    // With an object folder set, the source's own folder src is dropped and only the base name is
    // kept.
    EXPECT_EQ(s.AddFile("src\\b.cpp", "", -1)->ObjName, At("obj\\b.obj"));
    EXPECT_EQ(s.AddFile("", "", -1), nullptr);
}

TEST_F(SessionFiles, IndexInsertsOrAppends) {
    TRecordingSession& s = Session();
    s.AddFile("a.cpp", "", -1);
    s.AddFile("b.cpp", "", 0);
    // An index past the end appends like -1: the list goes a, then b a, then b a c.
    s.AddFile("c.cpp", "", 99);
    ASSERT_EQ(s.FileCount(), 3);
    EXPECT_EQ(s.GetFile(0)->FileName, "b.cpp");
    EXPECT_EQ(s.GetFile(2)->FileName, "c.cpp");
    EXPECT_TRUE(s.IsFileListed("A.CPP"));
    EXPECT_FALSE(s.IsFileListed("d.cpp"));
}

struct ObjectDirCase {
    const char* Dir;
    const char* Relative; // expected, below the scratch folder; null: cleared
};

class ObjectDirs : public SessionFixture, public ::testing::WithParamInterface<ObjectDirCase> {};

TEST_P(ObjectDirs, AreAbsoluteWithoutTrailingBackslash) {
    TRecordingSession& s = Session();
    // A folder is set first so that the empty-string case proves clearing, not just an untouched
    // initial value.
    s.SetObjectDir("something");
    s.SetObjectDir(GetParam().Dir);
    EXPECT_EQ(s.FObjectDir, GetParam().Relative ? At(GetParam().Relative) : "");
}

INSTANTIATE_TEST_SUITE_P(Table, ObjectDirs,
                         ::testing::Values(ObjectDirCase{"", nullptr}, ObjectDirCase{"obj", "obj"},
                                           ObjectDirCase{"obj\\", "obj"},
                                           ObjectDirCase{"a/b", "a\\b"},
                                           ObjectDirCase{"a\\..\\c", "c"}));

TEST_F(SessionFiles, ObjectFilesAreListedOnceInAnyCase) {
    TRecordingSession& s = Session();
    s.AddObjectFile("a.obj");
    s.AddObjectFile("A.OBJ");
    s.AddObjectFile("b.obj");
    EXPECT_EQ(s.FObjectFiles, (Strings{"a.obj", "b.obj"}));
}

TEST_F(SessionFiles, ObjectFilesListedDirectlyCountForTheTest) {
    TRecordingSession& s = Session();
    // The parser lists objects named on the command line directly.
    s.FObjectFiles.push_back("lib\\X.OBJ");
    // Skipped because the check has to cover FObjectFiles itself, ignoring case; a separate set
    // filled only by AddObjectFile would miss names pushed directly.
    s.AddObjectFile("lib\\x.obj");
    s.AddObjectFile("y.obj");
    s.FObjectFiles.push_back("Z.obj");
    s.AddObjectFile("z.OBJ");
    s.AddObjectFile("Y.obj");
    EXPECT_EQ(s.FObjectFiles, (Strings{"lib\\X.OBJ", "y.obj", "Z.obj"}));
}

TEST_F(SessionFiles, FileDatesAreCachedWithExistence) {
    Scratch.Write("a.h", "");
    TRecordingSession& s = Session();
    std::string name = At("a.h");
    int32_t date = s.FileAccess().Date(name);
    EXPECT_EQ(date, FileTimeStamp(name));
    EXPECT_NE(date, -1);
    ASSERT_EQ(s.FileAccess().Known(name), TFileAccess::TKnown::Exists);
    Scratch.Remove("a.h");
    // The file is gone by now, so the same date can only come from the cache.
    EXPECT_EQ(s.FileAccess().Date(name), date);
}

TEST_F(SessionFiles, MissingFileHasNoDateAndStaysUnjudged) {
    TRecordingSession& s = Session();
    std::string name = At("none.h");
    EXPECT_EQ(s.FileAccess().Date(name), -1);
    EXPECT_EQ(s.FileAccess().Known(name), TFileAccess::TKnown::Unknown);
    // Keys are exact: another case is another entry.
    Scratch.Write("NONE.H", "");
    // Windows file names ignore case by default, so the disk would now answer for this name too;
    // -1 shows that the earlier miss is remembered, although Known() gave Unknown.
    EXPECT_EQ(s.FileAccess().Date(name), -1);
    EXPECT_NE(s.FileAccess().Date(At("NONE.H")), -1);
}
