/*
 * Checks a cache entry that holds a file's content in memory and the reader streams made from it.
 * The fixture writes a file and loads it into an entry; the tests then read and seek through
 * readers, which share the content but have positions of their own. An entry also keeps track of
 * its readers and frees those still registered when it goes, so readers must be deleted before the
 * entry or left to it.
 */
#include "StreamTestFiles.h"

#include <gtest/gtest.h>

using namespace ferrule::test;

namespace {

class FileCacheEntry : public testing::Test {
protected:
    std::unique_ptr<TFileCache> Cache(const std::string& Content) {
        Scratch.Write("a.h", Content);
        // The handle lives only until the entry is built, so later reads have to come from memory.
        ScopedHandle file(OpenForReading(Scratch / "a.h"));
        return std::make_unique<TFileCache>(file.Get(), int32_t(Content.size()));
    }

    ScratchDir Scratch;
};

TEST_F(FileCacheEntry, ReadersKeepSeparatePositions) {
    auto entry = Cache("0123456789");
    // Declared after the entry and so destroyed before it. The other way round, the entry would
    // free the readers first and these pointers would delete them again.
    std::unique_ptr<TStream> a(CreateReader(entry.get())), b(CreateReader(entry.get()));
    char got[4];
    ASSERT_EQ(a->Read(got, 4), 4);
    EXPECT_EQ(std::string(got, 4), "0123");
    ASSERT_EQ(b->Read(got, 3), 3);
    EXPECT_EQ(std::string(got, 3), "012");
    EXPECT_EQ(ReadAll(*a), "456789");
    EXPECT_EQ(ReadAll(*b), "3456789");
}

TEST_F(FileCacheEntry, SeeksAreClampedToTheContent) {
    auto entry = Cache("0123456789");
    std::unique_ptr<TStream> reader(CreateReader(entry.get()));
    // The rows share one reader, so a row relative to the current position starts where the one
    // before it ended: 3, then 2 further to 5, then 100 back, clamped to 0.
    struct {
        int64_t Offset;
        TSeekOrigin Origin;
        int64_t Position;
    } rows[] = {
        {-5, soBeginning, 0},   {10, soEnd, 10},
        {3, soBeginning, 3},    {2, soCurrent, 5},
        {-100, soCurrent, 0},   {-2, soEnd, 8},
        {99, soCurrent, 10},    {0x100000004LL, soBeginning, 4}, // low 32 bits only
        {4, TSeekOrigin(7), 4},                                  // unknown origin: stays
    };
    for (const auto& row : rows)
        EXPECT_EQ(reader->Seek(row.Offset, row.Origin), row.Position)
            << row.Offset << " from " << row.Origin;
    EXPECT_EQ(reader->Size(), 10);
    EXPECT_EQ(reader->Seek(0, soCurrent), 4) << "Size moves back where it was";
}

TEST_F(FileCacheEntry, ReadsAtTheEndOrNegativeReturnNothing) {
    auto entry = Cache("abc");
    std::unique_ptr<TStream> reader(CreateReader(entry.get()));
    char got[8];
    // The negative count leaves the position alone, as the next read still gets all 3 bytes.
    EXPECT_EQ(reader->Read(got, -1), 0);
    EXPECT_EQ(reader->Read(got, 8), 3);
    EXPECT_EQ(reader->Read(got, 8), 0);
}

TEST_F(FileCacheEntry, Utf16IsKeptAsUtf8) {
    std::string file = Bytes({0xFF, 0xFE});
    std::string expected = Bytes({0xEF, 0xBB, 0xBF});
    // 499 units of two bytes and the mark make 1000 bytes. As UTF-8, the 250 letters take one byte
    // and the 249 others two, which gives 751 with the three-byte mark.
    for (int i = 0; i < 499; ++i) {
        file += Bytes({i % 2 ? 0xE9 : 'a' + i % 26, 0});
        expected += i % 2 ? std::string("\xC3\xA9") : std::string(1, char('a' + i % 26));
    }
    ASSERT_EQ(file.size(), 1000u);
    auto entry = Cache(file);
    EXPECT_EQ(entry->Size(), int32_t(expected.size()));
    std::unique_ptr<TStream> reader(CreateReader(entry.get()));
    EXPECT_EQ(ReadAll(*reader), expected);
}

TEST_F(FileCacheEntry, Utf8WithMarkIsKeptByteForByte) {
    std::string file = Bytes({0xEF, 0xBB, 0xBF}) + "int \xC3\xA9;";
    auto entry = Cache(file);
    EXPECT_EQ(entry->Size(), int32_t(file.size()));
    EXPECT_EQ(std::string(entry->Data(), entry->Size()), file);
}

TEST_F(FileCacheEntry, EmptyContentReadsNothing) {
    auto entry = Cache("");
    std::unique_ptr<TStream> reader(CreateReader(entry.get()));
    char got[4];
    EXPECT_EQ(reader->Read(got, 4), 0);
    EXPECT_EQ(reader->Size(), 0);
}

TEST_F(FileCacheEntry, FileShorterThanTheGivenSizeKeepsWhatItHolds) {
    Scratch.Write("a.h", "abc");
    ScopedHandle file(OpenForReading(Scratch / "a.h"));
    // The size passed is an upper bound here: 100 are asked for, and the entry reports the 3 it
    // got.
    TFileCache entry(file.Get(), 100);
    EXPECT_EQ(entry.Size(), 3);
}

TEST_F(FileCacheEntry, ReadersRegisterUntilDestroyedOrFreedWithTheEntry) {
    auto entry = Cache("abc");
    TStream* kept = CreateReader(entry.get());
    // Created and deleted at once, so the reader has left the entry's list and just the first one
    // counts.
    delete CreateReader(entry.get());
    EXPECT_EQ(entry->ReaderCount(), 1u);
    // Stays registered to the end. The test must not delete it, because the entry does.
    TStream* second = CreateReader(entry.get());
    EXPECT_EQ(entry->ReaderCount(), 2u);
    delete kept;
    EXPECT_EQ(entry->ReaderCount(), 1u);
    (void)second;
    entry.reset(); // frees the reader still registered
}

} // namespace
