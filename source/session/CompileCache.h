// The compile cache of a run: a source whose inputs match a compile stored
// before gets that compile's outputs and messages instead of a compile, and a
// compile that can be stored is kept. Keys: the compiler's modules, the
// options, the source; then, learned from the compile, every file it read and
// every name it looked for in vain.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cache/CacheManifest.h"
#include "cache/CacheSettings.h"
#include "cache/Digest.h"
#include "cache/LocalResult.h"
#include "cache/SourceScan.h"
#include "parallel/WorkerRecords.h"

class TCompiler;
class TCompilerFile;
class TLocalStore;
class TCacheStore;
class THttpStore;
struct TCompileReads;
struct TFileRead;

// A hit's outputs and records with this place's names, the object stamped
// and given the run's option records; written ahead by the lookup when it
// can be, with what writing them gave.
struct TPreparedHit {
    std::vector<TWorkerRecord> Records;
    std::string Object;
    std::string Assembler;
    bool HasObject = false;
    bool HasAssembler = false;
    bool Written = false;
    unsigned long ObjectError = 0;
    unsigned long AssemblerError = 0;
};

// What a lookup found: the stored compile whose inputs match.
struct TCacheHit {
    TManifest Manifest;
    // The stored object and assembler source, fetched with the lookup.
    std::string Object;
    std::string Assembler;
    // Looked up with the managed precompiled header in use.
    bool WithPch = false;
    // Its outputs as the lookup prepared them (and wrote them ahead when
    // Written), or null.
    std::shared_ptr<const TPreparedHit> Prepared;
};

class TCompileCache {
public:
    explicit TCompileCache(TCompiler& Session);
    ~TCompileCache();
    TCompileCache(const TCompileCache&) = delete;
    TCompileCache& operator=(const TCompileCache&) = delete;

    // Uses the store Settings name; one that cannot be used gives one warning
    // on standard error, and the run goes on without a cache.
    void Open(const TCacheSettings& Settings);
    // A store that cannot be opened gives no warning: a worker's, whose run
    // warned already.
    void SetQuiet() { FQuiet = true; }
    // Waits for the uploads to the server and counts what went up and down;
    // before the run's report.
    void Finish();
    bool Active() const { return FStore != nullptr; }
    TLocalStore* LocalStore() const { return FLocal.get(); }

