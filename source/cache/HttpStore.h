// The compile cache's store on a build-cache server over HTTP (WinHTTP):
// GET, HEAD and PUT of <base>/ac/<hex> (results) and <base>/cas/<hex>
// (blobs). Lookups keep their connections alive and reuse them; a batch of
// lookups runs with several requests in flight, each on its own connection;
// uploads run on threads of their own until Finish().
//
// The build never fails because of the server: a 4xx or 5xx answer, a cut
// body or a blob that does not hash to its name is a miss (or a failed
// upload), and Troubles() names each kind of answer that was neither a value,
// a miss nor a stored upload, for one warning each. A failure of the
// transport itself (refused, timed out, TLS, an answer that is no HTTP)
// leaves the server alone for the rest of the run, and Failure() says why,
// with the URL shown without credentials.
//
// A run uses it so: ParseRemoteUrl and CredentialHeaders on the option's or
// variable's text (an error or warning there), one store for the run;
// GetResults for the first keys of all sources before the compiles, then
// GetBlobs for what those results name; a hit written to the local store;
// QueueUpload for each stored compile (unless read-only); Finish before
// the summary, then Figures for the report and Failure for the one warning.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cache/CacheStore.h"
#include "cache/RemoteUrl.h"

struct THttpStoreOptions {
    // Seconds to connect, and to wait for each send or each part of an
    // answer (taken as 1 to 3600).
    int ConnectTimeout = 5;
    int RequestTimeout = 5;
    // Requests in flight at once in a batch of lookups.
    int Lookahead = 8;
    // Bytes the upload queue holds at most; QueueUpload waits while a new
    // entry would pass it (an entry larger than it is queued alone).
    size_t UploadQueueLimit = size_t(64) << 20;
    // Threads that send queued entries, each an entry at a time.
    int Uploaders = 4;
};

// What the store did, for the run's report.
struct THttpFigures {
    int64_t Hits = 0;      // lookups answered with a usable value
    int64_t Misses = 0;    // lookups without one, damaged blobs included
    int64_t Damaged = 0;   // blobs whose bytes did not hash to their name
    int64_t BytesDown = 0; // bodies of answers with a value
    int64_t BytesUp = 0;   // bodies sent
    int64_t BlobsUploaded = 0;
    int64_t BlobsPresent = 0; // blobs a HEAD found, or sent before in the run
    int64_t ResultsUploaded = 0;
    int64_t UploadsRefused = 0; // PUTs the server answered with an error
    int64_t UploadsDropped = 0; // queued entries not sent after a failure
};

// A lookup's answer in a batch.
struct THttpFetch {
    bool Found = false;
    std::string Bytes;
};

// A compile's entry for the upload queue: its blobs, each sent only when a
// HEAD says the server lacks it, then its result, sent only when every blob
// is there.
struct THttpUpload {
    std::vector<std::pair<TDigest, std::string>> Blobs;
    TDigest Key;
    std::string Result;
};

class THttpStore : public TCacheStore {
public:
    // CredentialHeaders as CredentialHeaders() makes them; sent with every
    // request to this server only. A store whose WinHTTP session cannot be
    // had is failed from the start.
    THttpStore(const TRemoteUrl& Url, const std::string& CredentialHeaders,
               const THttpStoreOptions& Options = {});
    // Finish()es.
    ~THttpStore() override;
    THttpStore(const THttpStore&) = delete;
    THttpStore& operator=(const THttpStore&) = delete;

