/*
 * Checks the text helpers for command lines, compiler options and console output. Most functions
 * have a row type, a parameterised fixture and a table of cases, with single tests for what a row
 * cannot express, such as a null list. Option forming and console conversion depend on the global
 * Comp32xLoaded; their fixtures also derive from BackEndTest, which sets it from the row before
 * the test body runs and restores it afterwards.
 */
#include "Utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using testing::ElementsAreArray;

// ---- Command line -----------------------------------------------------------

struct SkipRow {
    const char* Text;
    // Counts any quotes as well, since SkipArgument moves a pointer and removes nothing.
    size_t Length; // bytes of the first argument
};

class SkipArgumentTest : public testing::TestWithParam<SkipRow> {};

TEST_P(SkipArgumentTest, EndsTheArgument) {
    const char* text = GetParam().Text;
    EXPECT_EQ(size_t(SkipArgument(text) - text), GetParam().Length) << text;
}

// The position of the first quote decides. In "a b"c the argument starts with the quote and ends
// with its partner after 5 bytes, so c is left for the next one. In -I"a b"\inc the quote comes
// later, so the argument goes on behind the closing quote to the next blank: 7 + 4 = 11 bytes.
// Text that begins with a blank gives 0, so leading blanks have to be skipped beforehand.
INSTANTIATE_TEST_SUITE_P(QuoteRules, SkipArgumentTest,
                         testing::Values(SkipRow{"abc def", 3}, SkipRow{"", 0}, SkipRow{" abc", 0},
                                         // A quoted argument ends at its closing quote.
                                         SkipRow{"\"a b\"c", 5}, SkipRow{"\"a b\" c", 5},
                                         // A quoted stretch inside an argument may hold blanks.
                                         SkipRow{"-I\"a b\"\\inc rest", 11}, SkipRow{"x\"\"y z", 4},
                                         // An unclosed quote runs to the end.
                                         SkipRow{"\"abc def", 8}, SkipRow{"-I\"abc def", 10},
                                         // Control bytes end an argument, high bytes belong to it.
                                         SkipRow{"ab\tc", 2}, SkipRow{"ab\x01z", 2},
                                         SkipRow{"a\xA0\xFF z", 3}));

TEST(SkipArgument, AbsentTextStaysAbsent) {
    // A null pointer must come back as null and must not be read.
    EXPECT_EQ(SkipArgument(nullptr), nullptr);
}

struct SplitRow {
    const char* Text;
    bool SkipProgramName;
    std::vector<std::string> Arguments;
    // True in the rows that leave at least two strings in the list, false for one or none.
    bool Result;
};

class SplitCommandLineTest : public testing::TestWithParam<SplitRow> {};

TEST_P(SplitCommandLineTest, SplitsByTheQuoteRules) {
    const SplitRow& row = GetParam();
    TStringList list;
    EXPECT_EQ(SplitCommandLine(&list, row.Text, row.SkipProgramName), row.Result);
    EXPECT_THAT(list, ElementsAreArray(row.Arguments));
}

// The arguments keep their quotes; RemoveQuotes is a separate step. Bytes up to the blank separate
// arguments, control bytes included, while 0xA0 is part of one. An unclosed quote takes in the
// rest of the text as a single argument.
INSTANTIATE_TEST_SUITE_P(
    QuoteRules, SplitCommandLineTest,
    testing::Values(
        SplitRow{"ferrulecc.exe -c \"my file.cpp\" -I\"a b\"\\inc",
                 true,
                 {"-c", "\"my file.cpp\"", "-I\"a b\"\\inc"},
                 true},
        SplitRow{"\"C:\\Program Files\\ferrulecc.exe\" -c a.cpp", true, {"-c", "a.cpp"}, true},
        // Blanks before the program name are not skipped, so nothing is.
        SplitRow{" ferrulecc.exe -c", true, {"ferrulecc.exe", "-c"}, true},
        SplitRow{"\"abc def ghi", false, {"\"abc def ghi"}, false},
        SplitRow{"\"a b\"c", false, {"\"a b\"", "c"}, true},
        SplitRow{"a\tb", false, {"a", "b"}, true}, SplitRow{"a\xA0z", false, {"a\xA0z"}, false},
        SplitRow{" \t\r\n a \x01 b \x1F", false, {"a", "b"}, true},
        SplitRow{"single", false, {"single"}, false}, SplitRow{"", false, {}, false},
        SplitRow{"   ", false, {}, false}, SplitRow{"ferrulecc.exe", true, {}, false}));

