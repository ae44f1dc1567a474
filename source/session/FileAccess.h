// The session's file access for the compiler: opens for reading through the
// run's tables of existence, dates and whole-file cache entries, the dates of
// files, and the record of what one compile read and looked for in vain.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Utils.h"
#include "session/DirectorySearch.h"

class TStream;
class TFileCache;
class TSharedFiles;
struct TRunCounters;
struct TSharedFileEntry;

// The whole-file cache keeps files of 1 to CachedFileLimit bytes while the
// entries of the run hold no more than CachedBytesLimit bytes in all; later
// files are read from disk at every opening, as larger ones are.
constexpr int64_t CachedFileLimit = 16 << 20;
constexpr int64_t CachedBytesLimit = 64 << 20;
// Whether a file of Size bytes joins the cache while its entries hold Held.
bool FitsTheFileCache(int64_t Size, int64_t Held);

// What the session serves in place of, or in front of, the files the
// compiler opens, and which files may be held in memory.
class TSourceTexts {
public:
    virtual ~TSourceTexts() = default;

    // Name is the generated source of the precompiled header: Text is all it
    // reads, and no file stands behind it.
    virtual bool GeneratedText(const std::string& Name, std::string& Text) = 0;
    // Name is the generated source as far as its date goes: Stamp is its
    // header's.
    virtual bool GeneratedStamp(const std::string& Name, TFileStamp& Stamp) = 0;
    // Name is the source being compiled, and Text goes in front of its bytes.
    virtual bool InjectedText(const std::string& Name, std::string& Text) = 0;
    // A file found on disk may join the whole-file cache.
    virtual bool MayCache(const std::string& Name) = 0;
};

// Where the bytes of one opening came from.
enum class TReadSource : uint8_t {
    Cache,     // a whole-file cache entry
    Disk,      // the file, read from its handle
    Generated, // text the session made, no file behind it
    Injected,  // the session's text, then the file's bytes
};

// One name the compiler opened for reading, and the identity of the bytes it
// received, cheap to take and to compare.
struct TFileRead {
    // Exactly as the library asked for it.
    std::string Name;
    TReadSource Source = TReadSource::Disk;
    // Cache: the entry, whose bytes are what the compiler read (a UTF-16 or
    // UTF-32 file as its UTF-8 text).
    std::shared_ptr<const TFileCache> Entry;
    // Disk and Injected: the file's size and last-write time, a stand-in for
    // its bytes that costs no read; the compile cache digests the bytes
    // instead. WriteTime 0 when the system gave none.
    int64_t Size = 0;
    uint64_t WriteTime = 0;
    // Generated: all it reads; Injected: what goes in front of the file.
    std::string Text;
};

// What one compile read and looked for in vain: everything its result can
// depend on besides its options.
struct TCompileReads {
    // The first opening of each name, in the order of the first openings.
    std::vector<TFileRead> Opened;
    // Each name whose opening failed, once, in the order of the first failure.
    TStringList Missed;
    // The object the compile wrote, as its stream held it whole when it was
    // closed (the last closing); empty Name when there was none.
    std::string ObjectName;
    std::string ObjectBytes;
};

// Owns the run's tables of what the compiler's file requests found: which
// names exist, their dates, the whole-file cache entries with their bound, and
// the folder listings that tell missing headers without the system. Names are
// keys as given: another spelling is another entry.
class TFileAccess {
public:
    // Counters and Texts belong to the session and outlive the object.
    TFileAccess(TRunCounters& Counters, TSourceTexts& Texts);
    ~TFileAccess();
    TFileAccess(const TFileAccess&) = delete;
    TFileAccess& operator=(const TFileAccess&) = delete;

    // ---- Opening for reading -------------------------------------------------
    // One opening as the compiler gets it: the stream, which the caller owns,
    // over the file kept open as Handle, or over memory (Handle is
    // INVALID_HANDLE_VALUE); Stream null when the name was not found.
    struct TOpening {
        TStream* Stream = nullptr;
        HANDLE Handle = INVALID_HANDLE_VALUE;
    };
    // Counted in the run's opens and misses by where the answer came from.
    TOpening OpenRead(const std::string& Name);

