#include "Utils.h"

#include <algorithm>
#include <cstring>

uint32_t HashString(const std::string& Key) {
    uint32_t h = 2166136261u;
    for (unsigned char c : Key) {
        h ^= c;
        h *= 16777619u;
    }
    // FNV-1a's low bits follow the last bytes closely; the finaliser of
    // MurmurHash3 spreads every bit over the whole word.
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

TStringIntegerHash::TStringIntegerHash() : FHeads(InitialBuckets, NoItem) {
}

int32_t TStringIntegerHash::Add(uint32_t Hash, const std::string& Key, int32_t Value) {
    if (FCount >= FHeads.size())
        Grow();
    if (FCount == FBlocks.size() * BlockSize)
        FBlocks.push_back(std::make_unique<TItem[]>(BlockSize));
    uint32_t& head = Head(Hash);
    Item(FCount) = {StoreKey(Key), static_cast<uint32_t>(Key.size()), Value, Hash, head};
    head = FCount++;
    return Value;
}

const char* TStringIntegerHash::StoreKey(const std::string& Key) {
    if (Key.empty())
        return "";
    if (Key.size() > FKeyBlockFree) {
        // A key longer than a block gets a block of its own.
        FKeyBlockFree = std::max(KeyBlockSize, Key.size());
        FKeyBlocks.push_back(std::make_unique<char[]>(FKeyBlockFree));
        FKeyNext = FKeyBlocks.back().get();
    }
    char* stored = FKeyNext;
    std::memcpy(stored, Key.data(), Key.size());
    FKeyNext += Key.size();
    FKeyBlockFree -= Key.size();
    return stored;
}

void TStringIntegerHash::Grow() {
    FHeads.assign(FHeads.size() * 2, NoItem);
    for (uint32_t index = 0; index < FCount; ++index) {
        TItem& item = Item(index);
        uint32_t& head = Head(item.Hash);
        item.Next = head;
        head = index;
    }
}

const TStringIntegerHash::TItem* TStringIntegerHash::FindItem(uint32_t Hash,
                                                              const std::string& Key) const {
    for (uint32_t index = FHeads[Hash & (FHeads.size() - 1)]; index != NoItem;) {
        const TItem& item = Item(index);
        if (item.Hash == Hash && item.KeySize == Key.size() &&
            std::memcmp(item.Key, Key.data(), Key.size()) == 0)
            return &item;
        index = item.Next;
    }
    return nullptr;
}

bool TStringIntegerHash::Find(uint32_t Hash, const std::string& Key, int32_t& Value) const {
    const TItem* item = FindItem(Hash, Key);
    Value = item ? item->Value : 0;
    return item != nullptr;
}

bool TStringIntegerHash::ContainsHashed(uint32_t Hash, const std::string& Key) const {
    return FindItem(Hash, Key) != nullptr;
}

bool TStringIntegerHash::Contains(const std::string& Key) const {
    return ContainsHashed(HashString(Key), Key);
}

void TStringIntegerHash::Clear() {
    FBlocks.clear();
    FCount = 0;
    FKeyBlocks.clear();
    FKeyBlockFree = 0;
    FKeyNext = nullptr;
    FHeads.assign(InitialBuckets, NoItem);
}

THashChains TStringIntegerHash::Chains() const {
    THashChains chains;
    chains.Entries = Count();
    chains.Buckets = static_cast<int32_t>(FHeads.size());
    for (uint32_t head : FHeads) {
        int32_t length = 0;
        for (uint32_t index = head; index != NoItem; index = Item(index).Next)
            ++length;
        chains.BucketsUsed += length > 0;
        chains.LongestChain = std::max(chains.LongestChain, length);
    }
    return chains;
}

void TStringIntegerHash::ForEach(
    const std::function<void(const std::string& Key, int32_t Value)>& Visit) const {
    for (uint32_t index = 0; index < FCount; ++index) {
        const TItem& item = Item(index);
        const std::string key(item.Key, item.KeySize);
        // A key added again is visited once, with its newest value.
        if (FindItem(item.Hash, key) == &item)
            Visit(key, item.Value);
    }
}
