// SHA-256 digests: the names of the compile cache's blobs and results, as the
// build-cache servers name theirs. The hashing is the system's (bcrypt.dll).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct TDigest {
    std::array<uint8_t, 32> Bytes{};

    // 64 lower-case hex digits.
    std::string Hex() const;
    // False for anything but 64 hex digits (either case).
    static bool FromHex(const std::string& Text, TDigest& Digest);

    bool operator==(const TDigest& Other) const { return Bytes == Other.Bytes; }
    bool operator!=(const TDigest& Other) const { return Bytes != Other.Bytes; }
};

// An incremental SHA-256. Throws std::runtime_error when the system cannot
// provide the algorithm.
class TSha256 {
public:
    TSha256();
    ~TSha256();
    TSha256(const TSha256&) = delete;
    TSha256& operator=(const TSha256&) = delete;

    TSha256& Add(const void* Bytes, size_t Count);
    TSha256& Add(const std::string& Bytes) { return Add(Bytes.data(), Bytes.size()); }
    // The digest of everything added; the object is spent afterwards.
    TDigest Finish();

private:
    void* FHash = nullptr;
};

TDigest Sha256(const void* Bytes, size_t Count);
inline TDigest Sha256(const std::string& Bytes) {
    return Sha256(Bytes.data(), Bytes.size());
}
