/*
 * Exercises a hash table laid out inside one block of memory, which writers fill and readers
 * search through views of their own. A writer given a bucket count lays the table out, and must do
 * so before others are made over the same range; without a count it joins the table already there.
 * Ordinary heap memory takes the place of a mapping shared between processes. The tests cover
 * lookup, duplicate names, concurrent writers, running out of room and damaged bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "session/SharedFileTable.h"

namespace {

// A range as the system maps it: aligned, zeroed.
struct Range {
    // The storage rounds up to whole 64-bit words, which gives 8-byte alignment: 1021 bytes take
    // 128 words, while Size still says 1021.
    explicit Range(uint32_t Size) : Words((Size + 7) / 8, 0), Size(Size) {}
    void* Base() { return Words.data(); }
    std::vector<uint64_t> Words;
    uint32_t Size;
};

constexpr uint32_t Buckets = 4;
constexpr uint32_t TableStart = TSharedFileTable::HeaderSize + 4 * Buckets;

// The entry points at Text, which must outlive it: a literal or a named string.
TSharedFileEntry Bytes(const char* Data, size_t Size, uint64_t WriteTime) {
    TSharedFileEntry entry;
    entry.Kind = TSharedFileKind::Bytes;
    entry.Data = Data;
    entry.Size = uint32_t(Size);
    entry.WriteTime = WriteTime;
    return entry;
}
TSharedFileEntry Bytes(const std::string& Text, uint64_t WriteTime = 7) {
    return Bytes(Text.data(), Text.size(), WriteTime);
}
// Refuses a temporary string at compile time, since the entry would keep a pointer to freed
// characters. A literal does not end up here: the array overload below matches it exactly.
TSharedFileEntry Bytes(std::string&&, uint64_t = 7) = delete;
// N counts the closing zero, so "x" has N = 2 and gives a size of 1.
template <size_t N> TSharedFileEntry Bytes(const char (&Text)[N], uint64_t WriteTime = 7) {
    return Bytes(Text, N - 1, WriteTime);
}

TSharedFileEntry Of(TSharedFileKind Kind, uint64_t WriteTime = 0) {
    TSharedFileEntry entry;
    entry.Kind = Kind;
    entry.WriteTime = WriteTime;
    return entry;
}

// What a reader finds for Name: "<none>", or the kind, bytes and time.
std::string Found(const TSharedFileTable& Table, const std::string& Name) {
    TSharedFileEntry entry;
    if (!Table.Find(Name, entry))
        return "<none>";
    const char* kinds[] = {"", "bytes", "missing", "unshared"};
    return std::string(kinds[int(entry.Kind)]) + " '" + std::string(entry.Data, entry.Size) +
           "' @" + std::to_string(entry.WriteTime);
}

TEST(SharedFileTable, AReaderFindsEveryEntryTheWriterAddedAndNoOther) {
    Range range(4096);
    TSharedFileWriter writer(range.Base(), range.Size, Buckets);
    ASSERT_TRUE(writer.IsValid());
    // The explicit length 2 keeps the zero byte; converting the plain literal would stop at it and
    // give an empty string.
    const std::string a = "int a;\n", b = "int b;\n", zero("\0z", 2);
    // More names than buckets: chains of several entries.
    const struct {
        const char* Name;
        TSharedFileEntry Entry;
        std::string Expected;
    } rows[] = {
        {"inc\\a.h", Bytes(a, 11), "bytes 'int a;\n' @11"},
        {"inc\\b.h", Bytes(b, 12), "bytes 'int b;\n' @12"},
        {"inc\\missing.h", Of(TSharedFileKind::Missing), "missing '' @0"},
        {"big.h", Of(TSharedFileKind::Unshared, 13), "unshared '' @13"},
        {"", Bytes("x", 14), "bytes 'x' @14"},
        {"INC\\A.H", Of(TSharedFileKind::Missing), "missing '' @0"},
        {"c.h", Bytes(zero, 15), std::string("bytes '\0z' @15", 14)},
    };
    for (const auto& row : rows)
        ASSERT_TRUE(writer.Add(row.Name, row.Entry)) << row.Name;
    // A reader of its own over the same bytes, as another process maps them.
    const TSharedFileTable reader(range.Base(), range.Size);
    ASSERT_TRUE(reader.IsValid());
    for (const auto& row : rows)
        EXPECT_EQ(Found(reader, row.Name), row.Expected) << row.Name;
    // Names are keys as given.
    EXPECT_EQ(Found(reader, "inc\\a.h "), "<none>");
    EXPECT_EQ(Found(reader, "inc/a.h"), "<none>");
    // Contents only, without the names: 7 + 7 + 1 + 2 = 17. Missing and unshared entries add
    // nothing.
    EXPECT_EQ(reader.ContentBytes(), a.size() + b.size() + 1 + 2);
    EXPECT_FALSE(reader.Full());
}

TEST(SharedFileTable, OfTwoEntriesForANameTheFirstAddedIsFoundByEveryWriter) {
    Range range(4096);
    TSharedFileWriter first(range.Base(), range.Size, Buckets);
    TSharedFileWriter second(range.Base(), range.Size);
    ASSERT_TRUE(second.IsValid());
    TSharedFileEntry added;
    ASSERT_TRUE(second.Add("a.h", Bytes("first reading"), &added));
    EXPECT_EQ(std::string(added.Data, added.Size), "first reading");
    ASSERT_TRUE(first.Add("b.h", Bytes("other")));
    // Add succeeds for a name already present and reports its own copy through added, so the loop
    // can tell the two entries apart by address.
    ASSERT_TRUE(first.Add("a.h", Bytes("second reading"), &added));
    for (const TSharedFileTable* table :
         {static_cast<TSharedFileTable*>(&first), static_cast<TSharedFileTable*>(&second)}) {
        EXPECT_EQ(Found(*table, "a.h"), "bytes 'first reading' @7");
        TSharedFileEntry found;
        ASSERT_TRUE(table->Find("a.h", found));
        EXPECT_NE(found.Data, added.Data) << "the later entry is never found";
    }
}

TEST(SharedFileTable, WritersAtOnceLoseNoEntry) {
    constexpr int Writers = 4, Names = 500;
    Range range(256 * 1024);
    // Laid out before any thread starts, because the threads' writers only join an existing table.
    TSharedFileWriter layout(range.Base(), range.Size, 64);
    std::vector<std::thread> threads;
    for (int w = 0; w < Writers; ++w)
        threads.emplace_back([&, w] {
            TSharedFileWriter writer(range.Base(), range.Size);
            // Each name by two writers at once, each with its own bytes.
            for (int i = 0; i < Names; ++i)
                if (i % Writers == w || (i + 1) % Writers == w) {
                    const std::string text = "w" + std::to_string(w);
                    writer.Add("n" + std::to_string(i), Bytes(text));
                }
        });
    for (std::thread& thread : threads)
        thread.join();
    const TSharedFileTable reader(range.Base(), range.Size);
    uint32_t content = 0;
    for (int i = 0; i < Names; ++i) {
        const std::string found = Found(reader, "n" + std::to_string(i));
        const std::string one = "bytes 'w" + std::to_string(i % Writers) + "' @7",
                          other = "bytes 'w" + std::to_string((i + 1) % Writers) + "' @7";
        EXPECT_TRUE(found == one || found == other) << i << ": " << found;
        // Both entries hold their bytes, the one never found too.
        content += 2 * 2;
    }
    // 500 names with two 2-byte entries each make 2000 bytes; an entry lost by a thread would
    // lower the sum.
    EXPECT_EQ(reader.ContentBytes(), content);
    EXPECT_FALSE(reader.Full());
}

TEST(SharedFileTable, AnEntryWithoutRoomFillsTheTableAndLeavesTheOthers) {
    // Room for the first entry only.
    Range range(TableStart + TSharedFileTable::EntryHeaderSize + 16);
    TSharedFileWriter writer(range.Base(), range.Size, Buckets);
    ASSERT_TRUE(writer.Add("a.h", Bytes("0123456789")));
    // The first entry spent its header and at least 13 of the 16 bytes, 3 for the name and 10 for
    // the content, so no second header fits.
    EXPECT_FALSE(writer.Add("b.h", Bytes("0123456789")));
    EXPECT_TRUE(writer.Full());
    // Even what would fit now goes in no more: readers stop asking.
    EXPECT_FALSE(writer.Add("c.h", Of(TSharedFileKind::Missing)));
    const TSharedFileTable reader(range.Base(), range.Size);
    // Fullness is stored in the range, so a reader made afterwards sees it too.
    EXPECT_TRUE(reader.Full());
    EXPECT_EQ(Found(reader, "a.h"), "bytes '0123456789' @7");
    EXPECT_EQ(Found(reader, "b.h"), "<none>");
    EXPECT_EQ(Found(reader, "c.h"), "<none>");
}

TEST(SharedFileTable, RangesThatHoldNoTableAreNotRead) {
    // One byte short of the header and four buckets.
    Range small(TableStart - 1);
    EXPECT_FALSE(TSharedFileWriter(small.Base(), small.Size, Buckets).IsValid());
    Range range(1024);
    EXPECT_FALSE(TSharedFileWriter(range.Base(), range.Size, 3).IsValid()) << "not a power of two";
    EXPECT_FALSE(TSharedFileTable(range.Base(), range.Size).IsValid()) << "zeroes";
    TSharedFileWriter writer(range.Base(), range.Size, Buckets);
    ASSERT_TRUE(writer.Add("a.h", Bytes("int a;")));
    // A reader whose view is shorter than the table says.
    EXPECT_FALSE(TSharedFileTable(range.Base(), range.Size - 8).IsValid());
    EXPECT_FALSE(TSharedFileTable(nullptr, range.Size).IsValid());
    std::memset(range.Base(), 'X', 1);
    EXPECT_FALSE(TSharedFileTable(range.Base(), range.Size).IsValid()) << "magic";
}

// Damaged bytes make a lookup fail, never read outside the range or loop.
TEST(SharedFileTable, DamagedEntriesAreNotFound) {
    const auto corrupt = [](const char* Why, void (*Damage)(uint8_t * Base, uint32_t Entry)) {
        Range range(1024);
        // One bucket puts both names in one chain. The newest entry, b.h, heads it and leads to
        // a.h, so damage to b.h lies on the way to the name looked up.
        TSharedFileWriter writer(range.Base(), range.Size, 1);
        ASSERT_TRUE(writer.Add("a.h", Bytes("int a;")));
        ASSERT_TRUE(writer.Add("b.h", Bytes("int b;")));
        uint8_t* base = static_cast<uint8_t*>(range.Base());
        uint32_t newest;
        std::memcpy(&newest, base + TSharedFileTable::HeaderSize, 4);
        Damage(base, newest);
        const TSharedFileTable reader(range.Base(), range.Size);
        EXPECT_EQ(Found(reader, "a.h"), "<none>") << Why;
    };
    corrupt("next not below its entry",
            [](uint8_t* Base, uint32_t Entry) { std::memcpy(Base + Entry, &Entry, 4); });
    corrupt("content beyond the range", [](uint8_t* Base, uint32_t Entry) {
        // Close to the 32-bit limit, so an end worked out in 32 bits would wrap: 0xFFFFFFF0 + 16
        // gives 0, which would seem to lie inside the range.
        uint32_t huge = 0xFFFFFFF0u;
        std::memcpy(Base + Entry + 16, &huge, 4);
    });
    corrupt("unknown kind", [](uint8_t* Base, uint32_t Entry) { Base[Entry + 8] = 9; });
    corrupt("bucket beyond the range", [](uint8_t* Base, uint32_t) {
        uint32_t beyond = 4096;
        std::memcpy(Base + TSharedFileTable::HeaderSize, &beyond, 4);
    });
}

} // namespace
