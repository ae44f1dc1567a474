// The local store on disk, one process: round trips, damaged and cut entries,
// blobs whose bytes are not their name, the figures, cleaning by last use,
// and the failures of a folder that cannot be a store.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>

#include "StoreFiles.h"
#include "TestSupport.h"
#include "Utils.h"
#include "cache/LocalStore.h"
#include "cache/LocalStoreFormat.h"

namespace {

using ferrule::test::ScratchDir;

// A key in the given part (its first hex digit) of the store.
TDigest KeyIn(int Part, int Index) {
    TDigest key = Sha256("key " + std::to_string(Part) + " " + std::to_string(Index));
    key.Bytes[0] = static_cast<uint8_t>(Part << 4 | (key.Bytes[0] & 15));
    return key;
}

std::string Relative(const char* Kind, const TDigest& Digest) {
    const std::string hex = Digest.Hex();
    return std::string("store\\") + Kind + "\\" + hex.substr(0, 2) + "\\" + hex;
}

class LocalStore : public ::testing::Test {
protected:
    void SetUp() override { OpenStore(0); }

    void OpenStore(int64_t Limit) {
        std::string why;
        ASSERT_TRUE(Store.Open(Folder, Limit, why)) << why;
    }

    ScratchDir Scratch;
    const std::string Folder = Scratch / "store";
    TLocalStore Store;
};

TEST_F(LocalStore, GivesBackWhatWasPut) {
    for (const std::string& value :
         {std::string(), std::string("one"), std::string(200000, '\xA5')}) {
        const TDigest key = Sha256("key of " + value);
        std::string got = "unset";
        EXPECT_FALSE(Store.GetResult(key, got));
        EXPECT_EQ(got, "unset") << "a miss leaves the value";
        ASSERT_TRUE(Store.PutResult(key, value));
        ASSERT_TRUE(Store.GetResult(key, got));
        EXPECT_EQ(got, value);

        const TDigest blob = Sha256(value);
        EXPECT_TRUE(Store.PutBlob(blob, value));
        EXPECT_TRUE(Store.HasBlob(blob));
        ASSERT_TRUE(Store.GetBlob(blob, got));
        EXPECT_EQ(got, value);
    }
    std::string got;
    EXPECT_FALSE(Store.GetBlob(Sha256("never stored"), got));
    EXPECT_FALSE(Store.HasBlob(Sha256("never stored")));
    ASSERT_TRUE(Store.PutResult(Sha256("key of one"), "another value"));
    ASSERT_TRUE(Store.GetResult(Sha256("key of one"), got));
    EXPECT_EQ(got, "another value");
    EXPECT_EQ(Store.Failure(), "") << "misses are no failure";
    EXPECT_EQ(Folder, Store.Folder());
}

TEST_F(LocalStore, ADamagedOrCutResultIsAMissAndThePutAfterItReplacesIt) {
    const std::string value(3000, 'v');
    const struct {
        const char* Why;
        std::function<std::string(const std::string&)> Damage;
    } cases[] = {
        {"emptied", [](const std::string&) { return std::string(); }},
        {"cut in its header", [](const std::string& e) { return e.substr(0, 10); }},
        {"cut in half", [](const std::string& e) { return e.substr(0, e.size() / 2); }},
        {"last byte gone", [](const std::string& e) { return e.substr(0, e.size() - 1); }},
        {"zeros", [](const std::string& e) { return std::string(e.size(), '\0'); }},
        {"a byte changed",
         [](const std::string& e) { return std::string(e).replace(2000, 1, "w"); }},
        {"a byte added", [](const std::string& e) { return e + "v"; }},
    };
    for (const auto& c : cases) {
        const TDigest key = Sha256(c.Why);
        ASSERT_TRUE(Store.PutResult(key, value));
        Scratch.Write(Relative("ac", key), c.Damage(Scratch.Read(Relative("ac", key))));
        std::string got;
        EXPECT_FALSE(Store.GetResult(key, got)) << c.Why;
        ASSERT_TRUE(Store.PutResult(key, value)) << c.Why;
        ASSERT_TRUE(Store.GetResult(key, got)) << c.Why;
        EXPECT_EQ(got, value) << c.Why;
    }
    // A whole result copied under another key is no result of that key.
    Scratch.Write(Relative("ac", Sha256("copied")), Scratch.Read(Relative("ac", Sha256("zeros"))));
    std::string got;
    EXPECT_FALSE(Store.GetResult(Sha256("copied"), got));
    EXPECT_EQ(Store.Failure(), "");
}

TEST_F(LocalStore, AHalfWrittenEntryBesideItsPlaceIsNoEntry) {
    // What a writer killed before its rename leaves.
    const TDigest key = Sha256("key");
    const std::string whole = EncodeResultEntry(key, "value");
    const std::string name = Relative("ac", key);
    Scratch.Write(name.substr(0, name.size() - 64) + TemporaryName(key.Hex(), 1, 2, 3),
                  whole.substr(0, 30));
    std::string got;
    EXPECT_FALSE(Store.GetResult(key, got));
    ASSERT_TRUE(Store.PutResult(key, "value"));
    ASSERT_TRUE(Store.GetResult(key, got));
    EXPECT_EQ(got, "value");
    EXPECT_EQ(Store.Stats().Entries, 1) << "the temporary file counts as no entry";
}

TEST_F(LocalStore, ABlobIsReturnedOnlyWithTheBytesOfItsName) {
    const std::string bytes(50000, 'b');
    const TDigest digest = Sha256(bytes);
    const struct {
        const char* Why;
        std::string OnDisk;
    } cases[] = {
        {"same size, one byte changed", std::string(bytes).replace(100, 1, "c")},
        {"cut", bytes.substr(0, 20000)},
        {"empty", ""},
        {"another blob", "another blob"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Store.PutBlob(digest, bytes));
        Scratch.Write(Relative("cas", digest), c.OnDisk);
        std::string got = "unset";
        EXPECT_FALSE(Store.GetBlob(digest, got)) << c.Why;
        EXPECT_EQ(got, "unset") << c.Why;
        EXPECT_FALSE(Store.HasBlob(digest)) << c.Why << ": a writer asking first stores it again";
        ASSERT_TRUE(Store.PutBlob(digest, bytes)) << c.Why;
        ASSERT_TRUE(Store.GetBlob(digest, got)) << c.Why;
        EXPECT_TRUE(got == bytes) << c.Why;
    }
}

TEST_F(LocalStore, TheFiguresFollowEntriesBytesAndLookups) {
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Store.PutResult(KeyIn(i, i), std::string(100 * (i + 1), 'r')));
    for (const std::string& blob : {std::string(5000, 'x'), std::string(7000, 'y')})
        ASSERT_TRUE(Store.PutBlob(Sha256(blob), blob));
    // Replacing an entry, or storing a blob again, adds no entry.
    ASSERT_TRUE(Store.PutResult(KeyIn(0, 0), std::string(900, 'r')));
    ASSERT_TRUE(Store.PutBlob(Sha256(std::string(5000, 'x')), std::string(5000, 'x')));
    Store.CountLookup(true);
    Store.CountLookup(true);
    Store.CountLookup(false);

