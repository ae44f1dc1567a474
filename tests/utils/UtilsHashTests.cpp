/*
 * Tests TStringIntegerHash, a chained table from string keys to integers, for lookup, repeated
 * keys, growth, clearing and chain length. The fixture's helpers hash each key with HashString
 * before handing both to the table, and Lookup compares Find with the two Contains methods on
 * every call. The closing part generates families of similar names, fills the table with each and
 * compares the statistics from Chains with what random keys would give.
 */
#include "Utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// The test framework constructs a new fixture for each test, so no entries carry over from one to
// the next.
class StringIntegerHashTest : public testing::Test {
protected:
    std::unique_ptr<TStringIntegerHash> Table = std::make_unique<TStringIntegerHash>();

    int32_t Add(const std::string& Key, int32_t Value) {
        return Table->Add(HashString(Key), Key, Value);
    }
    // The value found, or -1 when the key is missing (Find must report 0 then).
    int32_t Lookup(const std::string& Key) const {
        // Starts at a value other than 0, so a Find that misses without writing its output fails
        // the check below. Because -1 reports a miss, tests that use Lookup must not store -1.
        int32_t value = 12345;
        bool found = Table->Find(HashString(Key), Key, value);
        EXPECT_EQ(found, Table->Contains(Key)) << Key;
        EXPECT_EQ(found, Table->ContainsHashed(HashString(Key), Key)) << Key;
        if (!found) {
            EXPECT_EQ(value, 0) << Key;
            return -1;
        }
        return value;
    }
    // Adds the keys "k0", "k1", ... with the value of their number.
    void AddNumbered(int Count) {
        for (int i = 0; i < Count; ++i)
            Add("k" + std::to_string(i), i);
    }
    void AddAll(const std::vector<std::string>& Keys) {
        for (size_t i = 0; i < Keys.size(); ++i)
            Add(Keys[i], int32_t(i));
    }
};

TEST_F(StringIntegerHashTest, NewTableFindsNothing) {
    EXPECT_EQ(Lookup("abc"), -1);
    EXPECT_EQ(Lookup(""), -1);
    EXPECT_EQ(Table->Count(), 0);
}

TEST_F(StringIntegerHashTest, AddReturnsTheValueAndFindsIt) {
    EXPECT_EQ(Add("abc", 7), 7);
    EXPECT_EQ(Add("", -5), -5);
    EXPECT_EQ(Lookup("abc"), 7);
    EXPECT_EQ(Lookup(""), -5);
    EXPECT_EQ(Table->Count(), 2);
}

// Adding an equal key does not replace the older entry: both count, and the newer one hides the
// older.
TEST_F(StringIntegerHashTest, NewestOfEqualKeysIsFound) {
    Add("abc", 1);
    Add("abc", 2);
    EXPECT_EQ(Table->Count(), 2);
    EXPECT_EQ(Lookup("abc"), 2);
}

// Growth must keep the newer of two equal keys ahead of the older. One pair goes in first and
// another behind 5002 entries, so both early and late pairs are covered. The count is 2 + 5000 + 2
// + 5000 = 10004, as repeats are counted.
TEST_F(StringIntegerHashTest, NewestOfEqualKeysIsStillFoundAfterGrowing) {
    Add("first", 1);
    Add("first", 2);
    AddNumbered(5000);
    Add("last", 1);
    Add("last", 2);
    AddNumbered(5000);
    EXPECT_EQ(Lookup("first"), 2);
    EXPECT_EQ(Lookup("last"), 2);
    EXPECT_EQ(Lookup("k4999"), 4999);
    EXPECT_EQ(Table->Count(), 10004);
}

TEST_F(StringIntegerHashTest, EachKeyIsVisitedOnceWithTheValueFindGives) {
    Add("a", 1);
    Add("b", 2);
    Add("a", 3);
    Add("", 4);
    AddNumbered(40);
    Add("b", 5);
    std::vector<std::pair<std::string, int32_t>> visited;
    Table->ForEach(
        [&](const std::string& Key, int32_t Value) { visited.emplace_back(Key, Value); });
    // 45 entries were added, and the older "a" and "b" are skipped, leaving 43. Each key appears
    // at the place of its newest entry: "a" comes first through its third Add, k0 to k39 take
    // places 2 to 41, and "b" moves to the end.
    ASSERT_EQ(visited.size(), 43u);
    EXPECT_EQ(visited[0], (std::pair<std::string, int32_t>("a", 3)));
    EXPECT_EQ(visited[1], (std::pair<std::string, int32_t>("", 4)));
    EXPECT_EQ(visited[2], (std::pair<std::string, int32_t>("k0", 0)));
    EXPECT_EQ(visited[42], (std::pair<std::string, int32_t>("b", 5)));
}

