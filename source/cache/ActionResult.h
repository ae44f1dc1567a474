// The results the compile cache stores under a key: the few fields it uses of
// the Remote Execution API's ActionResult message, in protobuf's wire format,
// so that build-cache servers that check their action results accept them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cache/Digest.h"

// build.bazel.remote.execution.v2.Digest: the hash as 64 lower-case hex
// digits, and the blob's size.
struct TBlobRef {
    TDigest Digest;
    int64_t Size = 0;
};

// ActionResult.output_files: OutputFile{path = 1, digest = 2}.
struct TOutputFile {
    std::string Path;
    TBlobRef Blob;
};

struct TActionResult {
    std::vector<TOutputFile> OutputFiles; // field 2
    int32_t ExitCode = 0;                 // field 4
    // stdout_raw, field 5: bytes the result carries itself, so that a lookup
    // needs no blob for them.
    std::string StdoutRaw;
};

std::string EncodeActionResult(const TActionResult& Result);
// False for bytes that are no well-formed message or whose fields used here
// have the wrong wire type or a digest that is no 64 hex digits; fields it
// does not use are skipped.
bool DecodeActionResult(const std::string& Bytes, TActionResult& Result);