    TCacheStats stats = Store.Stats();
    EXPECT_EQ(stats.Entries, 5);
    EXPECT_EQ(stats.Bytes, ListedBytes(Folder));
    EXPECT_EQ(stats.Hits, 2);
    EXPECT_EQ(stats.Misses, 1);
    EXPECT_EQ(stats.Limit, 0);

    // Another store object on the folder, as another process has, counts on.
    TLocalStore other;
    std::string why;
    ASSERT_TRUE(other.Open(Folder, 1 << 30, why)) << why;
    other.CountLookup(false);
    stats = other.Stats();
    EXPECT_EQ(stats.Hits, 2);
    EXPECT_EQ(stats.Misses, 2);
    EXPECT_EQ(stats.Limit, 1 << 30);

    ASSERT_TRUE(Store.ZeroStats(why)) << why;
    stats = Store.Stats();
    EXPECT_EQ(stats.Hits, 0);
    EXPECT_EQ(stats.Misses, 0);
    EXPECT_EQ(stats.Entries, 5) << "zeroing keeps the entries";

    Store.CountLookup(true);
    ASSERT_TRUE(Store.Clear(why)) << why;
    stats = Store.Stats();
    EXPECT_EQ(stats.Entries, 0);
    EXPECT_EQ(stats.Bytes, 0);
    EXPECT_EQ(stats.Hits, 1) << "clearing keeps the lookup counts";
    EXPECT_TRUE(ListStoreFiles(Folder).empty());
    std::string got;
    EXPECT_FALSE(Store.GetResult(KeyIn(1, 1), got));
    ASSERT_TRUE(Store.PutResult(KeyIn(1, 1), "after the clear"));
    EXPECT_EQ(Store.Stats().Entries, 1);
}

