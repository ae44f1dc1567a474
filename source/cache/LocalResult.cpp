/*
 * Turns a result and its attached blobs into one byte string and back. Encoder and decoder walk
 * the same fields in the same order, so a change to one needs its match in the other.
 */
#include "cache/LocalResult.h"

#include <algorithm>

#include "ByteCursor.h"

namespace {

constexpr char Magic[] = "FLR1";
// Leaves out the terminating zero of Magic.
constexpr size_t MagicSize = 4;

} // namespace

// The pointer is into Blobs: a later Attach may move the elements and leave it dangling.
const std::string* TLocalResult::Blob(const TDigest& Digest) const {
    for (const auto& blob : Blobs)
        if (blob.first == Digest)
            return &blob.second;
    return nullptr;
}

void TLocalResult::Attach(const TDigest& Digest, std::string Bytes) {
    if (!Blob(Digest))
        Blobs.emplace_back(Digest, std::move(Bytes));
}

std::string EncodeLocalResult(const TLocalResult& Result) {
    // The exact final size: a 10-byte ActionResult and one 5-byte blob give 26 + 45 = 71.
    size_t size = MagicSize + 8 + Result.ActionResult.size() + 4;
    for (const auto& blob : Result.Blobs)
        size += 32 + 8 + blob.second.size();
    std::string bytes;
    bytes.reserve(size);
    TByteWriter<std::string> out(bytes);
    out.WriteBytes(Magic, MagicSize)
        .WriteU64(Result.ActionResult.size())
        .WriteBytes(Result.ActionResult)
        .WriteU32(static_cast<uint32_t>(Result.Blobs.size()));
    for (const auto& blob : Result.Blobs)
        out.WriteBytes(blob.first.Bytes.data(), blob.first.Bytes.size())
            .WriteU64(blob.second.size())
            .WriteBytes(blob.second);
    return bytes;
}

bool DecodeLocalResult(const std::string& Bytes, TLocalResult& Result) {
    TByteCursor cursor(Bytes);
    std::string magic;
    uint64_t size = 0;
    uint32_t count = 0;
    TLocalResult decoded;
    // size is held against the bytes left before the cast, which could cut it where size_t has 32
    // bits.
    if (!cursor.ReadBytes(MagicSize, magic) || magic != Magic || !cursor.ReadU64(size) ||
        size > cursor.Remaining() ||
        !cursor.ReadBytes(static_cast<size_t>(size), decoded.ActionResult) ||
        !cursor.ReadU32(count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        std::string name, blob;
        if (!cursor.ReadBytes(32, name) || !cursor.ReadU64(size) || size > cursor.Remaining() ||
            !cursor.ReadBytes(static_cast<size_t>(size), blob))
            return false;
        TDigest digest;
        std::copy(name.begin(), name.end(), digest.Bytes.begin());
        // Repeated digests are kept, unlike in Attach; Blob finds the first.
        decoded.Blobs.emplace_back(digest, std::move(blob));
    }
    if (!cursor.AtEnd())
        return false;
    // Reached only after every check, so a failed decode leaves Result untouched.
    Result = std::move(decoded);
    return true;
}
