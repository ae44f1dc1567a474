#include "cache/Digest.h"

#include <windows.h>

#include <bcrypt.h>

#include <cstdio>
#include <stdexcept>

#include "FunctionCast.h"
#include "Utils.h"

namespace {

// bcrypt.dll is bound on first use, not imported: its load costs every run
// several milliseconds of start-up under Wine, and only a run with the cache
// needs it. The library and its provider are opened once per process, on
// first use, which C++ makes thread-safe; a failure is kept and reported to
// every later use.
class TSha256Provider {
public:
    decltype(&BCryptCreateHash) CreateHash = nullptr;
    decltype(&BCryptHashData) HashData = nullptr;
    decltype(&BCryptFinishHash) FinishHash = nullptr;
    decltype(&BCryptDestroyHash) DestroyHash = nullptr;

    TSha256Provider() {
        HMODULE bcrypt = LoadLibraryA("bcrypt.dll");
        if (!bcrypt) {
            FWhy = "cannot load bcrypt.dll";
            return;
        }
        const auto open =
            Bind<decltype(&BCryptOpenAlgorithmProvider)>(bcrypt, "BCryptOpenAlgorithmProvider");
        CreateHash = Bind<decltype(CreateHash)>(bcrypt, "BCryptCreateHash");
        HashData = Bind<decltype(HashData)>(bcrypt, "BCryptHashData");
        FinishHash = Bind<decltype(FinishHash)>(bcrypt, "BCryptFinishHash");
        DestroyHash = Bind<decltype(DestroyHash)>(bcrypt, "BCryptDestroyHash");
        if (!open || !CreateHash || !HashData || !FinishHash || !DestroyHash) {
            FWhy = "bcrypt.dll lacks the hash routines";
            return;
        }
        const NTSTATUS status = open(&FAlgorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
        if (!BCRYPT_SUCCESS(status)) {
            FAlgorithm = nullptr;
            FWhy = StatusText("cannot open the SHA-256 provider", status);
        }
    }
    TSha256Provider(const TSha256Provider&) = delete;
    TSha256Provider& operator=(const TSha256Provider&) = delete;
    // Left open: the process's end closes it, and a static's destructor could
    // run while a thread of the ending process still hashes.

    // The provider, or std::runtime_error when the system has none.
    BCRYPT_ALG_HANDLE Algorithm() const {
        if (!FAlgorithm)
            throw std::runtime_error(FWhy);
        return FAlgorithm;
    }

    static const TSha256Provider& Instance() {
        static const TSha256Provider provider;
        return provider;
    }

    static std::string StatusText(const char* What, NTSTATUS Status) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(Status));
        return std::string("bcrypt.dll: ") + What + " (status " + code + ")";
    }

private:
    template <typename TRoutine> static TRoutine Bind(HMODULE Module, const char* Name) {
        FARPROC routine = GetProcAddress(Module, Name);
        return routine ? FunctionCast<TRoutine>(FunctionAddress(routine)) : nullptr;
    }

    BCRYPT_ALG_HANDLE FAlgorithm = nullptr;
    std::string FWhy;
};

[[noreturn]] void Fail(const char* What, NTSTATUS Status) {
    throw std::runtime_error(TSha256Provider::StatusText(What, Status));
}

} // namespace

std::string TDigest::Hex() const {
    static const char Digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(Bytes.size() * 2);
    for (uint8_t byte : Bytes) {
        text += Digits[byte >> 4];
        text += Digits[byte & 15];
    }
    return text;
}

bool TDigest::FromHex(const std::string& Text, TDigest& Digest) {
    TDigest parsed;
    if (Text.size() != parsed.Bytes.size() * 2)
        return false;
    for (size_t i = 0; i < parsed.Bytes.size(); ++i) {
        const int high = HexDigitValue(Text[2 * i]), low = HexDigitValue(Text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        parsed.Bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    Digest = parsed;
    return true;
}

TSha256::TSha256() {
    // No buffer of our own for the hash object: the system allocates it.
    const TSha256Provider& provider = TSha256Provider::Instance();
    BCRYPT_HASH_HANDLE hash = nullptr;
    const NTSTATUS status =
        provider.CreateHash(provider.Algorithm(), &hash, nullptr, 0, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(status))
        Fail("cannot create a SHA-256 hash", status);
    FHash = hash;
}

TSha256::~TSha256() {
    if (FHash)
        TSha256Provider::Instance().DestroyHash(FHash);
}

TSha256& TSha256::Add(const void* Bytes, size_t Count) {
    if (!FHash)
        throw std::logic_error("TSha256::Add after Finish");
    // ULONG counts: a larger piece goes in slices.
    const auto* next = static_cast<const uint8_t*>(Bytes);
    while (Count > 0) {
        const ULONG slice = static_cast<ULONG>(Count < 0x40000000u ? Count : 0x40000000u);
        const NTSTATUS status =
            TSha256Provider::Instance().HashData(FHash, const_cast<PUCHAR>(next), slice, 0);
        if (!BCRYPT_SUCCESS(status))
            Fail("cannot hash data", status);
        next += slice;
        Count -= slice;
    }
    return *this;
}

TDigest TSha256::Finish() {
    if (!FHash)
        throw std::logic_error("TSha256::Finish twice");
    TDigest digest;
    const TSha256Provider& provider = TSha256Provider::Instance();
    const NTSTATUS status =
        provider.FinishHash(FHash, digest.Bytes.data(), static_cast<ULONG>(digest.Bytes.size()), 0);
    provider.DestroyHash(FHash);
    FHash = nullptr;
    if (!BCRYPT_SUCCESS(status))
        Fail("cannot finish a hash", status);
    return digest;
}

TDigest Sha256(const void* Bytes, size_t Count) {
    return TSha256().Add(Bytes, Count).Finish();
}