TEST_F(StringIntegerHashTest, KeysDifferingInCaseAreDifferent) {
    Add("abc", 1);
    EXPECT_EQ(Lookup("ABC"), -1);
    EXPECT_EQ(Lookup("Abc"), -1);
}

TEST_F(StringIntegerHashTest, PermutationsKeepTheirOwnValues) {
    Add("abc", 1);
    Add("cba", 2);
    Add("bac", 3);
    EXPECT_EQ(Lookup("abc"), 1);
    EXPECT_EQ(Lookup("cba"), 2);
    EXPECT_EQ(Lookup("bac"), 3);
    EXPECT_EQ(Lookup("acb"), -1);
}

// The table takes the caller's hash as given. Adding InitialBuckets to 7 keeps the same remainder
// by that bucket count, so a table choosing buckets that way must still compare whole hashes to
// tell the two apart. Contains computes the hash itself and so misses this entry.
TEST_F(StringIntegerHashTest, AnEntryIsFoundOnlyWithTheHashItWasAddedWith) {
    Table->Add(7, "x", 1);
    int32_t value;
    EXPECT_TRUE(Table->Find(7, "x", value));
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(Table->Find(7 + TStringIntegerHash::InitialBuckets, "x", value));
    EXPECT_FALSE(Table->Contains("x"));
}

TEST_F(StringIntegerHashTest, BucketsDoubleBeforeThereAreMoreEntriesThanBuckets) {
    EXPECT_EQ(Table->Chains().Buckets, int32_t(TStringIntegerHash::InitialBuckets));
    for (int count = 1; count <= 70000; ++count) {
        Add("k" + std::to_string(count), count);
        // True for powers of two, where the bounds are tightest: at 64 entries there must be at
        // least 64 and fewer than 128 buckets, so doubling one entry too early fails. The fixed 32
        // in the upper bound leaves room for the initial buckets while the count is small.
        if ((count & (count - 1)) == 0 || count == 70000) {
            THashChains chains = Table->Chains();
            ASSERT_EQ(chains.Entries, count);
            ASSERT_GE(chains.Buckets, count);
            // Never more than twice what is needed.
            ASSERT_LT(chains.Buckets, std::max(2 * count, 2 * 16));
        }
    }
    for (int i = 1; i <= 70000; ++i)
        ASSERT_EQ(Lookup("k" + std::to_string(i)), i);
}

