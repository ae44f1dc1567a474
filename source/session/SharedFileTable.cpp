#include "session/SharedFileTable.h"

#include <cstring>

#include "ByteCursor.h"
#include "Utils.h"

namespace {

constexpr uint32_t Magic = 0x54465346; // "FSFT"
constexpr uint32_t Version = 1;

// Header fields, by offset.
constexpr uint32_t MagicField = 0;
constexpr uint32_t VersionField = 4;
constexpr uint32_t SizeField = 8;
constexpr uint32_t BucketsField = 12;
constexpr uint32_t EndField = 16;
constexpr uint32_t FullField = 20;
constexpr uint32_t ContentField = 24;

uint32_t BucketsEnd(uint32_t Buckets) {
    return TSharedFileTable::HeaderSize + 4 * Buckets;
}

uint64_t AlignedTo8(uint64_t Offset) {
    return (Offset + 7) & ~uint64_t(7);
}

bool IsKind(uint8_t Value) {
    return Value >= uint8_t(TSharedFileKind::Bytes) && Value <= uint8_t(TSharedFileKind::Unshared);
}

} // namespace

TSharedFileTable::TSharedFileTable(const void* Base, uint32_t Size)
    : FBase(static_cast<const uint8_t*>(Base)), FSize(Base ? Size : 0) {
    if (FSize < HeaderSize)
        return;
    const uint32_t buckets = Field(BucketsField);
    FValid = Field(MagicField) == Magic && Field(VersionField) == Version &&
             Field(SizeField) <= FSize && buckets > 0 && (buckets & (buckets - 1)) == 0 &&
             buckets <= (FSize - HeaderSize) / 4;
    if (FValid) {
        FBuckets = buckets;
        // Whatever the range's own size, entries lie within the table's.
        FSize = Field(SizeField);
    }
}

uint32_t TSharedFileTable::Field(uint32_t Offset) const {
    // Written by another process at any time: one aligned load, ordered
    // before the reads of what it points to.
    return __atomic_load_n(reinterpret_cast<const uint32_t*>(FBase + Offset), __ATOMIC_ACQUIRE);
}

bool TSharedFileTable::Full() const {
    return FValid && Field(FullField) != 0;
}

uint32_t TSharedFileTable::ContentBytes() const {
    return FValid ? Field(ContentField) : 0;
}

bool TSharedFileTable::Find(const std::string& Name, TSharedFileEntry& Entry) const {
    if (!FValid)
        return false;
    const uint32_t hash = HashString(Name);
    uint32_t offset = Field(HeaderSize + 4 * (hash & (FBuckets - 1)));
    // Writers at once put their entries into a bucket in any order of their
    // offsets: the walk ends after as many entries as the range could hold,
    // whatever the bytes hold.
    bool found = false;
    for (uint32_t steps = (FSize - BucketsEnd(FBuckets)) / EntryHeaderSize + 1; offset != 0;
         --steps) {
        if (steps == 0 || offset >= FSize || offset < BucketsEnd(FBuckets))
            return false;
        TByteCursor entry(FBase + offset, FSize - offset);
        uint32_t next = 0, entryHash = 0, nameSize = 0, size = 0, reserved = 0;
        uint8_t kind = 0;
        uint64_t writeTime = 0;
        entry.ReadU32(next);
        entry.ReadU32(entryHash);
        entry.ReadU8(kind);
        entry.Skip(3);
        entry.ReadU32(nameSize);
        entry.ReadU32(size);
        entry.ReadU32(reserved);
        entry.ReadU64(writeTime);
        if (!entry.Ok() || entry.Remaining() < uint64_t(nameSize) + size || !IsKind(kind))
            return false;
        const char* name = reinterpret_cast<const char*>(FBase + offset + EntryHeaderSize);
        // The chain goes from the newest entry to the oldest: the last match
        // is the first added.
        if (entryHash == hash && nameSize == Name.size() &&
            std::memcmp(name, Name.data(), nameSize) == 0) {
            Entry.Kind = TSharedFileKind(kind);
            Entry.Data = name + nameSize;
            Entry.Size = size;
            Entry.WriteTime = writeTime;
            found = true;
        }
        offset = next;
    }
    return found;
}

