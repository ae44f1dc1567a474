/*
 * Checks the option table and the two functions that read it. FindOption picks the row that
 * decides an argument, or null when the argument belongs to the compiler, and OptionValue then
 * cuts the value out of the same argument. The order of the rows is tested separately.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "session/OptionTable.h"

// Each name must be strictly less than the next in byte order, so equal neighbours fail too, and
// in a sorted table those are the only possible duplicates.
TEST(OptionTable, IsSortedByNameWithoutDuplicates) {
    const auto& rows = OptionTable();
    // With no rows the loop below would not run and the test would pass without checking anything.
    ASSERT_FALSE(rows.empty());
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_LT(std::strcmp(rows[i - 1].Name, rows[i].Name), 0)
            << rows[i - 1].Name << " before " << rows[i].Name;
}

struct FindCase {
    const char* Arg;
    const char* Row; // null: the compiler's option
};

class OptionLookup : public ::testing::TestWithParam<FindCase> {};

TEST_P(OptionLookup, FindsTheDecidingRow) {
    // The row name in the null check's message is read only when that check fails, which means a
    // row was found.
    const TOptionRow* row = FindOption(GetParam().Arg);
    if (!GetParam().Row)
        EXPECT_EQ(row, nullptr) << row->Name;
    else {
        // Must stop the test, since the next line reads through the pointer.
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->Name, GetParam().Row);
    }
}

// An exact row does not match a longer argument, so -hx finds nothing, while -pchH accepts -pchHx
// as a prefix.
INSTANTIATE_TEST_SUITE_P(Rows, OptionLookup,
                         ::testing::Values(
                             // The longer prefix wins where one name begins another.
                             FindCase{"-pchH=out.pch", "-pchH="}, FindCase{"-pchH", "-pchH"},
                             FindCase{"-pchHx", "-pchH"}, FindCase{"-pch=all.h", "-pch="},
                             // Exact rows take nothing after the name.
                             FindCase{"-h", "-h"}, FindCase{"-hx", nullptr},
                             FindCase{"-headerprotect", "-headerprotect"}, FindCase{"-Hu", "-Hu"},
                             FindCase{"-Hu-", nullptr}, FindCase{"-Hhx", "-Hh"},
                             FindCase{"-jb", "-jb"}, FindCase{"-j1", nullptr}, FindCase{"-X", "-X"},
                             FindCase{"-X-", nullptr},
                             // Names are case-sensitive.
                             FindCase{"-i", nullptr}, FindCase{"-Q", nullptr},
                             FindCase{"-VERBOSE", nullptr}, FindCase{"-verbose-", "-verbose"},
                             FindCase{"--no-config", nullptr}, FindCase{"-c", nullptr}));

TEST(OptionTable, ValueFollowsTheName) {
    const TOptionRow* include = FindOption("-I\"C:\\Program Files\\inc\"");
    ASSERT_NE(include, nullptr);
    EXPECT_EQ(OptionValue(*include, "-I\"C:\\Program Files\\inc\""), "C:\\Program Files\\inc");
    const TOptionRow* excluded = FindOption("-pchX\"a b.cpp\"");
    ASSERT_NE(excluded, nullptr);
    EXPECT_EQ(OptionValue(*excluded, "-pchX\"a b.cpp\""), "a b.cpp");
    // Unquoting takes only enclosing quotes.
    const TOptionRow* force = FindOption("-FIa\"b\".h");
    ASSERT_NE(force, nullptr);
    // The value starts with a letter, so the quotes inside it are part of the name and stay.
    EXPECT_EQ(OptionValue(*force, "-FIa\"b\".h"), "a\"b\".h");
}
