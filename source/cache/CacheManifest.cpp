/*
 * Turns a list of manifests into one byte string and back, and merges a new manifest into such a
 * list. The write and read helpers share one layout, so a field added or moved on one side must
 * change on the other too: a count stands before each list, a length before each text, and digests
 * go bare. Decoding stops at the first value that does not fit.
 */
#include "cache/CacheManifest.h"

#include "ByteCursor.h"

namespace {

// "FCM" and the layout's version.
constexpr uint32_t ManifestMagic = 0x024D4346;
// Bounds that no sane list passes; a damaged count fails fast.
constexpr uint32_t MaxItems = 1 << 20;

using TWriter = TByteWriter<std::string>;

void WriteText(TWriter& Out, const std::string& Text) {
    Out.WriteU32(static_cast<uint32_t>(Text.size())).WriteBytes(Text);
}

bool ReadText(TByteCursor& In, std::string& Text) {
    uint32_t size = 0;
    return In.ReadU32(size) && In.ReadBytes(size, Text);
}

void WriteDigest(TWriter& Out, const TDigest& Digest) {
    Out.WriteBytes(Digest.Bytes.data(), Digest.Bytes.size());
}

bool ReadDigest(TByteCursor& In, TDigest& Digest) {
    std::string bytes;
    if (!In.ReadBytes(Digest.Bytes.size(), bytes))
        return false;
    std::copy(bytes.begin(), bytes.end(), Digest.Bytes.begin());
    return true;
}

// Even an empty text takes up its length field, so a count above the bytes left cannot be true:
// with 40 bytes left, 41 is refused. The test comes before the callers' resize, which keeps a
// damaged count from asking for a huge allocation.
bool ReadCount(TByteCursor& In, uint32_t& Count) {
    return In.ReadU32(Count) && Count <= MaxItems && Count <= In.Remaining();
}

void WriteManifest(TWriter& Out, const TManifest& M) {
    Out.WriteU32(static_cast<uint32_t>(M.Reads.size()));
    for (const TManifestRead& read : M.Reads) {
        WriteText(Out, read.Name);
        WriteDigest(Out, read.Digest);
    }
    Out.WriteU32(static_cast<uint32_t>(M.Misses.size()));
    for (const std::string& miss : M.Misses)
        WriteText(Out, miss);
    WriteText(Out, M.PathBase);
    Out.WriteU32(static_cast<uint32_t>(M.Outputs.size()));
    for (const TOutputFile& output : M.Outputs) {
        WriteText(Out, output.Path);
        WriteDigest(Out, output.Blob.Digest);
        Out.WriteI64(output.Blob.Size);
    }
    WriteText(Out, M.Shown);
}

bool ReadManifest(TByteCursor& In, TManifest& M) {
    uint32_t count = 0;
    if (!ReadCount(In, count))
        return false;
    M.Reads.resize(count);
    for (TManifestRead& read : M.Reads)
        if (!ReadText(In, read.Name) || !ReadDigest(In, read.Digest))
            return false;
    if (!ReadCount(In, count))
        return false;
    M.Misses.resize(count);
    for (std::string& miss : M.Misses)
        if (!ReadText(In, miss))
            return false;
    if (!ReadText(In, M.PathBase) || !ReadCount(In, count))
        return false;
    M.Outputs.resize(count);
    for (TOutputFile& output : M.Outputs)
        if (!ReadText(In, output.Path) || !ReadDigest(In, output.Blob.Digest) ||
            !In.ReadI64(output.Blob.Size) || output.Blob.Size < 0)
            return false;
    return ReadText(In, M.Shown);
}

// Outputs and Shown are left out, so a repeated compile with other results still counts as the
// same. Order matters: equal reads listed in another order differ.
bool SameCompile(const TManifest& A, const TManifest& B) {
    if (A.Reads.size() != B.Reads.size() || A.Misses != B.Misses || A.PathBase != B.PathBase)
        return false;
    for (size_t i = 0; i < A.Reads.size(); ++i)
        if (A.Reads[i].Name != B.Reads[i].Name || A.Reads[i].Digest != B.Reads[i].Digest)
            return false;
    return true;
}

} // namespace

std::string EncodeManifests(const std::vector<TManifest>& Manifests) {
    std::string out;
    TWriter writer(out);
    writer.WriteU32(ManifestMagic).WriteU32(static_cast<uint32_t>(Manifests.size()));
    for (const TManifest& manifest : Manifests)
        WriteManifest(writer, manifest);
    return out;
}

bool DecodeManifests(const std::string& Bytes, std::vector<TManifest>& Manifests) {
    TByteCursor in(Bytes);
    uint32_t magic = 0, count = 0;
    if (!in.ReadU32(magic) || magic != ManifestMagic || !ReadCount(in, count) ||
        count > MaxManifests)
        return false;
    // From here on a false return leaves Manifests partly filled, so its content counts only after
    // true.
    Manifests.assign(count, TManifest());
    for (TManifest& manifest : Manifests)
        if (!ReadManifest(in, manifest))
            return false;
    // Bytes left over after the last manifest make the whole list invalid.
    return in.AtEnd();
}

std::vector<TManifest> WithManifest(std::vector<TManifest> List, TManifest Manifest) {
    std::vector<TManifest> result;
    result.push_back(std::move(Manifest));
    // The new manifest is already in front, so an older one of the same compile gives way to it.
    // With eight different others, the first seven stay and the last drops out.
    for (TManifest& other : List)
        if (result.size() < MaxManifests && !SameCompile(other, result.front()))
            result.push_back(std::move(other));
    return result;
}