// Keys are kept in blocks of 64 KiB: keys that fill several, one longer than
// a block, and keys with zero bytes inside all keep their own bytes.
TEST_F(StringIntegerHashTest, KeysOfAnyLengthKeepTheirBytes) {
    std::vector<std::string> keys;
    // About 100 bytes each, some 300,000 in total, which is more than four blocks.
    for (int i = 0; i < 3000; ++i)
        keys.push_back(std::string(97, char('a' + i % 26)) + std::to_string(i));
    keys.push_back(std::string(100000, 'L'));
    // The explicit lengths matter: without them the string would end at the first zero byte. The
    // next key differs only by one more zero byte at its end.
    keys.push_back(std::string("nul\0inside", 10));
    keys.push_back(std::string("nul\0inside\0", 11));
    keys.push_back("after the long one");
    AddAll(keys);
    for (size_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ(Lookup(keys[i]), int32_t(i)) << i;
    EXPECT_EQ(Lookup(std::string(99999, 'L')), -1);
    EXPECT_EQ(Lookup(std::string("nul", 3)), -1);
}

// Clear also gives up the grown bucket array, and the table must accept entries afterwards with
// the same newest-first rule.
TEST_F(StringIntegerHashTest, ClearEmptiesTheTable) {
    AddNumbered(5000);
    Table->Clear();
    EXPECT_EQ(Table->Count(), 0);
    EXPECT_EQ(Table->Chains().Buckets, int32_t(TStringIntegerHash::InitialBuckets));
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(Lookup("k" + std::to_string(i)), -1);
    Add("again", 1);
    Add("again", 2);
    EXPECT_EQ(Table->Count(), 2);
    EXPECT_EQ(Lookup("again"), 2);
}

// ---- Spread ---------------------------------------------------------------------

// The names a large project asks about: sources, their objects, and the
// candidates of each include's search through the source's own folder and
// eight include folders.
std::vector<std::string> ProjectNames(int Sources) {
    // Each source gives two names and every fourth adds four header paths, so 1000 sources make
    // 3000 names. They share long beginnings and differ in few characters.
    std::vector<std::string> names;
    const std::string root = "Z:\\home\\builder\\work\\project";
    char number[16];
    for (int i = 0; i < Sources; ++i) {
        std::snprintf(number, sizeof number, "%05d", i);
        names.push_back(root + "\\src\\unit" + number + ".cpp");
        names.push_back(root + "\\obj\\unit" + number + ".obj");
    }
    for (int header = 0; header < Sources / 4; ++header)
        for (const std::string& folder :
             {std::string("src"), std::string("inc0"), std::string("inc3"), std::string("inc7")})
            names.push_back(root + "\\" + folder + "\\part" + std::to_string(header) + ".h");
    return names;
}

// Every permutation of the letters of Stem, with Suffix behind.
std::vector<std::string> Permutations(std::string Stem, const std::string& Suffix) {
    // next_permutation stops after the last arrangement in sorted order, so starting anywhere but
    // at the smallest would lose some. The eight different letters of "unitabcd" give 40320 names.
    std::sort(Stem.begin(), Stem.end());
    std::vector<std::string> names;
    do
        names.push_back(Stem + Suffix);
    while (std::next_permutation(Stem.begin(), Stem.end()));
    return names;
}

// Every spelling of Name in upper and lower case letters.
std::vector<std::string> CaseVariants(const std::string& Name) {
    std::vector<size_t> letters;
    for (size_t i = 0; i < Name.size(); ++i)
        if (std::isalpha(static_cast<unsigned char>(Name[i])))
            letters.push_back(i);
    std::vector<std::string> names;
    // Each bit of mask stands for one letter, and a set bit makes it upper case; mask 0 yields
    // Name itself. The 11 letters of c:\inc\stdafx.h give 2048 spellings. The shift needs fewer
    // than 32 letters.
    for (uint32_t mask = 0; mask < (1u << letters.size()); ++mask) {
        std::string name = Name;
        for (size_t bit = 0; bit < letters.size(); ++bit)
            if (mask & (1u << bit))
                name[letters[bit]] =
                    char(std::toupper(static_cast<unsigned char>(name[letters[bit]])));
        names.push_back(name);
    }
    return names;
}

// Keys must not repeat, since the test expects each key to return its own index. Name becomes part
// of the test's name, so it holds only letters and digits.
struct SpreadCase {
    const char* Name;
    std::vector<std::string> Keys;
};

// Found by the test framework when it prints a parameter; it shows the short name in place of the
// object's raw bytes.
void PrintTo(const SpreadCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// Uses WithParamInterface because the fixture already derives from testing::Test, and
// TestWithParam would bring in that base a second time.
class HashSpread : public StringIntegerHashTest, public testing::WithParamInterface<SpreadCase> {};

// Chains as short as keys spread at random give: the buckets used are near
// what random keys would use, and no chain is long, so a lookup costs the
// same for these keys as for any others.
TEST_P(HashSpread, ChainsStayShort) {
    const std::vector<std::string>& keys = GetParam().Keys;
    AddAll(keys);
    THashChains chains = Table->Chains();
    ASSERT_EQ(chains.Entries, int32_t(keys.size()));
    // With random keys a bucket stays empty with a probability of about e^-load. For 30000 keys in
    // 32768 buckets the load is 0.916, so about 60 percent, or 19650 buckets, would be used, and
    // the check asks for 95 percent of that.
    const double load = double(keys.size()) / chains.Buckets;
    const double randomUsed = chains.Buckets * (1 - std::exp(-load));
    EXPECT_GE(chains.BucketsUsed, 0.95 * randomUsed) << chains.Buckets << " buckets";
    EXPECT_LE(chains.LongestChain, 10);
    for (size_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ(Lookup(keys[i]), int32_t(i)) << keys[i];
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HashSpread,
    testing::Values(SpreadCase{"ProjectOf1000Sources", ProjectNames(1000)},
                    SpreadCase{"ProjectOf20000Sources", ProjectNames(20000)},
                    SpreadCase{"PermutationsOfOneName", Permutations("unitabcd", ".h")},
                    SpreadCase{"CaseVariantsOfOnePath", CaseVariants("c:\\inc\\stdafx.h")},
                    SpreadCase{"NumberedNames",
                               [] {
                                   std::vector<std::string> keys;
                                   for (int i = 0; i < 30000; ++i)
                                       keys.push_back("k" + std::to_string(i));
                                   return keys;
                               }()}),
    [](const testing::TestParamInfo<SpreadCase>& Info) { return Info.param.Name; });

} // namespace
