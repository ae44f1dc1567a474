// What the local store keeps under a compile's key: the ActionResult the
// server gets, with the bytes of the blobs it names attached, so that a hit
// reads one file and a store writes one. The store's check of the whole
// entry covers the attached bytes.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cache/Digest.h"

struct TLocalResult {
    std::string ActionResult;
    std::vector<std::pair<TDigest, std::string>> Blobs;

    // The attached blob named Digest, or null.
    const std::string* Blob(const TDigest& Digest) const;
    // Attaches Bytes under Digest unless a blob of that name is attached.
    void Attach(const TDigest& Digest, std::string Bytes);
};

// "FLR1", the ActionResult's size (u64) and bytes, the count of blobs (u32),
// then each blob: its digest (32 bytes), its size (u64), its bytes.
std::string EncodeLocalResult(const TLocalResult& Result);
// False for bytes of another format, cut, or longer than they say.
bool DecodeLocalResult(const std::string& Bytes, TLocalResult& Result);