TEST(LocalStoreFigures, FiguresLostOrDamagedAreCountedAgainFromTheFiles) {
    ScratchDir scratch;
    const std::string folder = scratch / "store";
    std::string why;
    {
        TLocalStore writer;
        ASSERT_TRUE(writer.Open(folder, 0, why)) << why;
        for (int part = 0; part < 16; ++part)
            ASSERT_TRUE(writer.PutResult(KeyIn(part, 0), std::string(100 + part, 'r')));
    }
    // As another process may leave them while no store is open.
    scratch.Remove("store\\figures\\3");
    scratch.Write("store\\figures\\7", "not a figures record");
    scratch.Write("store\\figures\\a", EncodeFigures({5, 5, 5, 5}).replace(10, 1, "\x7f"));
    scratch.Write("store\\figures\\c", EncodeFigures({5, 5, 5, 5}) + "and more");
    TLocalStore reader;
    ASSERT_TRUE(reader.Open(folder, 0, why)) << why;
    EXPECT_EQ(reader.Stats().Entries, 16);
    EXPECT_EQ(reader.Stats().Bytes, ListedBytes(folder)) << "asked twice: the counts were kept";
}

TEST(LocalStoreFigures, FiguresThatDriftedAreSetRightByThePartsNextCleaning) {
    ScratchDir scratch;
    const std::string folder = scratch / "store";
    const int64_t limit = 16 * 100000;
    std::string why;
    {
        TLocalStore writer;
        ASSERT_TRUE(writer.Open(folder, limit, why)) << why;
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(writer.PutResult(KeyIn(2, i), std::string(1000, 'r')));
    }
    // What a writer killed between its rename and its figures could leave,
    // many times over: past the share and the store's limit, with entries
    // that are not there.
    scratch.Write("store\\figures\\2", EncodeFigures({2000000, 999, 4, 5}));
    TLocalStore store;
    ASSERT_TRUE(store.Open(folder, limit, why)) << why;
    ASSERT_TRUE(store.PutResult(KeyIn(2, 3), std::string(1000, 'r')));
    const TCacheStats stats = store.Stats();
    EXPECT_EQ(stats.Entries, 4) << "no entry is removed: the files are far below the share";
    EXPECT_EQ(stats.Bytes, ListedBytes(folder));
    EXPECT_EQ(stats.Hits, 4);
    EXPECT_EQ(stats.Misses, 5);
}

TEST_F(LocalStore, CleaningAPartKeepsTheRecentlyUsedAndBringsItUnderItsShare) {
    // Each part may hold 4000 bytes; these entries are 544 bytes each.
    const int64_t share = 4000;
    OpenStore(16 * share);
    const std::string value(500, 'e');
    const int64_t entrySize = int64_t(EncodeResultEntry(KeyIn(0, 0), value).size());
    ASSERT_EQ(entrySize, 544);
    // An older entry in another part, which this part's cleaning leaves, and
    // the other parts filled to their share (no more), so that the store
    // passes its limit with part 0's eighth entry.
    ASSERT_TRUE(Store.PutResult(KeyIn(5, 0), value));
    for (int part = 1; part < 16; ++part) {
        const int64_t room = share - (part == 5 ? entrySize : 0);
        const std::string filler(size_t(room - (entrySize - int64_t(value.size()))), 'f');
        ASSERT_TRUE(Store.PutResult(KeyIn(part, 99), filler));
    }
    // Temporary files of writers, one that died long ago and one at work.
    const std::string folder00 = Relative("ac", KeyIn(0, 0)).substr(0, 12);
    const std::string deadWriter = folder00 + TemporaryName(KeyIn(0, 90).Hex(), 9, 9, 1);
    const std::string liveWriter = folder00 + TemporaryName(KeyIn(0, 91).Hex(), 9, 9, 2);
    Scratch.Write(deadWriter, "left behind");
    Scratch.SetTime(deadWriter, 2020, 1, 1);
    Scratch.Write(liveWriter, "being written");
    // Seven fit (3808 bytes), written apart in time so that their order is
    // plain; the first two are used afterwards.
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(Store.PutResult(KeyIn(0, i), value));
        Sleep(20);
    }
    std::string got;
    ASSERT_TRUE(Store.GetResult(KeyIn(0, 0), got));
    ASSERT_TRUE(Store.GetResult(KeyIn(0, 1), got));
    Sleep(20);
    EXPECT_EQ(Store.Stats().Bytes, 15 * share + 7 * entrySize);

    // The eighth passes the part's share and the store's limit: once the
    // process's entries are taken into the figures, the part goes down to
    // 80% of its share (3200), the least recently used first.
    ASSERT_TRUE(Store.PutResult(KeyIn(0, 7), value));
    Store.Flush();
    for (int i : {0, 1, 5, 6, 7})
        EXPECT_TRUE(Store.GetResult(KeyIn(0, i), got)) << "entry " << i << " was removed";
    for (int i : {2, 3, 4})
        EXPECT_FALSE(Store.GetResult(KeyIn(0, i), got)) << "entry " << i << " was kept";
    EXPECT_TRUE(Store.GetResult(KeyIn(5, 0), got)) << "another part was cleaned";
    for (int part = 1; part < 16; ++part)
        EXPECT_TRUE(Store.GetResult(KeyIn(part, 99), got)) << "part " << part << " was cleaned";
    EXPECT_FALSE(Scratch.Exists(deadWriter));
    EXPECT_TRUE(Scratch.Exists(liveWriter));

    const TCacheStats stats = Store.Stats();
    EXPECT_EQ(stats.Entries, 6 + 15);
    EXPECT_EQ(stats.Bytes, ListedBytes(Folder) - int64_t(std::string("being written").size()));
    EXPECT_LE(stats.Bytes, 16 * share);
}

