// The local store's byte decisions on buffers: result entries and their
// check against every kind of damage, figures records, the names in the
// store's folders, and which entries a cleaning removes.
#include <gtest/gtest.h>

#include <functional>

#include "cache/LocalStoreFormat.h"

namespace {

TDigest Key(uint8_t First) {
    TDigest key = Sha256("key");
    key.Bytes[0] = First;
    return key;
}

TEST(ResultEntry, GivesBackTheValueUnderItsKey) {
    for (const std::string& value : {std::string(), std::string("x"), std::string(70000, '\0')}) {
        std::string decoded = "old";
        ASSERT_TRUE(DecodeResultEntry(Key(1), EncodeResultEntry(Key(1), value), decoded));
        EXPECT_EQ(decoded, value);
    }
}

TEST(ResultEntry, ADamagedEntryIsRefusedAndLeavesTheValue) {
    const std::string value = "the stored result, long enough to be cut in its middle";
    const std::string entry = EncodeResultEntry(Key(1), value);
    // Header: magic (4), value size (8), check (32), then the value.
    const struct {
        const char* Why;
        std::function<std::string(std::string)> Damage;
    } cases[] = {
        {"empty", [](std::string) { return std::string(); }},
        {"cut inside the header", [](std::string e) { return e.substr(0, 20); }},
        {"header alone", [](std::string e) { return e.substr(0, 44); }},
        {"last byte cut", [](std::string e) { return e.substr(0, e.size() - 1); }},
        {"a byte more", [](std::string e) { return e + "x"; }},
        {"zeros of the same length", [](std::string e) { return std::string(e.size(), '\0'); }},
        {"magic changed", [](std::string e) { return e.replace(0, 1, "G"); }},
        {"size changed", [](std::string e) { return e.replace(4, 1, "\x01"); }},
        {"check changed", [](std::string e) { return e.replace(20, 1, "\xff"); }},
        {"value changed", [](std::string e) { return e.replace(50, 1, "?"); }},
        {"two values written into one",
         [&](std::string e) {
             return e.substr(0, 60) + EncodeResultEntry(Key(1), value + value).substr(60);
         }},
    };
    for (const auto& c : cases) {
        std::string decoded = "kept";
        EXPECT_FALSE(DecodeResultEntry(Key(1), c.Damage(entry), decoded)) << c.Why;
        EXPECT_EQ(decoded, "kept") << c.Why;
    }
    std::string decoded;
    EXPECT_FALSE(DecodeResultEntry(Key(2), entry, decoded)) << "an entry under another key";
}

TEST(Figures, ARecordGoesBothWaysAndDamageIsSeen) {
    const TPartFigures figures{123456789012, 42, 7, 3};
    const std::string bytes = EncodeFigures(figures);
    TPartFigures decoded;
    ASSERT_TRUE(DecodeFigures(bytes, decoded));
    EXPECT_EQ(decoded.Bytes, figures.Bytes);
    EXPECT_EQ(decoded.Entries, figures.Entries);
    EXPECT_EQ(decoded.Hits, figures.Hits);
    EXPECT_EQ(decoded.Misses, figures.Misses);
    for (size_t at = 0; at < bytes.size(); ++at) {
        std::string damaged = bytes;
        damaged[at] ^= 0x10;
        EXPECT_FALSE(DecodeFigures(damaged, decoded)) << "byte " << at;
    }
    EXPECT_FALSE(DecodeFigures(bytes.substr(0, bytes.size() - 1), decoded));
    EXPECT_FALSE(DecodeFigures(bytes + '\0', decoded));
    EXPECT_FALSE(DecodeFigures("", decoded));
}

TEST(StoreNames, EntriesAndTemporaryFilesAreToldApart) {
    const std::string entry = Sha256("abc").Hex();
    const std::string temporary = TemporaryName(entry, 1234, 56, 7);
    EXPECT_TRUE(IsEntryName(entry));
    EXPECT_FALSE(IsTemporaryName(entry));
    EXPECT_TRUE(IsTemporaryName(temporary));
    EXPECT_FALSE(IsEntryName(temporary));
    EXPECT_NE(temporary, TemporaryName(entry, 1234, 56, 8));
    EXPECT_NE(temporary, TemporaryName(entry, 1234, 57, 7));
    EXPECT_NE(temporary, TemporaryName(entry, 1235, 56, 7));
    std::string upper = entry;
    upper[0] = 'B';
    for (const std::string& other :
         {upper, entry.substr(1), entry + "0", std::string("desktop.ini"), entry + ".tmp",
          entry.substr(1) + ".1-2-3.tmp", entry + ".1-2-3.tmpx"}) {
        EXPECT_FALSE(IsEntryName(other)) << other;
        EXPECT_FALSE(IsTemporaryName(other)) << other;
    }
}

TEST(LeastRecentlyUsed, RemovesTheOldestUntilTheRestFits) {
    const std::vector<TStoredFile> files = {
        {"b", 100, 30}, {"a", 100, 10}, {"c", 50, 20}, {"d", 300, 40}, {"e", 100, 20},
    };
    const struct {
        int64_t Keep;
        std::vector<size_t> Removed;
    } cases[] = {
        {650, {}},
        {649, {1}},
        // Equal times go by name: c before e.
        {500, {1, 2}},
        {450, {1, 2, 4}},
        {300, {1, 2, 4, 0}},
        {299, {1, 2, 4, 0, 3}},
        {0, {1, 2, 4, 0, 3}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LeastRecentlyUsed(files, c.Keep), c.Removed) << "keep " << c.Keep;
    EXPECT_TRUE(LeastRecentlyUsed({}, 0).empty());
}

} // namespace
