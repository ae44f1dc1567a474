/*
 * Covers the path from the driver's option text to the settings of a compile. SplitOptionText cuts
 * the text into options, FindOption looks up the row for one, and ParseOptions fills a
 * CompileOptions or names the option it refuses. The last two groups take finished options and
 * check what is derived from them and a source name: the language and the object file. Most groups
 * are tables, so a new case is one more row.
 */
#include "Options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace stage;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

CompileOptions Parse(const std::string& Text) {
    CompileOptions options;
    std::string bad;
    // EXPECT is needed here, as the ASSERT macros return without a value and work only in void
    // functions.
    EXPECT_TRUE(ParseOptions(Text, options, bad)) << "rejected " << bad;
    return options;
}

TEST(OptionText, SplitsAtBlanksAndKeepsQuotedStretches) {
    // Blanks and tabs separate options except between quotes. The quotes stay in the pieces at
    // this stage; the parsed values no longer have them.
    EXPECT_THAT(SplitOptionText("  -c  -I\"C:\\Program Files\\inc\"\t\"-D A\" -o\"x y.obj\"  "),
                ElementsAre("-c", "-I\"C:\\Program Files\\inc\"", "\"-D A\"", "-o\"x y.obj\""));
    EXPECT_THAT(SplitOptionText(""), IsEmpty());
}

// Options as the driver writes them, one expected field each.
struct ValueCase {
    const char* Text;
    // A pointer to the member that the case fills, so one test body serves all the list options.
    std::vector<std::string> CompileOptions::*List;
    std::vector<std::string> Expected;
};

class ListOptions : public testing::TestWithParam<ValueCase> {};

TEST_P(ListOptions, GiveTheirValuesInOrder) {
    CompileOptions options = Parse(GetParam().Text);
    EXPECT_EQ(options.*GetParam().List, GetParam().Expected);
}

// Repeated options add to the list, and a semicolon separates values even inside quotes. Empty
// values vanish: a;b;;c gives three folders and a bare -I none, without an error.
INSTANTIATE_TEST_SUITE_P(
    Options, ListOptions,
    testing::Values(ValueCase{"-Ia -Ib", &CompileOptions::IncludeDirs, {"a", "b"}},
                    ValueCase{"-Ia;b;;c", &CompileOptions::IncludeDirs, {"a", "b", "c"}},
                    ValueCase{"-I\"C:\\Program Files\\inc\"",
                              &CompileOptions::IncludeDirs,
                              {"C:\\Program Files\\inc"}},
                    ValueCase{
                        "-I\"C:\\a b;C:\\c\"", &CompileOptions::IncludeDirs, {"C:\\a b", "C:\\c"}},
                    ValueCase{"\"-IC:\\a b\"", &CompileOptions::IncludeDirs, {"C:\\a b"}},
                    ValueCase{"-I", &CompileOptions::IncludeDirs, {}},
                    ValueCase{"-L\"lib\" -Lx;y", &CompileOptions::LibraryDirs, {"lib", "x", "y"}},
                    ValueCase{"-UA;B -UC", &CompileOptions::Undefines, {"A", "B", "C"}}));

TEST(Options, DefinesTakeNameAndValueWithOneAsDefault) {
    // The first equals sign ends the name, so C=x=y defines C as x=y. A name without one gets the
    // value 1.
    CompileOptions options = Parse("-DA -DB=2;C=x=y -D\"D=a b\"");
    std::vector<std::string> defines;
    for (const auto& d : options.Defines)
        defines.push_back(d.Name + "=" + d.Value);
    EXPECT_THAT(defines, ElementsAre("A=1", "B=2", "C=x=y", "D=a b"));
}

TEST(Options, OutputAndObjectFolderAreUnquoted) {
    CompileOptions options = Parse("-c  -o\"C:\\out dir\\x.obj\" -n\"obj\"");
    EXPECT_EQ(options.ObjectName, "C:\\out dir\\x.obj");
    EXPECT_EQ(options.ObjectDir, "obj");
}

TEST(Options, SlashStandsForDash) {
    CompileOptions options = Parse("/c /Iinc");
    EXPECT_THAT(options.IncludeDirs, ElementsAre("inc"));
}

TEST(Options, TargetSwitchesPredefineTheirMacros) {
    // These go to Predefines, apart from the Defines given with -D, in the order of the switches.
    CompileOptions options = Parse("-tWM -tWD -6");
    std::vector<std::string> macros;
    for (const auto& d : options.Predefines)
        macros.push_back(d.Name + "=" + d.Value);
    EXPECT_THAT(macros, ElementsAre("__MT__=1", "__DLL__=1", "_M_IX86=600"));
}

