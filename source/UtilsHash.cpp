#include "Utils.h"

#include <algorithm>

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
    if (FItems.size() >= FHeads.size())
        Grow();
    uint32_t& head = Head(Hash);
    FItems.push_back({Key, Value, Hash, head});
    head = static_cast<uint32_t>(FItems.size() - 1);
    return Value;
}

void TStringIntegerHash::Grow() {
    FHeads.assign(FHeads.size() * 2, NoItem);
    for (uint32_t index = 0; index < FItems.size(); ++index) {
        uint32_t& head = Head(FItems[index].Hash);
        FItems[index].Next = head;
        head = index;
    }
}

const TStringIntegerHash::TItem* TStringIntegerHash::FindItem(uint32_t Hash,
                                                              const std::string& Key) const {
    for (uint32_t index = FHeads[Hash & (FHeads.size() - 1)]; index != NoItem;
         index = FItems[index].Next) {
        const TItem& item = FItems[index];
        if (item.Hash == Hash && item.Key == Key)
            return &item;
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
    FItems.clear();
    FItems.shrink_to_fit();
    FHeads.assign(InitialBuckets, NoItem);
}

THashChains TStringIntegerHash::Chains() const {
    THashChains chains;
    chains.Entries = Count();
    chains.Buckets = static_cast<int32_t>(FHeads.size());
    for (uint32_t head : FHeads) {
        int32_t length = 0;
        for (uint32_t index = head; index != NoItem; index = FItems[index].Next)
            ++length;
        chains.BucketsUsed += length > 0;
        chains.LongestChain = std::max(chains.LongestChain, length);
    }
    return chains;
}
