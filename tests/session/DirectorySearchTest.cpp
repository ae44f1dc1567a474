/*
 * Holds TDirectorySearch against the system's own file search in scratch folders. Two tests
 * compare whole answers through ExpectSystemAnswers, which asks one search object and
 * FindFirstFileA the same names over three rounds. The other two examine IsSurelyMissing, whose
 * true must agree with the system while its false promises nothing. The search object is kept
 * across the rounds of a test because its answers depend on how often a folder has been asked for.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "session/DirectorySearch.h"

#include <string>
#include <vector>

using ferrule::test::ScratchDir;

namespace {

struct TAnswer {
    bool Found;
    std::string Name;
    uint64_t LastWrite;
};

// Data is read only when Found is true, because a failed search leaves the caller's buffer
// uninitialised.
TAnswer Answer(bool Found, const WIN32_FIND_DATAA& Data) {
    if (!Found)
        return {false, "", 0};
    // The cast to 64 bits has to come before the shift, since shifting a 32-bit value by 32 is
    // undefined.
    return {true, Data.cFileName,
            (uint64_t(Data.ftLastWriteTime.dwHighDateTime) << 32) |
                Data.ftLastWriteTime.dwLowDateTime};
}

TAnswer SystemAnswer(const std::string& Name) {
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(Name.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return Answer(false, data);
    FindClose(search);
    return Answer(true, data);
}

// Every name, asked before and after its folder is listed, gets the answer of
// FindFirstFileA: spelling on disk, date, or nothing.
void ExpectSystemAnswers(const std::vector<std::string>& Names) {
    TDirectorySearch search;
    for (int round = 0; round < 3; ++round)
        for (const std::string& name : Names) {
            WIN32_FIND_DATAA data;
            TAnswer expected = SystemAnswer(name);
            // Data is passed by reference, so Answer reads what FindFirst has just filled in,
            // whatever order the arguments are evaluated in.
            TAnswer got = Answer(search.FindFirst(name, data), data);
            EXPECT_EQ(got.Found, expected.Found) << name;
            EXPECT_EQ(got.Name, expected.Name) << name;
            EXPECT_EQ(got.LastWrite, expected.LastWrite) << name;
        }
}

TEST(DirectorySearch, AnswersAsTheSystemSearch) {
    ScratchDir scratch;
    for (int i = 0; i < 12; ++i)
        scratch.Write("src\\Unit" + std::to_string(i) + ".cpp", "x");
    scratch.Write("src\\A Long Source Name.cpp", "x");
    scratch.Write("src\\sub\\inner.cpp", "x");
    // A date far from the moment of writing shows that the time returned belongs to this file and
    // not to a neighbour.
    scratch.SetTime("src\\Unit3.cpp", 2001, 2, 3, 4, 5, 6);
    const std::string src = scratch / "src\\";
    std::vector<std::string> names;
    // Odd numbers ask in upper case and even ones in lower case: UNIT3.CPP has to come back as
    // Unit3.cpp. Numbers 12 and 13 were not written, so they test the missing answer.
    for (int i = 0; i < 14; ++i)
        names.push_back(src + (i % 2 ? "UNIT" : "unit") + std::to_string(i) + ".CPP");
    // The expected answers come from the system at run time, so the test holds whether or not the
    // volume keeps short names such as ALONGS~1.CPP. The empty name asks for the folder path with
    // its closing backslash.
    for (const char* name :
         {"a long source name.cpp", "ALONGS~1.CPP", "sub", "SUB\\inner.cpp", "unit1.cpp.",
          "unit1.cpp ", "unit?.cpp", "*.cpp", "unit1", "", "nothing.cpp", "."})
        names.push_back(src + name);
    ExpectSystemAnswers(names);
}

TEST(DirectorySearch, FolderWithOtherNamesIsSearchedNameByName) {
    ScratchDir scratch;
    for (int i = 0; i < 10; ++i)
        scratch.Write("src\\u" + std::to_string(i) + ".c", "x");
    scratch.Write("src\\caf\xE9.c", "x");
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i)
        names.push_back(scratch / ("src\\U" + std::to_string(i) + ".C"));
    names.push_back(scratch / "src\\CAF\xC9.C");
    ExpectSystemAnswers(names);
}

// A name is called missing only where the system finds nothing either; after
// the listing, plain names that are not there are called missing without it.
TEST(DirectorySearch, CallsMissingOnlyWhatTheSystemDoesNotFind) {
    ScratchDir scratch;
    for (int i = 0; i < 10; ++i)
        scratch.Write("inc\\Part" + std::to_string(i) + ".h", "x");
    scratch.Write("inc\\sys\\types.h", "x");
    const std::string inc = scratch / "inc\\";
    struct TName {
        const char* Part;
        // False covers names that exist and also names a listing cannot settle, such as device
        // names, wildcards, trailing dots or blanks, and paths into a subfolder. The names com.h
        // and console.h merely resemble devices, so they count as plain.
        bool MissingOnceListed;
    };
    const TName names[] = {{"part0.h", false},
                           {"PART1.H", false},
                           {"part12.h", true},
                           {"other.h", true},
                           {"sys", false},
                           {"SYS", false},
                           {"sys\\types.h", false},
                           {"sys/types.h", false},
                           {"sys/none.h", false},
                           {"nul.h", false},
                           {"CON", false},
                           {"aux .h", false},
                           {"com1.h", false},
                           {"lpt9", false},
                           {"part1.h.", false},
                           {"part1.h ", false},
                           {"part?.h", false},
                           {"*", false},
                           {"", false},
                           {"caf\xE9.h", false},
                           {"com.h", true},
                           {"console.h", true}};
    TDirectorySearch search;
    for (int round = 0; round < 3; ++round)
        for (const TName& name : names) {
            const std::string path = inc + name.Part;
            const bool missing = search.IsSurelyMissing(path);
            if (missing) {
                // Checked in the first round too: the folder may get listed partway through it, so
                // the exact answer is left open there, but a wrong "missing" never is.
                EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << path;
            }
            // From the second round on the folder has been asked for often
            // enough to be listed.
            if (round > 0) {
                EXPECT_EQ(missing, name.MissingOnceListed) << path;
            }
        }
}

TEST(DirectorySearch, FolderWithOtherNamesCallsNothingMissing) {
    ScratchDir scratch;
    for (int i = 0; i < 10; ++i)
        scratch.Write("inc\\p" + std::to_string(i) + ".h", "x");
    scratch.Write("inc\\caf\xE9.h", "x");
    TDirectorySearch search;
    // None of the twenty names exists, yet each answer must be false, because one non-ASCII name
    // in the folder rules out certainty for plain names as well.
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(search.IsSurelyMissing(scratch / ("inc\\none" + std::to_string(i) + ".h")));
}

} // namespace