    // ---- Existence and dates -------------------------------------------------
    enum class TKnown : uint8_t { Unknown, Exists, Missing };
    // What the run has learnt of Name, without asking the system.
    TKnown Known(const std::string& Name) const;
    // The date the run remembers for Name, without asking the system; false
    // when it remembers none.
    bool KnownDate(const std::string& Name, int32_t& Date) const;
    // DOS date/time of a file as the run sees it (remembered; -1 without a
    // date).
    int32_t Date(const std::string& Name) { return Stamp(Name).Date; }
    // The same with the full last-write time, from the same one query.
    TFileStamp Stamp(const std::string& Name);
    // The folder listings the run has made show that Name does not exist,
    // without asking the system; false says nothing.
    bool IsSurelyMissing(const std::string& Name) { return FHeaderSearch.IsSurelyMissing(Name); }
    // A file a directory search found, with the time it gave: it exists, and
    // its date costs no query of its own later.
    void RememberFound(const std::string& Name, const FILETIME& WriteTime);

    // ---- The whole-file cache ------------------------------------------------
    bool IsCached(const std::string& Name) const;
    // The bytes the entries hold.
    int64_t CachedBytes() const { return FCachedBytes; }
    // Counts Bytes as held by entries without any: brings the cache to its
    // bound for a test.
    void ReserveCachedBytes(int64_t Bytes) { FCachedBytes += Bytes; }

    // How the tables spread their entries, for the run report.
    struct TTableChains {
        THashChains Dates, Exists, CacheIndex, WriteTimes;
    };
    TTableChains Chains() const;

    // ---- One reading for all processes of a parallel run --------------------
    // From now on a file the whole-file cache may hold, and a name not found,
    // is what Shared says the run saw first. In the run's own process the
    // files and missing names this object knows are published first, so
    // that every process sees them as this one did.
    void ShareWith(std::shared_ptr<TSharedFiles> Shared);

    // ---- The record of one compile -------------------------------------------
    // From now on every opening is recorded, until EndRecord.
    void BeginRecord();
    // What was recorded since BeginRecord; nothing is recorded afterwards.
    TCompileReads EndRecord();
    bool Recording() const { return FRecording; }
    // While recording: the compile's object, as it was written whole.
    void RecordObject(const std::string& Name, std::string Bytes);

private:
    HANDLE OpenAndRemember(uint32_t Hash, const std::string& Name);
    void RememberTime(uint32_t Hash, const std::string& Name, const FILETIME& WriteTime);
    void RememberWriteTime(uint32_t Hash, const std::string& Name, uint64_t WriteTime);
    // The cache entry for a file just opened as Handle; null when the file
    // does not fit the cache.
    std::shared_ptr<TFileCache> CacheOpenedFile(const std::string& Name, HANDLE Handle);
    // An entry over the shared table's bytes of Name, with its date.
    std::shared_ptr<TFileCache> CacheShared(uint32_t Hash, const std::string& Name,
                                            const TSharedFileEntry& Shared);
    void RememberShared(uint32_t Hash, const std::string& Name, uint64_t WriteTime);
    // The date of the bytes the run read of Name, from the shared table.
    bool SharedStamp(const std::string& Name, TFileStamp& Stamp) const;

    // Recording, and Name not yet among the reads recorded: it is now.
    bool IsNewRead(const std::string& Name);
    void RecordCached(const std::string& Name, std::shared_ptr<const TFileCache> Entry);
    void RecordGenerated(const std::string& Name, const std::string& Text);
    void RecordFileRead(const std::string& Name, TReadSource Source, HANDLE Handle,
                        const std::string& Text);
    void RecordMiss(const std::string& Name);

    TRunCounters& FCounters;
    TSourceTexts& FTexts;
    // Name -> 1 known to exist, 0 known to be missing.
    std::unique_ptr<TStringIntegerHash> FFileExists;
    // Name -> DOS date/time, or -1.
    std::unique_ptr<TStringIntegerHash> FFileDates;
    // Name -> index in FFileWriteTimes: the full last-write time, for the
    // names in FFileDates that have one. A table of the session's kind: a map
    // node per name, added among the parse's short-lived strings, left a gap
    // in the heap each when those were freed, which every later allocation
    // of the compiler walked under Wine.
    std::unique_ptr<TStringIntegerHash> FWriteTimeIndex;
    std::vector<uint64_t> FFileWriteTimes;
    // Folder listings that answer for names the library looks up in vain.
    TDirectorySearch FHeaderSearch;
    // Whole-file cache entries, and name -> index among them.
    std::vector<std::shared_ptr<TFileCache>> FCachedFiles;
    std::unique_ptr<TStringIntegerHash> FCacheIndex;
    int64_t FCachedBytes = 0;
    // The run's shared readings, or null; its entries' bytes are not counted
    // in FCachedBytes.
    std::shared_ptr<TSharedFiles> FShared;

    bool FRecording = false;
    TCompileReads FRecord;
    std::unordered_set<std::string> FRecordedReads;
    std::unordered_set<std::string> FRecordedMisses;
};
