/*
 * Tests the hashed symbol dictionary of a library image. HashDictionaryName is checked against
 * fixed values first; then objects are scanned, built into an image and looked up through
 * TestLibrary. The large test also reads the raw 512-byte blocks, to prove that its names really
 * overflowed into other blocks.
 */
#include "LibrarianTestObjects.h"
#include "LibraryFormat.h"
#include "TestLibraryReader.h"

#include <gtest/gtest.h>

#include <set>

namespace stage::test {
namespace {

struct HashRow {
    std::string Name;
    // The number of blocks in the dictionary; the expected block depends on it, while the bucket
    // values of _main are the same for 2 and 3 blocks.
    uint16_t Blocks;
    lib::DictionaryProbe Expected;
};

class DictionaryHashTest : public testing::TestWithParam<HashRow> {};

// Values worked out apart from this code, from the published algorithm.
TEST_P(DictionaryHashTest, GivesThePublishedProbe) {
    const auto& row = GetParam();
    const auto probe = lib::HashDictionaryName(row.Name, row.Blocks);
    EXPECT_EQ(probe.Block, row.Expected.Block);
    EXPECT_EQ(probe.BlockStep, row.Expected.BlockStep);
    EXPECT_EQ(probe.Bucket, row.Expected.Bucket);
    EXPECT_EQ(probe.BucketStep, row.Expected.BucketStep);
}

// The last row uses a name of 255 characters, the longest that a one-byte length can state.
INSTANTIATE_TEST_SUITE_P(
    Names, DictionaryHashTest,
    testing::Values(HashRow{"_main", 2, {1, 1, 7, 10}}, HashRow{"_main", 3, {2, 1, 7, 10}},
                    HashRow{"_MAIN", 3, {2, 1, 7, 10}}, // letters fold to lower case
                    HashRow{"A", 2, {1, 1, 23, 33}}, HashRow{"_printf", 7, {6, 5, 22, 6}},
                    HashRow{"@TObject@$bctr$qv", 251, {220, 236, 33, 34}},
                    HashRow{std::string(255, 'a'), 13, {1, 2, 18, 2}}));

// Trial division up to the square root. For 0 and 1 the loop does not run, so the last comparison
// has to reject them.
bool IsPrime(unsigned Value) {
    for (unsigned d = 2; d * d <= Value; ++d)
        if (Value % d == 0)
            return false;
    return Value >= 2;
}

// Many names of many lengths fill several blocks, some of them up: names whose
// first block is full must still be found in the blocks after it.
TEST(LibraryDictionaryTest, FindsEveryNameThroughTheHashing) {
    std::vector<lib::ObjectModuleImage> modules;
    std::string why;
    std::vector<std::string> all;
    for (int m = 0; m < 8; ++m) {
        std::vector<std::string> publics;
        // The module gives the letter and i the number at the end, so no two names are equal. The
        // run of letters is 1 to 60 long: module 1 with i = 2 has 1 + 15 % 60 = 16 letters b, then
        // 2.
        for (int i = 0; i < 250; ++i)
            publics.push_back("_" + std::string(1 + (i * 7 + m) % 60, char('a' + m)) +
                              std::to_string(i));
        all.insert(all.end(), publics.begin(), publics.end());
        const Bytes object = ObjectWithPublics("m" + std::to_string(m), publics);
        modules.push_back(*lib::ScanObjectModule(object.data(), object.size(), why));
    }
    std::vector<lib::DuplicatePublic> duplicates;
    const auto image = lib::BuildLibraryImage(modules, duplicates);
    ASSERT_TRUE(image);
    EXPECT_TRUE(duplicates.empty());

    const TestLibrary library(*image);
    // With a prime number of blocks, a nonzero step smaller than that number visits every block
    // before it repeats.
    EXPECT_TRUE(IsPrime(library.DictionaryBlocks())) << library.DictionaryBlocks();
    const auto pages = library.ModulePages();
    ASSERT_EQ(pages.size(), modules.size());
    for (size_t i = 0; i < all.size(); ++i) {
        const auto page = library.Lookup(all[i]);
        ASSERT_TRUE(page) << all[i];
        // The names were appended module by module, 250 each, so name 499 belongs to module 1 and
        // name 500 to module 2.
        EXPECT_EQ(*page, pages[i / 250]) << all[i];
    }
    EXPECT_EQ(library.DictionaryEntries().size(), all.size());

    size_t fullBlocks = 0, awayFromHome = 0;
    // The byte behind the 37 bucket bytes tells where free space begins; 0xFF there marks a full
    // block.
    for (unsigned block = 0; block < library.DictionaryBlocks(); ++block)
        fullBlocks += library.Data()[library.DictionaryOffset() + block * 512 + 37] == 0xFF;
    for (const auto& name : all) {
        const unsigned home = lib::HashDictionaryName(name, library.DictionaryBlocks()).Block;
        const uint8_t* block = library.Data().data() + library.DictionaryOffset() + home * 512;
        bool inHome = false;
        // A bucket byte holds half the offset of its entry, and 0 means empty. A value of 19 leads
        // to offset 38, where the length byte stands, with the name from 39 on.
        for (unsigned bucket = 0; bucket < 37; ++bucket)
            if (block[bucket] &&
                std::string(block + block[bucket] * 2 + 1,
                            block + block[bucket] * 2 + 1 + block[block[bucket] * 2]) == name)
                inHome = true;
        awayFromHome += !inHome;
    }
    // Without these two checks the test could pass even if no lookup ever had to leave its first
    // block.
    EXPECT_GT(fullBlocks, 0u);
    EXPECT_GT(awayFromHome, 0u);
}

TEST(LibraryDictionaryTest, TellsNamesApartByLetterCase) {
    std::string why;
    // Hashing folds letter case, so both names start at the same block and bucket, and only an
    // exact comparison of the stored text can tell them apart.
    const Bytes lower = ObjectWithPublics("lower", {"_main"});
    const Bytes upper = ObjectWithPublics("upper", {"_MAIN"});
    std::vector<lib::DuplicatePublic> duplicates;
    const auto image =
        lib::BuildLibraryImage({*lib::ScanObjectModule(lower.data(), lower.size(), why),
                                *lib::ScanObjectModule(upper.data(), upper.size(), why)},
                               duplicates);
    ASSERT_TRUE(image);
    const TestLibrary library(*image);
    EXPECT_EQ(library.Flags() & 0x01, 0x01); // case-sensitive dictionary
    const auto pages = library.ModulePages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(library.Lookup("_main"), pages[0]);
    EXPECT_EQ(library.Lookup("_MAIN"), pages[1]);
    // This spelling hashes like the two stored names but equals neither, so the search must pass
    // both and end without a result.
    EXPECT_EQ(library.Lookup("_Main"), std::nullopt);
    EXPECT_EQ(library.Lookup("_printf"), std::nullopt);
}

TEST(LibraryDictionaryTest, HoldsNoEntryForAnEmptyLibrary) {
    std::vector<lib::DuplicatePublic> duplicates;
    const auto image = lib::BuildLibraryImage({}, duplicates);
    ASSERT_TRUE(image);
    const TestLibrary library(*image);
    EXPECT_TRUE(library.ModulePages().empty());
    EXPECT_TRUE(library.DictionaryEntries().empty());
    // The lookup must also come to an end when there is no entry to find.
    EXPECT_EQ(library.Lookup("_main"), std::nullopt);
}

} // namespace
} // namespace stage::test