TEST(Options, TheCommonSwitchesAreAccepted) {
    // Nothing is compared here, because Parse itself fails the test when an option is rejected.
    Parse("-c -q -Q -w -w! -w-par -wpch -O1 -O2 -Od -v -y -k -tW -tWC -x -RT -a8 -j25 -g100 -5 -n. "
          "-H -H=\"C:\\dir\\all.h.pch\" -Hu -Hc -Hh=stop.h -B -S -P --no-config");
}

class RejectedOptions : public testing::TestWithParam<const char*> {};

TEST_P(RejectedOptions, NameTheFirstUnknownOneAsWritten) {
    CompileOptions options;
    std::string bad;
    // The -zz at the end would be rejected too, which shows that the first bad option is the one
    // reported.
    EXPECT_FALSE(ParseOptions(std::string("-c ") + GetParam() + " -zz", options, bad));
    EXPECT_EQ(bad, GetParam());
}

// Several of these begin like accepted options, so a known beginning is not enough. The last one
// must come back with its quotes.
INSTANTIATE_TEST_SUITE_P(Options, RejectedOptions,
                         testing::Values("-zzz", "-pch=all.h", "-Hx", "-tX", "-O9", "x.cpp", "-",
                                         "\"-zq\""));

TEST(OptionLookup, PrefersExactRowsThenTheLongestPrefix) {
    EXPECT_STREQ(FindOption("-H")->Name, "-H");
    // Both -H and -H= fit the start of this text, and the longer one wins.
    EXPECT_STREQ(FindOption("-H=x.pch")->Name, "-H=");
    EXPECT_STREQ(FindOption("-Hh=x.h")->Name, "-Hh");
    EXPECT_STREQ(FindOption("-tWM")->Name, "-tWM");
    EXPECT_STREQ(FindOption("-w-par")->Name, "-w");
    // Although -tW is an accepted option, it does not serve as a prefix for an unknown ending.
    EXPECT_EQ(FindOption("-tWX"), nullptr);
}

struct LanguageCase {
    const char* Source;
    bool ForceCPlusPlus;
    bool CPlusPlus;
};

class SourceLanguage : public testing::TestWithParam<LanguageCase> {};

TEST_P(SourceLanguage, FollowsTheExtensionUnlessForced) {
    CompileOptions options;
    options.ForceCPlusPlus = GetParam().ForceCPlusPlus;
    EXPECT_EQ(IsCPlusPlusSource(GetParam().Source, options), GetParam().CPlusPlus);
}

// The whole extension counts, in either case of letters: .ccc is not .cc, and a dot in a folder
// name is no extension.
INSTANTIATE_TEST_SUITE_P(
    Options, SourceLanguage,
    testing::Values(LanguageCase{"a.cpp", false, true}, LanguageCase{"A.CXX", false, true},
                    LanguageCase{"dir.x\\a.cc", false, true}, LanguageCase{"a.c", false, false},
                    LanguageCase{"a.ccc", false, false}, LanguageCase{"dir.cpp\\a", false, false},
                    LanguageCase{"a.c", true, true}));

struct ObjectCase {
    const char* Source;
    const char* Output;
    const char* Dir;
    const char* Object;
};

class ObjectNames : public testing::TestWithParam<ObjectCase> {};

// A given output name wins over everything. Next comes the object folder with the source's base
// name, and with neither the object lies beside its source.
TEST_P(ObjectNames, ComeFromOutputFolderOrSource) {
    CompileOptions options;
    options.ObjectName = GetParam().Output;
    options.ObjectDir = GetParam().Dir;
    EXPECT_EQ(ObjectFileName(GetParam().Source, options), GetParam().Object);
}

// A folder that already ends in a backslash does not get a second one, and b.x.c loses only its
// last extension.
INSTANTIATE_TEST_SUITE_P(
    Options, ObjectNames,
    testing::Values(ObjectCase{"src\\a.cpp", "out\\x.obj", "obj", "out\\x.obj"},
                    ObjectCase{"src\\a.cpp", "", "obj", "obj\\a.obj"},
                    ObjectCase{"src\\a.cpp", "", "obj\\", "obj\\a.obj"},
                    ObjectCase{"src\\a.cpp", "", "", "src\\a.obj"},
                    ObjectCase{"C:\\p.q\\readme", "", "", "C:\\p.q\\readme.obj"},
                    ObjectCase{"b.x.c", "", "", "b.x.obj"}));

} // namespace
