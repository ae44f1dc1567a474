#include "omf/OmfReader.h"

#include <gtest/gtest.h>

namespace {

bool Accepts(const std::string& Expected, const std::string& Recorded) {
    TCheckDepHandler handler(Expected, nullptr);
    bool accepted = handler.CheckOptions(Recorded);
    EXPECT_EQ(handler.OutOfDate(), !accepted) << "a refusal, and only a refusal, marks it";
    return accepted;
}

struct OptionsCase {
    const char* Name;
    std::string Expected;
    std::string Recorded;
    bool Accepted;
};

void PrintTo(const OptionsCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class RecordedOptions : public testing::TestWithParam<OptionsCase> {};

TEST_P(RecordedOptions, AgainstExpected) {
    EXPECT_EQ(Accepts(GetParam().Expected, GetParam().Recorded), GetParam().Accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Comparison, RecordedOptions,
    testing::Values(
        OptionsCase{"EmptyExpectedAcceptsAnything", "", "-O2 -v", true},
        OptionsCase{"EmptyExpectedAcceptsEmpty", "", "", true},
        OptionsCase{"EmptyRecordedAgainstExpected", "-O2", "", false},
        OptionsCase{"Identical", "-O2 -DX=1", "-O2 -DX=1", true},
        OptionsCase{"AnotherOrder", "-O2 -DX=1 -v", "-v -O2 -DX=1", true},
        OptionsCase{"OneLetterInAnotherCase", "-O2 -DX=1", "-O2 -Dx=1", false},
        OptionsCase{"OneLetterInAnotherCaseReordered", "-O2 -DX=1", "-Dx=1 -O2", false},
        OptionsCase{"OtherLength", "-O2 -v", "-O2", false},
        // The blanks between arguments count only through the total length.
        OptionsCase{"SameLengthOtherSpacing", "-a  -b", "-b -a ", true},
        OptionsCase{"TwiceCountsTwice", "-a -a -b", "-a -b -b", false},
        OptionsCase{"OtherArgumentCount", "-a -b", "-a-b ", false},
        OptionsCase{"QuotedArgumentsKeepTheirBlanks", "-I\"a b\" -c", "-c -I\"a b\"", true},
        OptionsCase{"QuotesPlacedElsewhere", "-I\"a b\" -c", "-I\"a\" b -c", false},
        // "ß" and "ss" collate alike; with the soft hyphen, ignored by the
        // collation, both sides have the same length and the same order, and
        // still differ in their bytes.
        OptionsCase{"CollationEqualButOtherBytes", "-x -Dss", "-x -D\xDF\xAD", false},
        // Arguments that collate alike sort in one order on both sides.
        OptionsCase{"CollationEqualArgumentsInAnyOrder", "-D\xDF -Dss -x", "-Dss -x -D\xDF", true},
        // The splitter would stop at the zero byte and see "-b -a".
        OptionsCase{"ZeroByteInRecordedText", "-a  -b", std::string("-b -a\0", 6), false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The expected text's split form is kept for the run: a new expected text
// must replace it, and going back must not reuse the other.
TEST(RecordedOptionsCache, FollowsTheExpectedText) {
    EXPECT_TRUE(Accepts("-a -b", "-b -a"));
    EXPECT_FALSE(Accepts("-c -d", "-b -a"));
    EXPECT_TRUE(Accepts("-c -d", "-d -c"));
    EXPECT_FALSE(Accepts("-a -b", "-d -c"));
    EXPECT_TRUE(Accepts("-a -b", "-b -a"));
}

// The walk offers the collected text again at every later comment record.
TEST(RecordedOptionsCache, SameTextOfferedAgainKeepsItsAnswer) {
    TCheckDepHandler handler("-a -b", nullptr);
    EXPECT_TRUE(handler.CheckOptions("-b -a"));
    EXPECT_TRUE(handler.CheckOptions("-b -a"));
    EXPECT_FALSE(handler.CheckOptions("-b -c"));
    EXPECT_TRUE(handler.OutOfDate());
}

TEST(CheckDependency, OnlyEqualDatesMatch) {
    TCheckDepHandler handler("", [](const std::string& Name) { return Name == "a.h" ? 100 : -1; });
    EXPECT_TRUE(handler.CheckDependency("a.h", 100));
    EXPECT_FALSE(handler.OutOfDate());
    EXPECT_FALSE(handler.CheckDependency("a.h", 101));
    EXPECT_TRUE(handler.OutOfDate());
    EXPECT_FALSE(handler.CheckDependency("gone.h", -1)) << "a recorded -1 is not a current -1";
}

} // namespace
