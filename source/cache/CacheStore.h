// Where the compile cache keeps what compiles produced: blobs named by the
// SHA-256 of their bytes (objects, messages, manifests) and small results
// under a key digest that name blobs by digest. The local folder store and a
// build-cache server over HTTP both are one.
#pragma once

#include <string>

#include "cache/Digest.h"

class TCacheStore {
public:
    virtual ~TCacheStore() = default;

    // The result stored under Key; false when there is none, or it is damaged
    // (a damaged one is a miss, replaced by the next Put).
    virtual bool GetResult(const TDigest& Key, std::string& Value) = 0;
    // Stores Value under Key, replacing what was there; false when it could
    // not be stored.
    virtual bool PutResult(const TDigest& Key, const std::string& Value) = 0;

    // The blob named Digest; only bytes whose SHA-256 is Digest are returned.
    virtual bool GetBlob(const TDigest& Digest, std::string& Bytes) = 0;
    virtual bool HasBlob(const TDigest& Digest) = 0;
    // Bytes must be the blob whose SHA-256 is Digest.
    virtual bool PutBlob(const TDigest& Digest, const std::string& Bytes) = 0;

    // Why the store last failed as a store (cannot be created, read or
    // written), for the run's one warning; empty while it works. A missing
    // entry is no failure.
    virtual std::string Failure() const = 0;
};