TEST(SplitCommandLine, AppendsBehindWhatTheListHolds) {
    TStringList list{"first"};
    // One new argument is enough for true here, while "single" gives false with an empty list: the
    // string already present counts.
    EXPECT_TRUE(SplitCommandLine(&list, "second", false));
    EXPECT_THAT(list, ElementsAreArray({"first", "second"}));
}

TEST(SplitCommandLine, AbsentTextIsTheProcessCommandLine) {
    TStringList list;
    // The result is not checked, because it depends on the options the test program was started
    // with.
    SplitCommandLine(&list, nullptr, false);
    ASSERT_FALSE(list.empty());
    // The program name comes first because skipping it was not asked for.
    EXPECT_THAT(list[0], testing::HasSubstr("utils_tests"));
}

TEST(SplitCommandLine, AbsentListFailsTheAssertion) {
    try {
        SplitCommandLine(nullptr, "a b", false);
        FAIL() << "no exception";
    } catch (const EAssertionFailed& e) {
        // The whole message is compared, with its wording, source name and line number, so a
        // change to any of them fails the test.
        EXPECT_STREQ(e.what(), "Assertion fehlges (source/Utils, line 642)");
    }
}

// ---- Option and list text ---------------------------------------------------

struct StartsWithRow {
    std::string Prefix;
    std::string Text;
    bool Expected;
};

class StartsWithTest : public testing::TestWithParam<StartsWithRow> {};

TEST_P(StartsWithTest, ComparesByTheLocale) {
    EXPECT_EQ(StartsWith(GetParam().Prefix, GetParam().Text), GetParam().Expected)
        << GetParam().Prefix << " / " << GetParam().Text;
}

// The comparison takes as many bytes of the text as the prefix has and asks the locale whether the
// two are equal. For the prefix "zx" with a soft hyphen these are 3 bytes, z, soft hyphen and x,
// and both sides read "zx". A lone ß is compared with a single "s" and so fails, but with a soft
// hyphen behind it the prefix has 2 bytes and matches "ss". Case counts: "-I" does not match
// "-include".
INSTANTIATE_TEST_SUITE_P(Prefixes, StartsWithTest,
                         testing::Values(StartsWithRow{"-pch=", "-pch=all.h", true},
                                         StartsWithRow{"-pch=", "-pch", false},
                                         StartsWithRow{"-I", "-include", false},
                                         StartsWithRow{"-I", "-Iinc", true},
                                         StartsWithRow{"", "", true}, StartsWithRow{"", "-c", true},
                                         StartsWithRow{"-c", "", false},
                                         // A hyphen never makes different texts equal.
                                         StartsWithRow{"a-b", "ab-c", false},
                                         // The locale ignores the soft hyphen 0xAD and takes ß for
                                         // ss, over as many bytes of the text as the prefix has.
                                         StartsWithRow{"zx\xAD", "z\xADxy", true},
                                         StartsWithRow{"\xDF\xAD", "ss-rest", true},
                                         StartsWithRow{"\xDF", "ss", false}));

TEST(RemoveQuotes, RemovesEveryDoubleQuote) {
    EXPECT_EQ(RemoveQuotes("\"a b\""), "a b");
    // Quotes need not come in pairs: the third one here has no partner and is removed too.
    EXPECT_EQ(RemoveQuotes("-I\"x y\"\\z\""), "-Ix y\\z");
    EXPECT_EQ(RemoveQuotes("plain 'text'"), "plain 'text'");
    EXPECT_EQ(RemoveQuotes(""), "");
}