    bool GetResult(const TDigest& Key, std::string& Value) override;
    bool PutResult(const TDigest& Key, const std::string& Value) override;
    bool GetBlob(const TDigest& Digest, std::string& Bytes) override;
    bool HasBlob(const TDigest& Digest) override;
    // Sends the bytes only when a HEAD answers 404, or without asking when
    // the server sent the blob damaged (it would answer 200 for it); true
    // when the server has the blob afterwards. A blob the server had or
    // took once in this run is not asked for again. Two threads putting one
    // blob at once may both send it.
    bool PutBlob(const TDigest& Digest, const std::string& Bytes) override;
    // The blobs the server sent with bytes that do not match their name and
    // has not been sent again since; and the same learnt from another store
    // of the run (a worker's from its run's).
    std::vector<TDigest> DamagedBlobs() const;
    void TakeAsDamaged(const std::vector<TDigest>& Digests);
    std::string Failure() const override;
    // What the server answered that it should not have, each kind once, in
    // the order met: "answered a request with HTTP 413", "sent a blob whose
    // bytes do not match its digest". The server stays in use.
    std::vector<std::string> Troubles() const;

    // Looks up every key with up to Options.Lookahead requests in flight;
    // answer i is that of key i.
    std::vector<THttpFetch> GetResults(const std::vector<TDigest>& Keys);
    std::vector<THttpFetch> GetBlobs(const std::vector<TDigest>& Digests);

    // Hands an entry to the upload threads and returns (waiting only while
    // the queue is full). After a failure, or after Finish, it is dropped.
    void QueueUpload(THttpUpload Upload);
    // Waits until every queued entry is sent or dropped and ends the upload
    // threads; the run calls it before it ends.
    void Finish();

    THttpFigures Figures() const;
    const TRemoteUrl& Url() const { return FUrl; }

private:
    enum class EBody { none, wanted };
    // Whether the connection stays open for the next request. Under Wine a
    // PUT's body leaves after its head as a second small write, which waits
    // for the server's delayed acknowledgement on a kept-alive connection
    // (about 40 ms a PUT on loopback) but not on a fresh one; so an upload's
    // requests close theirs, and lookups keep theirs.
    enum class EConnection { keep, close };
    struct TAnswer;

    // One request; false when the transport failed (the store is failed
    // then), true with the status otherwise (0 with the body cut).
    bool Exchange(const wchar_t* Verb, const std::string& Name, const std::string* Body, EBody Want,
                  EConnection Connection, TAnswer& Answer);
    bool Get(const std::string& Name, std::string& Body);
    bool Put(const std::string& Name, const std::string& Body);
    bool Fetch(bool Blob, const TDigest& Digest, std::string& Bytes);
    std::vector<THttpFetch> FetchAll(bool Blob, const std::vector<TDigest>& Digests);
    void OpenSession();
    void Fail(const std::string& Why);
    void NoteTrouble(const std::string& What);
    // Notes Status unless it is one of the answers expected of the request.
    void NoteUnexpected(unsigned long Status, std::initializer_list<unsigned long> Expected);
    bool Failed() const { return FFailed.load(); }
    void UploadLoop();
    void Upload(THttpUpload& Entry);

    TRemoteUrl FUrl;
    std::wstring FHeaders;
    THttpStoreOptions FOptions;
    std::once_flag FOpened;
    void* FSession = nullptr;
    void* FConnection = nullptr;

    std::atomic<bool> FFailed{false};
    mutable std::mutex FFailureLock;
    std::string FFailure;
    std::vector<std::string> FTroubles;

    // Every figure, counted from all threads.
    std::atomic<int64_t> FHits{0}, FMisses{0}, FDamaged{0}, FBytesDown{0}, FBytesUp{0},
        FBlobsUploaded{0}, FBlobsPresent{0}, FResultsUploaded{0}, FUploadsRefused{0},
        FUploadsDropped{0};

    // The blobs the server had or took in this run, and those it sent
    // damaged since it last took them.
    mutable std::mutex FKnownLock;
    std::set<std::array<uint8_t, 32>> FKnownBlobs;
    std::set<std::array<uint8_t, 32>> FDamagedBlobs;

    std::mutex FQueueLock;
    std::condition_variable FQueueChanged;
    std::deque<THttpUpload> FQueue;
    size_t FQueuedBytes = 0;
    bool FFinishing = false;
    std::vector<std::thread> FUploaders;
};
