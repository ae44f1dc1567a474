// The byte decisions of the local store, free of files: a result entry with
// its own check, a part's figures record, the names in the store's folders,
// and which entries a cleaning removes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cache/Digest.h"

// A result entry: "FCR1", the value's size (u64), the SHA-256 of the key's 32
// bytes followed by the value, then the value. The key in the check makes an
// entry copied or renamed under another key a miss too.
std::string EncodeResultEntry(const TDigest& Key, const std::string& Value);
// False for bytes that are cut, longer than their header says, or fail
// their check.
bool DecodeResultEntry(const TDigest& Key, const std::string& Entry, std::string& Value);

// What a part of the store holds and how often lookups counted in it hit.
struct TPartFigures {
    int64_t Bytes = 0;
    int64_t Entries = 0;
    int64_t Hits = 0;
    int64_t Misses = 0;
};
// "FFG1", the four figures (i64), and an FNV-1a of the 36 bytes before it
// (u64): a record cut or damaged by a process killed while writing it fails.
std::string EncodeFigures(const TPartFigures& Figures);
bool DecodeFigures(const std::string& Bytes, TPartFigures& Figures);

// An entry's file name: its digest as 64 lower-case hex digits.
bool IsEntryName(const std::string& Name);
// A file being written, renamed into place when whole: the entry's name, then
// the writer's process, thread and count, so that no two writers share one.
std::string TemporaryName(const std::string& EntryName, uint32_t Process, uint32_t Thread,
                          uint32_t Count);
bool IsTemporaryName(const std::string& Name);

struct TStoredFile {
    std::string Name;
    int64_t Size = 0;
    // Last-write time (100 ns units): a hit sets it, so it is the last use.
    uint64_t LastUse = 0;
};
// The indexes into Files of those to remove, least recently used first (by
// name among equal times), until what is left holds at most KeepBytes.
std::vector<size_t> LeastRecentlyUsed(const std::vector<TStoredFile>& Files, int64_t KeepBytes);
