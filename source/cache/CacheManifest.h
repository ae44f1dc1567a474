// What the compile cache stores for a first key (options and source): the
// manifests of the compiles seen for it. Each names the files its compile
// read, with their digests, the names it looked for in vain, and the blobs of
// what the compile left. Pure encoding of bytes.
#pragma once

#include <string>
#include <vector>

#include "cache/ActionResult.h"
#include "cache/Digest.h"

struct TManifestRead {
    // A key name (CacheNames.h): below the base folder relative to it.
    std::string Name;
    TDigest Digest;
};

struct TManifest {
    std::vector<TManifestRead> Reads;
    std::vector<std::string> Misses;
    // Not empty when the compiled text could see its own path (__FILE__):
    // the base folder the compile ran under, which the manifest then needs.
    std::string PathBase;
    // The outputs by their roles (CacheOutputs in CompileCache.h).
    std::vector<TOutputFile> Outputs;
    // What the compile showed and its outcome, small enough to travel with
    // the manifest: a hit needs no blob for it.
    std::string Shown;
};

// The newest first; a list keeps at most MaxManifests.
constexpr size_t MaxManifests = 8;

std::string EncodeManifests(const std::vector<TManifest>& Manifests);
// False for bytes that are no whole list.
bool DecodeManifests(const std::string& Bytes, std::vector<TManifest>& Manifests);

// Manifest first, then those of List that are not the same compile (same
// reads and misses), at most MaxManifests in all.
std::vector<TManifest> WithManifest(std::vector<TManifest> List, TManifest Manifest);
