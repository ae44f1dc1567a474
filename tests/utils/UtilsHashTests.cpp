/*
 * Checks the string hash and the string-to-integer table built on it. HashString picks the bucket,
 * and callers pass that bucket to the table together with the key, as the fixture's Add and Lookup
 * do. Entries come from a fixed pool first and from the heap once the pool is full, so several
 * tests fill the table to just that limit. Clear drops the entries but does not make used pool
 * places available again.
 */
#include "Utils.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct HashRow {
    std::string Key;
    int Bucket;
};

class HashStringTest : public testing::TestWithParam<HashRow> {};

TEST_P(HashStringTest, GivesTheBucket) {
    EXPECT_EQ(HashString(GetParam().Key), GetParam().Bucket);
}

// The bucket is the length plus twice the sum of the bytes with their two hex digits swapped,
// masked to 12 bits. For "abc" the swapped bytes are 0x16, 0x26 and 0x36, with the sum 114, so 3 +
// 2 * 114 = 231.
INSTANTIATE_TEST_SUITE_P(
    Keys, HashStringTest,
    testing::Values(HashRow{"", 0}, HashRow{"abc", 231}, HashRow{"ABC", 219},
                    // Bytes above 127 count as unsigned: 1 + 0xFF * 2, 1 + 0x08 * 2.
                    HashRow{"\xFF", 511}, HashRow{"\x80", 17},
                    // 100 + 100 * 0xA7 * 2 = 33500, masked to the low 12 bits.
                    HashRow{std::string(100, 'z'), 732}));

class StringIntegerHashTest : public testing::Test {
protected:
    std::unique_ptr<TStringIntegerHash> Table = std::make_unique<TStringIntegerHash>();

    int32_t Add(const std::string& Key, int32_t Value) {
        return Table->Add(HashString(Key), Key, Value);
    }
    // The value found, or -1 when the key is missing (Find must report 0 then).
    int32_t Lookup(const std::string& Key) const {
        // A preset other than 0 shows that Find itself writes the 0 on a miss.
        int32_t value = 12345;
        bool found = Table->Find(HashString(Key), Key, value);
        EXPECT_EQ(found, Table->Contains(Key)) << Key;
        EXPECT_EQ(found, Table->ContainsInBucket(HashString(Key), Key)) << Key;
        if (!found) {
            EXPECT_EQ(value, 0) << Key;
            // Tests must not store -1 as a value, since it could not be told from a missing key.
            return -1;
        }
        return value;
    }
    // Adds the keys "k0", "k1", ... with the value of their number.
    void AddNumbered(int Count) {
        for (int i = 0; i < Count; ++i)
            Add("k" + std::to_string(i), i);
    }
};

TEST_F(StringIntegerHashTest, NewTableFindsNothing) {
    EXPECT_EQ(Lookup("abc"), -1);
    EXPECT_EQ(Lookup(""), -1);
    EXPECT_EQ(Table->Count(), 0);
    EXPECT_EQ(Table->PoolUsed(), 0);
}

TEST_F(StringIntegerHashTest, AddReturnsTheValueAndFindsIt) {
    EXPECT_EQ(Add("abc", 7), 7);
    EXPECT_EQ(Add("", -5), -5);
    EXPECT_EQ(Lookup("abc"), 7);
    EXPECT_EQ(Lookup(""), -5);
    EXPECT_EQ(Table->Count(), 2);
}

TEST_F(StringIntegerHashTest, NewestOfEqualKeysIsFound) {
    Add("abc", 1);
    Add("abc", 2);
    // Adding an equal key does not replace the older entry: both are counted, and the newer one
    // hides the older.
    EXPECT_EQ(Table->Count(), 2);
    EXPECT_EQ(Lookup("abc"), 2);
}

TEST_F(StringIntegerHashTest, KeysDifferingInCaseAreDifferent) {
    Add("abc", 1);
    EXPECT_EQ(Lookup("ABC"), -1);
    EXPECT_EQ(Lookup("Abc"), -1);
}

TEST_F(StringIntegerHashTest, KeysOfOneBucketKeepTheirOwnValues) {
    // Permutations hash alike.
    ASSERT_EQ(HashString("abc"), HashString("cba"));
    Add("abc", 1);
    Add("cba", 2);
    Add("bac", 3);
    EXPECT_EQ(Lookup("abc"), 1);
    EXPECT_EQ(Lookup("cba"), 2);
    EXPECT_EQ(Lookup("bac"), 3);
    // This key falls into the same bucket too, so a miss shows that the table compares whole keys
    // and not just hashes.
    EXPECT_EQ(Lookup("acb"), -1);
}

TEST_F(StringIntegerHashTest, EntriesBeyondThePoolComeFromTheHeap) {
    const int count = TStringIntegerHash::PoolSize + 1000;
    AddNumbered(count);
    EXPECT_EQ(Table->PoolUsed(), TStringIntegerHash::PoolSize);
    EXPECT_EQ(Table->Count(), count);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(Lookup("k" + std::to_string(i)), i);
}

TEST_F(StringIntegerHashTest, TheEntryAfterTheFullPoolIsStillFound) {
    AddNumbered(TStringIntegerHash::PoolSize);
    EXPECT_EQ(Table->PoolUsed(), TStringIntegerHash::PoolSize);
    Add("heap", 4098);
    EXPECT_EQ(Table->PoolUsed(), TStringIntegerHash::PoolSize);
    // The count of 4098 fixes PoolSize at 4097: the filled pool plus one heap entry.
    EXPECT_EQ(Table->Count(), 4098);
    EXPECT_EQ(Lookup("heap"), 4098);
    EXPECT_EQ(Lookup("k0"), 0);
}

TEST_F(StringIntegerHashTest, ClearEmptiesPoolAndHeapEntries) {
    const int count = TStringIntegerHash::PoolSize + 10;
    AddNumbered(count);
    Table->Clear();
    EXPECT_EQ(Table->Count(), 0);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(Lookup("k" + std::to_string(i)), -1);
}

TEST_F(StringIntegerHashTest, PoolIsNotHandedOutAgainAfterClear) {
    AddNumbered(10);
    Table->Clear();
    // The count falls to 0, but the ten used pool places stay used, so the next entry takes the
    // eleventh.
    EXPECT_EQ(Table->PoolUsed(), 10);
    Add("k3", 33);
    EXPECT_EQ(Table->PoolUsed(), 11);
    EXPECT_EQ(Table->Count(), 1);
    EXPECT_EQ(Lookup("k3"), 33);
    EXPECT_EQ(Lookup("k4"), -1);
}

TEST_F(StringIntegerHashTest, TableKeepsWorkingAfterClearingAFullPool) {
    AddNumbered(TStringIntegerHash::PoolSize);
    Table->Clear();
    // The pool is still used up after Clear, so these entries need the heap, and the second Clear
    // has to drop them from there.
    Add("again", 1);
    Add("again", 2);
    EXPECT_EQ(Table->Count(), 2);
    EXPECT_EQ(Lookup("again"), 2);
    Table->Clear();
    EXPECT_EQ(Lookup("again"), -1);
}

} // namespace