TEST(JoinStrings, PutsTheSeparatorBetweenNeighbours) {
    EXPECT_EQ(JoinStrings({"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(JoinStrings({"a"}, ";"), "a");
    EXPECT_EQ(JoinStrings({"a", "", "b"}, ";"), "a;;b");
    // Empty strings are neighbours like others, so two of them still give one separator.
    EXPECT_EQ(JoinStrings({"", ""}, ";"), ";");
    EXPECT_EQ(JoinStrings({}, ";"), "");
    EXPECT_EQ(JoinStrings({"a", "b"}, ""), "ab");
}

struct SplitStringRow {
    std::string Text;
    std::vector<std::string> Segments;
};

class SplitStringTest : public testing::TestWithParam<SplitStringRow> {};

TEST_P(SplitStringTest, KeepsTheNonEmptySegments) {
    // The old entry must be gone afterwards: SplitString replaces the content of the list, whereas
    // SplitCommandLine appends to it.
    TStringList list{"old"};
    SplitString(list, GetParam().Text, ';');
    EXPECT_THAT(list, ElementsAreArray(GetParam().Segments));
}

// Only the given separator splits. Blanks around a segment are kept, and the empty segments at the
// start, in the middle and at the end are dropped.
INSTANTIATE_TEST_SUITE_P(Segments, SplitStringTest,
                         testing::Values(SplitStringRow{"a;b", {"a", "b"}},
                                         SplitStringRow{";a;;b;", {"a", "b"}},
                                         SplitStringRow{" a ; b", {" a ", " b"}},
                                         SplitStringRow{"a,b", {"a,b"}}, SplitStringRow{";;", {}},
                                         SplitStringRow{"", {}}));

// Sets the back end for one test and restores it.
class BackEndTest {
protected:
    // The old value is saved in the initialiser list, before the body overwrites the global.
    explicit BackEndTest(bool Comp32x) : FSaved(Comp32xLoaded) { Comp32xLoaded = Comp32x; }
    ~BackEndTest() { Comp32xLoaded = FSaved; }

private:
    bool FSaved;
};

struct ListOptionRow {
    bool Comp32x;
    bool Quoted;
    std::vector<std::string> Values;
    std::string Expected;
};

class FormatListOptionTest : public testing::TestWithParam<ListOptionRow>, public BackEndTest {
protected:
    // The parameter can already be read during construction, so the back end is set before the
    // test body starts.
    FormatListOptionTest() : BackEndTest(GetParam().Comp32x) {}
};

TEST_P(FormatListOptionTest, FormsTheOptionForTheBackEnd) {
    EXPECT_EQ(FormatListOption("-I", GetParam().Values, GetParam().Quoted), GetParam().Expected);
}

// With Comp32x each value gets an option of its own, with its own quotes. Without it, one option
// holds the values joined by semicolons, and one pair of quotes encloses them all: a and b c
// become -I"a;b c". A result that is not empty starts with a blank, so it can be put straight
// behind other options. An empty list gives no text, not a bare -I.
INSTANTIATE_TEST_SUITE_P(
    BackEnds, FormatListOptionTest,
    testing::Values(ListOptionRow{true, true, {"a", "b c"}, " -I\"a\" -I\"b c\""},
                    ListOptionRow{true, false, {"a", "b"}, " -Ia -Ib"},
                    ListOptionRow{true, true, {"a"}, " -I\"a\""}, ListOptionRow{true, true, {}, ""},
                    ListOptionRow{true, false, {}, ""},
                    ListOptionRow{false, true, {"a", "b c"}, " -I\"a;b c\""},
                    ListOptionRow{false, false, {"a", "b"}, " -Ia;b"},
                    ListOptionRow{false, false, {"a"}, " -Ia"},
                    ListOptionRow{false, true, {}, ""}));

// ---- Console text -----------------------------------------------------------

struct OemRow {
    bool Comp32x;
    std::string Text;
    // The expected bytes hold only where Windows uses this code page for OEM text.
    std::string Expected; // OEM code page 437
};

class CompilerTextToOemTest : public testing::TestWithParam<OemRow>, public BackEndTest {
protected:
    CompilerTextToOemTest() : BackEndTest(GetParam().Comp32x) {}
};

TEST_P(CompilerTextToOemTest, ConvertsForTheConsole) {
    EXPECT_EQ(CompilerTextToOem(GetParam().Text), GetParam().Expected);
}

// The same two bytes 0xC3 0xA4 show the difference between the back ends. With Comp32x they are
// one UTF-8 character, which becomes 0xE4 and then 0x84. Without it they are two ANSI characters,
// each replaced by the nearest one the OEM page has, A and 0x0F. A character that cannot be
// converted gives a single question mark, however many UTF-8 bytes it had.
INSTANTIATE_TEST_SUITE_P(BackEnds, CompilerTextToOemTest,
                         testing::Values(
                             // comp32x.dll: UTF-8 "ä" is one ANSI byte, then OEM 0x84.
                             OemRow{true, "\xC3\xA4 x", "\x84 x"}, OemRow{true, "plain", "plain"},
                             OemRow{true, "", ""},
                             // Text that is not UTF-8 is taken as ANSI.
                             OemRow{true, "\xE4", "\x84"},
                             // Outside the ANSI code page, and in ANSI but not in OEM.
                             OemRow{true, "\xE6\x97\xA5", "?"}, OemRow{true, "\xE2\x82\xAC", "?"},
                             // comp32p.dll: ANSI as it is, byte for byte.
                             OemRow{false, "\xE4", "\x84"}, OemRow{false, "\xC3\xA4", "A\x0F"},
                             OemRow{false, "plain", "plain"}, OemRow{false, "", ""}));

} // namespace
