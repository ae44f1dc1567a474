/*
 * Turns the local store's records into bytes and back, and sorts out its file names and the
 * entries to remove, without touching a file. Encoder and decoder of a record must keep the same
 * field order, since no field names itself. Both decoders read into locals and assign their output
 * only after the last check, so a failed decode leaves the caller's value as it was.
 */
#include "cache/LocalStoreFormat.h"

#include <algorithm>
#include <numeric>

#include "ByteCursor.h"

namespace {

const char ResultMagic[] = "FCR1";
const char FiguresMagic[] = "FFG1";
constexpr size_t MagicSize = 4;
// The magic and four 8-byte figures, 4 + 32 = 36 bytes; the 8-byte check after them makes a record
// of 44.
constexpr size_t FiguresCheckedSize = MagicSize + 4 * 8;
const char TemporarySuffix[] = ".tmp";

TDigest ResultCheck(const TDigest& Key, const std::string& Value) {
    return TSha256().Add(Key.Bytes.data(), Key.Bytes.size()).Add(Value).Finish();
}

uint64_t Fnv1a64(const char* Bytes, size_t Count) {
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < Count; ++i) {
        hash ^= static_cast<unsigned char>(Bytes[i]);
        hash *= 1099511628211ull;
    }
    return hash;
}

bool IsLowerHex(char C) {
    return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f');
}

} // namespace

std::string EncodeResultEntry(const TDigest& Key, const std::string& Value) {
    std::string entry;
    entry.reserve(MagicSize + 8 + 32 + Value.size());
    const TDigest check = ResultCheck(Key, Value);
    TByteWriter<std::string>(entry)
        .WriteBytes(ResultMagic, MagicSize)
        .WriteU64(Value.size())
        .WriteBytes(check.Bytes.data(), check.Bytes.size())
        .WriteBytes(Value);
    return entry;
}

bool DecodeResultEntry(const TDigest& Key, const std::string& Entry, std::string& Value) {
    TByteCursor cursor(Entry);
    std::string magic, check;
    uint64_t size = 0;
    // The size is compared with what really remains before it is used, so a false size in the
    // header never leads to a read, and the cast to size_t below loses nothing.
    if (!cursor.ReadBytes(MagicSize, magic) || magic != ResultMagic || !cursor.ReadU64(size) ||
        !cursor.ReadBytes(32, check) || size != cursor.Remaining())
        return false;
    std::string value;
    cursor.ReadBytes(static_cast<size_t>(size), value);
    const TDigest expected = ResultCheck(Key, value);
    if (check.compare(0, 32, reinterpret_cast<const char*>(expected.Bytes.data()), 32) != 0)
        return false;
    Value.swap(value);
    return true;
}

std::string EncodeFigures(const TPartFigures& Figures) {
    std::string bytes;
    TByteWriter<std::string>(bytes)
        .WriteBytes(FiguresMagic, MagicSize)
        .WriteI64(Figures.Bytes)
        .WriteI64(Figures.Entries)
        .WriteI64(Figures.Hits)
        .WriteI64(Figures.Misses);
    // The hash is taken as the argument, before WriteU64 appends it, so it covers just the 36
    // bytes written so far.
    TByteWriter<std::string>(bytes).WriteU64(Fnv1a64(bytes.data(), bytes.size()));
    return bytes;
}

bool DecodeFigures(const std::string& Bytes, TPartFigures& Figures) {
    TByteCursor cursor(Bytes);
    std::string magic;
    TPartFigures read;
    uint64_t check = 0;
    // The hash comes last: by then the reads and AtEnd have shown that there are 44 bytes, so
    // hashing the first 36 stays inside the string.
    if (!cursor.ReadBytes(MagicSize, magic) || magic != FiguresMagic ||
        !cursor.ReadI64(read.Bytes) || !cursor.ReadI64(read.Entries) ||
        !cursor.ReadI64(read.Hits) || !cursor.ReadI64(read.Misses) || !cursor.ReadU64(check) ||
        !cursor.AtEnd() || check != Fnv1a64(Bytes.data(), FiguresCheckedSize))
        return false;
    Figures = read;
    return true;
}

bool IsEntryName(const std::string& Name) {
    return Name.size() == 64 && std::all_of(Name.begin(), Name.end(), IsLowerHex);
}

std::string TemporaryName(const std::string& EntryName, uint32_t Process, uint32_t Thread,
                          uint32_t Count) {
    // The dashes keep the numbers apart: 1 and 23 cannot give the same name as 12 and 3.
    return EntryName + "." + std::to_string(Process) + "-" + std::to_string(Thread) + "-" +
           std::to_string(Count) + TemporarySuffix;
}

bool IsTemporaryName(const std::string& Name) {
    const size_t suffix = sizeof TemporarySuffix - 1;
    // 65 is the 64 digits and the dot; something must stand between that dot and the suffix, so
    // the shortest name accepted has 70 characters.
    return Name.size() > 65 + suffix && IsEntryName(Name.substr(0, 64)) && Name[64] == '.' &&
           Name.compare(Name.size() - suffix, suffix, TemporarySuffix) == 0;
}

std::vector<size_t> LeastRecentlyUsed(const std::vector<TStoredFile>& Files, int64_t KeepBytes) {
    std::vector<size_t> order(Files.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // The name settles equal times, so the order in which the files were listed does not change
    // which ones go.
    std::sort(order.begin(), order.end(), [&](size_t A, size_t B) {
        if (Files[A].LastUse != Files[B].LastUse)
            return Files[A].LastUse < Files[B].LastUse;
        return Files[A].Name < Files[B].Name;
    });
    int64_t total = 0;
    for (const TStoredFile& file : Files)
        total += file.Size;
    std::vector<size_t> removed;
    // With sizes 40, 30 and 50 from oldest to newest and KeepBytes 60, the total falls from 120 to
    // 80 to 50, so the first two go.
    for (size_t index : order) {
        if (total <= KeepBytes)
            break;
        removed.push_back(index);
        total -= Files[index].Size;
    }
    return removed;
}