TEST_F(LocalStore, AStoreBelowItsLimitKeepsEveryEntryHoweverTheySpread) {
    // Part 0 alone holds three times its share, the store half its limit.
    const int64_t share = 1000;
    OpenStore(16 * share);
    const std::string value(500, 'e');
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(Store.PutResult(KeyIn(0, i), value));
    std::string got;
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(Store.GetResult(KeyIn(0, i), got)) << "entry " << i << " was removed";
    EXPECT_EQ(Store.Stats().Entries, 6);
}

TEST_F(LocalStore, AWriteThatFailsIsTheStoresFailure) {
    // A file where the entry's folder belongs.
    const TDigest key = KeyIn(2, 0);
    const std::string folder = Relative("ac", key).substr(0, 11);
    Scratch.Write(folder, "in the way");
    EXPECT_FALSE(Store.PutResult(key, "value"));
    EXPECT_EQ(Store.Failure(), SystemErrorText(ERROR_ALREADY_EXISTS));
    std::string got;
    EXPECT_FALSE(Store.GetResult(key, got));
}

TEST(LocalStoreOpen, AFolderThatCannotBeMadeIsRefusedWithTheReason) {
    ScratchDir scratch;
    scratch.Write("file", "a file");
    scratch.Write("store\\cas", "a file in place of the blobs' folder");
    const struct {
        const char* Why;
        std::string Folder;
    } cases[] = {
        {"a file in its place", scratch / "file"},
        {"a file in place of a parent", scratch / "file\\store"},
        {"a file in place of a folder inside", scratch / "store"},
    };
    for (const auto& c : cases) {
        TLocalStore store;
        std::string why;
        EXPECT_FALSE(store.Open(c.Folder, 0, why)) << c.Why;
        EXPECT_EQ(why, SystemErrorText(ERROR_ALREADY_EXISTS)) << c.Why;
        EXPECT_FALSE(store.PutResult(Sha256("key"), "value")) << c.Why << ": not open";
        EXPECT_EQ(store.Failure(), "") << c.Why;
    }
    TLocalStore store;
    std::string why;
    EXPECT_FALSE(store.Open("", 0, why));
    EXPECT_NE(why, "");
}

TEST(DefaultCacheFolder, IsBelowTheLocalApplicationData) {
    char saved[MAX_PATH] = "";
    const bool had = GetEnvironmentVariableA("LOCALAPPDATA", saved, sizeof saved) > 0;
    SetEnvironmentVariableA("LOCALAPPDATA", "D:\\Users\\someone\\AppData\\Local");
    EXPECT_EQ(DefaultCacheFolder(), "D:\\Users\\someone\\AppData\\Local\\ferrule\\cache");
    // Without the variable the shell names the folder.
    SetEnvironmentVariableA("LOCALAPPDATA", nullptr);
    const std::string fromShell = DefaultCacheFolder();
    SetEnvironmentVariableA("LOCALAPPDATA", had ? saved : nullptr);
    EXPECT_GT(fromShell.size(), std::string("C:\\ferrule\\cache").size()) << fromShell;
    EXPECT_EQ(fromShell.substr(fromShell.size() - 14), "\\ferrule\\cache") << fromShell;
    if (had) {
        EXPECT_EQ(fromShell, std::string(saved) + "\\ferrule\\cache");
    }
}

} // namespace