    // Whether File's compile is one the cache looks up and keeps: not the
    // generated precompiled-header source.
    bool Covers(const TCompilerFile& File, bool PchFirst) const;
    // True with Hit when a stored compile matches File's inputs now and its
    // outputs could be fetched; counts the lookup. Safe on several threads
    // while the run compiles nothing.
    bool Lookup(const TCompilerFile& File, TCacheHit& Hit);
    // Lookup of each file that is not null, on a few threads; the hits by
    // the files' positions.
    std::vector<std::unique_ptr<TCacheHit>>
    LookUpAll(const std::vector<const TCompilerFile*>& Files);
    static constexpr size_t LookupThreads = 4;
    // Writes the hit's outputs and shows what its compile showed, as that
    // compile would here; Ok as the compile's result. False, having shown
    // nothing, when the stored outputs cannot be had: the file compiles then.
    bool Replay(TCompilerFile& File, const TCacheHit& Hit, bool& Ok);
    // Prepares Hit's outputs now and writes them unless one is there
    // already, for its replay to show only its messages; nothing when they
    // cannot be prepared (its replay then finds so) or with the managed
    // header, which the run may still switch off.
    void WriteAhead(const TCompilerFile& File, TCacheHit& Hit);
    // Deletes what WriteAhead wrote for a file whose turn never came, so
    // that a run that stopped early leaves it as a compile would.
    void TakeBackWrittenAhead(const TCompilerFile& File, const TCacheHit& Hit);
    // The session's compile of File, kept in the store when it can be.
    bool CompileAndKeep(TCompilerFile& File, bool PchFirst);
    // The blobs the cache server sent damaged, hex digests one a line, for
    // a worker's store to send again rather than trust a HEAD for them.
    std::string DamagedServerBlobs() const;
    void TakeDamagedServerBlobs(const std::string& Lines);

private:
    struct TFileFacts {
        bool Exists = false;
        TDigest Digest;
        TTextUses Uses;
    };
    // The content of Name as the run first read it, remembered for the run.
    const TFileFacts& Facts(const std::string& Name);
    // The same for a file the compile read, from its bytes in the run's
    // whole-file cache when they are there.
    const TFileFacts& Facts(const TFileRead& Read);
    // Name's slot; its facts are learnt once, by the first thread that asks,
    // while others that ask for the same name wait for them.
    struct TFactsSlot {
        std::once_flag Learnt;
        TFileFacts Facts;
        // Whether the name is missing, judged once.
        std::once_flag Looked;
        bool Missing = false;
    };
    TFactsSlot& FactsSlot(const std::string& Name);
    static TFileFacts FactsOf(bool Exists, const char* Bytes, size_t Size);
    bool Missing(const std::string& Name);
    // The first key: modules, options, injected text and source; false when
    // the file cannot be keyed (its source cannot be read).
    bool FirstKey(const TCompilerFile& File, TDigest& Key);
    TDigest ModulesDigest();
    TDigest ModuleDigest(const std::string& Path);
    // What the managed precompiled header's compile read, for the sources
    // compiled with it.
    const std::string& PchInputs();
    // The base folder of File's key: none when its options let the compiled
    // text see its path.
    std::string KeyBase(const TCompilerFile& File) const;
    // The same from File's option text and injected text, made already.
    std::string KeyBase(const TCompilerFile& File, const std::string& Command,
                        const std::string& Injected) const;
    bool Matches(const TManifest& Manifest, const std::string& Base);
    // Hit's outputs and records made local; false when they cannot be.
    bool PrepareOutputs(const TCompilerFile& File, const TCacheHit& Hit, TPreparedHit& Prepared);
    void WriteOutputs(const TCompilerFile& File, TPreparedHit& Prepared);
    // Hit's outputs from the blobs attached to its stored result.
    static bool FetchOutputs(const TLocalResult& Stored, TCacheHit& Hit);
    enum class TLocalAnswer { Hit, Miss, NotKeyed };
    // The local store's answer for File, with File's first key unless it
    // cannot be keyed.
    TLocalAnswer LookupLocal(const TCompilerFile& File, TCacheHit& Hit, TDigest& Key);
    // Takes in a result the server had for Key: a hit when a manifest of it
    // matches and its blobs can be had (from Fetched, else from the
    // server); kept in the local store then, the blobs attached.
    // Blobs fetched from the server, by their digests' hex form.
    using TFetchedBlobs = std::map<std::string, std::string>;
    // Hit's manifest is found in Value unless it holds one already.
    bool AdoptRemote(const TCompilerFile& File, const TDigest& Key, const std::string& Value,
                     TCacheHit& Hit, const TFetchedBlobs& Fetched);
    using TOutputs = std::vector<const TOutputFile*>;
    static TOutputs OutputsOf(const TCacheHit& Hit);
    // Work(0) to Work(Count - 1), on up to LookupThreads threads.
    static void RunOnThreads(size_t Count, const std::function<void(size_t)>& Work);
    void CountLookup(bool Hit, bool Remote);
    void Keep(const TCompilerFile& File, const TDigest& Key, const TCompileReads& Reads,
              const std::string& Shown);
    // Names Bytes in Manifest as its output Role and attaches them to Stored.
    static void AddOutput(const std::string& Role, const std::string& Bytes, TManifest& Manifest,
                          TLocalResult& Stored);
    // One warning for the run, naming the store and the reason; the run
    // goes on without the cache.
    void Warn(const std::string& Why);
    // Warn when the store failed as a store.
    void WarnIfFailed();
    void OpenRemote(const TCacheSettings& Settings);
    // A warning for each kind of wrong answer the server gave (it stays in
    // use); and when it failed, one warning, and it is left alone from now on.
    void CheckRemote();
    bool RemoteUsable() const;
    // Adds what went to and came from the server since the last count.
    void CountRemoteBytes();
    // A lookup that the local store could not answer, on the server; what
    // it finds is kept in the local store.
    // The first manifest of the result Value that matches File's inputs now.
    bool FindManifest(const TCompilerFile& File, const std::string& Value, TCacheHit& Hit);
    // Hands the compile to the server's upload thread.
    void QueueUpload(const TDigest& Key, const TManifest& Manifest, const std::string& Object,
                     const std::string& Assembler);

    TCompiler& FSession;
    // Guards the tables below, the session's file access and its counters
    // while lookups run on several threads.
    std::mutex FLock;
    std::unique_ptr<TLocalStore> FLocal;
    TCacheStore* FStore = nullptr;
    // The store's folder as the run names it, and the base folder.
    std::string FFolder;
    std::string FBase;
    bool FQuiet = false;
    std::unique_ptr<THttpStore> FRemote;
    bool FRemoteReadOnly = false;
    bool FRemoteFailed = false;
    int64_t FCountedDown = 0;
    int64_t FCountedUp = 0;
    std::map<std::string, std::unique_ptr<TFactsSlot>> FFacts;
    std::atomic<size_t> FMatchTurns{0};
    std::map<std::string, TDigest> FFirstKeys;
    bool FModulesKnown = false;
    TDigest FModules;
    bool FPchInputsKnown = false;
    std::string FPchInputs;
};

// The settings the run's options and environment variables give.
TCacheSettings CacheSettingsOfRun(const TCacheOptions& Options);

// -cache-clear, -cache-zero and -cache-stats, in that order, on the store
// the run would use; false with an error shown when the store cannot be
// used.
bool RunCacheCommands(TCompiler& Session);

// The roles of a compile's outputs in its manifest.
namespace CacheOutputs {
constexpr const char* Object = "object";
constexpr const char* Assembler = "asm";
} // namespace CacheOutputs
