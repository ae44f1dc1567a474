// One reading of each file for all the processes of a parallel run. The
// run's own process owns a region of shared memory with the table of what it
// read (SharedFileTable.h): the bytes of each file the whole-file cache may
// hold, and each name found missing, as they were when the run first looked.
// Workers map the region read-only and ask the run's process for a name the
// table does not hold yet, which it then reads and publishes once for all.
//
// The region has no name: only the processes handed its handle reach it. A
// worker's handle allows reading only: a view for writing through it is
// refused (error 5 under Wine 8). That guards against stray writes, not
// against the worker itself, which could duplicate the handle with more
// access (Wine 8 allows it); the workers are this program.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "session/DirectorySearch.h"
#include "session/SharedFileTable.h"

class TFileCache;

class TSharedFiles {
public:
    // A worker's request to the run's process to publish Name; true when that
    // process read the file (or found it missing) for this request.
    using TAsk = std::function<bool(const std::string& Name)>;

    // The bytes of a region by default: room for what a whole-file cache
    // holds, and for the names and entries around it.
    static uint32_t DefaultSize();

    // The run's own process: a new region of Size bytes; null when the
    // system cannot give one (a run then goes on with private caches).
    static std::shared_ptr<TSharedFiles> Create(uint32_t Size);
    // A worker: the region behind Region, mapped read-only; null when it
    // cannot be mapped or holds no table. Region is closed either way.
    static std::shared_ptr<TSharedFiles> Open(HANDLE Region, TAsk Ask);
    ~TSharedFiles();
    TSharedFiles(const TSharedFiles&) = delete;
    TSharedFiles& operator=(const TSharedFiles&) = delete;

    // The run's own process: a read-only handle of the region for its
    // workers to inherit; it lives as long as this object.
    HANDLE WorkerHandle() const { return FWorkerHandle; }
    bool IsWriter() const { return FWriter != nullptr; }

    // What the run saw of Name, published now when it had not looked yet:
    // read here in the run's process, asked for in a worker. ReadNow tells
    // that this call caused the reading. False when the table holds nothing
    // for Name (it is full): the caller reads the file itself.
    bool Find(const std::string& Name, TSharedFileEntry& Entry, bool& ReadNow);
    // What the table holds for Name, without publishing anything.
    bool Published(const std::string& Name, TSharedFileEntry& Entry) const {
        return FTable.Find(Name, Entry);
    }

    // ---- The run's own process only; any thread ------------------------------
    // Reads Name and publishes it unless the table holds it; true when this
    // call's reading is the one published.
    bool Publish(const std::string& Name);
    // Publishes what this process read before the region existed, unless the
    // table holds Name already; Entry.Data need not lie in the region.
    void Offer(const std::string& Name, const TSharedFileEntry& Entry);

private:
    TSharedFiles(HANDLE Mapping, void* View, uint32_t Size, bool Writer, TAsk Ask);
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
    TSharedFileTable FTable;
    std::unique_ptr<TSharedFileWriter> FWriter;
    TAsk FAsk;
    // The writer's: one publication at a time.
    std::mutex FLock;
    // Under FLock: folder listings that tell missing names without a query.
    TDirectorySearch FSearch;
};