TSharedFileWriter::TSharedFileWriter(void* Base, uint32_t Size, uint32_t Buckets)
    : TSharedFileTable(Base, 0), FWritable(static_cast<uint8_t*>(Base)) {
    if (!Base || Buckets == 0 || (Buckets & (Buckets - 1)) != 0 ||
        uint64_t(BucketsEnd(Buckets)) > Size)
        return;
    std::memset(FWritable, 0, BucketsEnd(Buckets));
    Store(VersionField, Version);
    Store(SizeField, Size);
    Store(BucketsField, Buckets);
    Store(EndField, uint32_t(AlignedTo8(BucketsEnd(Buckets))));
    // Last: a reader takes the range for a table only once all is in place.
    Store(MagicField, Magic);
    FSize = Size;
    FBuckets = Buckets;
    FValid = true;
}

TSharedFileWriter::TSharedFileWriter(void* Base, uint32_t Size)
    : TSharedFileTable(Base, Size), FWritable(static_cast<uint8_t*>(Base)) {
}

void TSharedFileWriter::Store(uint32_t Offset, uint32_t Value) {
    __atomic_store_n(reinterpret_cast<uint32_t*>(FWritable + Offset), Value, __ATOMIC_RELEASE);
}

bool TSharedFileWriter::Exchange(uint32_t Offset, uint32_t& Expected, uint32_t Value) {
    return __atomic_compare_exchange_n(reinterpret_cast<uint32_t*>(FWritable + Offset), &Expected,
                                       Value, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

bool TSharedFileWriter::Add(const std::string& Name, const TSharedFileEntry& Entry,
                            TSharedFileEntry* Added) {
    if (!FValid || Full() || Name.size() > FSize)
        return false;
    const uint32_t size = Entry.Kind == TSharedFileKind::Bytes ? Entry.Size : 0;
    // The entry's room, taken from the end of the used bytes.
    uint32_t offset = Field(EndField);
    uint64_t end;
    do {
        end = uint64_t(offset) + EntryHeaderSize + Name.size() + size;
        if (end > FSize) {
            Store(FullField, 1);
            return false;
        }
    } while (!Exchange(EndField, offset, uint32_t(std::min<uint64_t>(AlignedTo8(end), FSize))));
    const uint32_t hash = HashString(Name);
    const uint32_t bucket = HeaderSize + 4 * (hash & (FBuckets - 1));
    std::string header;
    TByteWriter<std::string>(header)
        .WriteU32(0)
        .WriteU32(hash)
        .WriteU8(uint8_t(Entry.Kind))
        .WriteBytes("\0\0\0", 3)
        .WriteU32(uint32_t(Name.size()))
        .WriteU32(size)
        .WriteU32(0)
        .WriteU64(Entry.WriteTime);
    std::memcpy(FWritable + offset, header.data(), header.size());
    std::memcpy(FWritable + offset + EntryHeaderSize, Name.data(), Name.size());
    if (size > 0)
        std::memcpy(FWritable + offset + EntryHeaderSize + Name.size(), Entry.Data, size);
    __atomic_fetch_add(reinterpret_cast<uint32_t*>(FWritable + ContentField), size,
                       __ATOMIC_RELAXED);
    // Published, in front of the bucket's newest entry: from now on readers
    // find it. Its next is written again while another writer gets in first.
    uint32_t newest = Field(bucket);
    do
        Store(offset, newest);
    while (!Exchange(bucket, newest, offset));
    if (Added) {
        *Added = Entry;
        Added->Data = reinterpret_cast<const char*>(FBase + offset + EntryHeaderSize + Name.size());
        Added->Size = size;
    }
    return true;
}
