// The byte layout of the table in which the processes of a run publish,
// once per run, what the first of them read of a file for all of them: the
// bytes of a file, or that the name is missing. Pure: it works on a byte
// range it is given, which may be shared memory that other processes read
// and append to at the same time.
//
// Layout, little-endian, every field at a multiple of 4:
//   header   magic "FSFT", version, size of the range, bucket count (a power
//            of two), end of the used bytes, full flag, bytes of file
//            contents held, reserved
//   buckets  one u32 per bucket: the offset of the newest entry whose name
//            hashes to it, 0 for none
//   entries  from the end of the buckets on, each at a multiple of 8:
//            next (the offset of the next older entry of the bucket, 0 for
//            none), hash of the name, kind,
//            name size, content size, reserved, last-write time (u64), the
//            name's bytes, the content's bytes
// A writer takes the room of an entry by moving the end of the used bytes
// with one atomic exchange, writes the entry whole, and only then puts its
// offset into its bucket with another, so a reader that sees the offset sees
// the entry, which never changes afterwards. Two writers may add one name at
// once: the entry that went into the bucket first is the one every reader
// finds, before and after the second.
#pragma once

#include <cstdint>
#include <string>

enum class TSharedFileKind : uint8_t {
    Bytes = 1,    // the file's bytes as the whole-file cache holds them
    Missing = 2,  // no such file
    Unshared = 3, // it exists but is not held here: each process reads it itself
};

// What the table holds for a name. Data points into the table's range.
struct TSharedFileEntry {
    TSharedFileKind Kind = TSharedFileKind::Missing;
    const char* Data = nullptr;
    uint32_t Size = 0;
    // FileTimeValue of the file's last write; 0 when unknown.
    uint64_t WriteTime = 0;
};

// Reads a table; never writes to its range.
class TSharedFileTable {
public:
    static constexpr uint32_t HeaderSize = 32;
    static constexpr uint32_t EntryHeaderSize = 32;

    TSharedFileTable(const void* Base, uint32_t Size);

    // The range holds a table of this layout that fits in it.
    bool IsValid() const { return FValid; }
    // False when the table holds nothing for Name, or an entry does not fit
    // the range. Of two entries for Name, the one added first.
    bool Find(const std::string& Name, TSharedFileEntry& Entry) const;
    // An entry could not be added for want of room: the table takes no more.
    bool Full() const;
    // The bytes of file contents the entries hold.
    uint32_t ContentBytes() const;

protected:
    uint32_t Field(uint32_t Offset) const;
    uint32_t Buckets() const { return FBuckets; }

    const uint8_t* FBase;
    uint32_t FSize;
    uint32_t FBuckets = 0;
    bool FValid = false;
};

// A writer of a table, one of any number at once, in any processes. Appends
// only.
class TSharedFileWriter : public TSharedFileTable {
public:
    // Lays out an empty table over the range; IsValid() is false when the
    // range is too small for its header and buckets.
    TSharedFileWriter(void* Base, uint32_t Size, uint32_t Buckets);
    // Writes to the table another writer laid out over the range; IsValid()
    // as for a reader.
    TSharedFileWriter(void* Base, uint32_t Size);

    // Adds an entry for Name, with Added as readers find it; false, and the
    // table full, when it does not fit. Find tells whether another entry for
    // Name came first.
    bool Add(const std::string& Name, const TSharedFileEntry& Entry,
             TSharedFileEntry* Added = nullptr);

private:
    void Store(uint32_t Offset, uint32_t Value);
    // Replaces Expected at Offset by Value unless another writer changed it;
    // Expected is then what it holds.
    bool Exchange(uint32_t Offset, uint32_t& Expected, uint32_t Value);

    uint8_t* FWritable;
};
