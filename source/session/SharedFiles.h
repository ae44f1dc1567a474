// One reading of each file for all the processes of a parallel run. The
// run's own process owns a region of shared memory with the table of what
// the run read (SharedFileTable.h): the bytes of each file the whole-file
// cache may hold, and each name found missing, as they were when the run
// first looked. Every process of the run maps it; the first that looks for a
// name the table does not hold yet reads it and publishes it for all, without
// a lock and without asking another process.
//
// The region has no name: only the processes handed its handle reach it, the
// workers, which are this program.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "session/DirectorySearch.h"
#include "session/SharedFileTable.h"

class TFileCache;

class TSharedFiles {
public:
    // The bytes of a region by default: room for what a whole-file cache
    // holds, and for the names and entries around it.
    static uint32_t DefaultSize();

    // The run's own process: a new region of Size bytes; null when the
    // system cannot give one (a run then goes on with private caches).
    static std::shared_ptr<TSharedFiles> Create(uint32_t Size);
    // A worker: the region behind Region; null when it cannot be mapped or
    // holds no table. Region is closed either way.
    static std::shared_ptr<TSharedFiles> Open(HANDLE Region);
    ~TSharedFiles();
    TSharedFiles(const TSharedFiles&) = delete;
    TSharedFiles& operator=(const TSharedFiles&) = delete;

    // The run's own process: a handle of the region for its workers to
    // inherit; it lives as long as this object.
    HANDLE WorkerHandle() const { return FWorkerHandle; }
    // Created by this process, the run's own.
    bool Owns() const { return FMapping != nullptr; }

    // What the run saw of Name, read and published now when no process of
    // the run had looked yet. ReadNow tells that this call's reading is the
    // one published. False when the table holds nothing for Name (it is
    // full): the caller reads the file itself.
    bool Find(const std::string& Name, TSharedFileEntry& Entry, bool& ReadNow);
    // What the table holds for Name, without publishing anything.
    bool Published(const std::string& Name, TSharedFileEntry& Entry) const {
        return FWriter->Find(Name, Entry);
    }

    // Any thread. Reads Name and publishes it unless the table holds it; true
    // when this call's reading is the one published.
    bool Publish(const std::string& Name);
    // Publishes what this process read before the region existed, unless the
    // table holds Name already; Entry.Data need not lie in the region.
    void Offer(const std::string& Name, const TSharedFileEntry& Entry);

private:
    // Mapping is null for a worker's view, whose table is laid out already.
    TSharedFiles(HANDLE Mapping, void* View, uint32_t Size);
    // One reading of a file, as the whole-file cache would make it: Missing,
    // Unshared (too large, or empty), or Bytes, which Bytes holds.
    struct TReading {
        TSharedFileEntry Entry;
        std::unique_ptr<TFileCache> Bytes;
    };
    static TReading Read(const std::string& Name);

    HANDLE FMapping;
    HANDLE FWorkerHandle = nullptr;
    void* FView;
    std::unique_ptr<TSharedFileWriter> FWriter;
    std::mutex FLock;
    // Under FLock: folder listings that tell missing names without a query.
    TDirectorySearch FSearch;
};
