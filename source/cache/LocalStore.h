// The compile cache's store in a local folder: whole entries written under a
// temporary name and renamed into place, so that runs at once, workers and a
// run killed at any moment leave only whole entries; least recently used
// entries go once the store grows past its limit, judged per part of the
// store so that no run scans it whole. One object may serve several threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "cache/CacheStore.h"
#include "cache/LocalStoreFormat.h"

// The store's figures as -cache-stats shows them.
struct TCacheStats {
    int64_t Entries = 0;
    int64_t Bytes = 0;
    int64_t Limit = 0;
    // Lookups since the figures were last zeroed.
    int64_t Hits = 0;
    int64_t Misses = 0;
};

// What a store keeps open of its parts (LocalStore.cpp).
struct TLocalStoreParts;

class TLocalStore : public TCacheStore {
public:
    TLocalStore();
    ~TLocalStore() override;

    // Uses Folder (created with its parents when missing) with a limit of
    // Limit bytes (0 or less: none); false with the system's reason in Why
    // when it cannot be created or written.
    bool Open(const std::string& Folder, int64_t Limit, std::string& Why);
    const std::string& Folder() const { return FFolder; }

    bool GetResult(const TDigest& Key, std::string& Value) override;
    bool PutResult(const TDigest& Key, const std::string& Value) override;
    bool GetBlob(const TDigest& Digest, std::string& Bytes) override;
    // Reads and checks the blob as GetBlob does: a damaged one is missing,
    // so that a writer that asks first stores it again.
    bool HasBlob(const TDigest& Digest) override;
    bool PutBlob(const TDigest& Digest, const std::string& Bytes) override;
    std::string Failure() const override;

    // Counts one lookup of a source in the figures; the counts of a process
    // go into the store together, at FlushLookups or the end of the object,
    // not one lookup at a time.
    void CountLookup(bool Hit);
    // Takes what this process stored and counted into the parts' figures,
    // and keeps the store within its limit; also at the end of the object.
    void Flush();
    TCacheStats Stats();
    // False with Why when the store cannot be changed.
    bool ZeroStats(std::string& Why);
    // Removes every entry; the lookup counts stay.
    bool Clear(std::string& Why);

private:
    void FlushLookups();
    void FlushFigures();
    // Past the limit, cleans every part past its share of it.
    void KeepWithinLimit();
    // The bytes a part's figures record.
    int64_t PartBytes(int Part);
    std::string EntryPath(const char* Kind, const TDigest& Digest) const;
    // Writes Bytes whole under a temporary name and renames it into place.
    bool Store(const char* Kind, const TDigest& Digest, const std::string& Bytes);
    // Sets Failure() from a system error; returns false for the caller.
    bool Fail(unsigned long Error);

    std::string FFolder;
    int64_t FLimit = 0;
    std::unique_ptr<TLocalStoreParts> FParts;
    // The part that this process counts its lookups in.
    int FLookupPart = 0;
    // What this process stored since its last flush, by part; flushed once
    // it passes a PendingShare-th of the limit.
    static constexpr int64_t PendingShare = 64;
    std::mutex FPendingLock;
    TPartFigures FPending[16];
    int64_t FPendingBytes = 0;
    std::atomic<int64_t> FPendingHits{0};
    std::atomic<int64_t> FPendingMisses{0};
    mutable std::mutex FFailureLock;
    std::string FFailure;
};

// The default store: %LOCALAPPDATA%\ferrule\cache; empty when the system
// names no such folder.
std::string DefaultCacheFolder();
