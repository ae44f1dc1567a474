#include "Utils.h"

int HashString(const std::string& Key) {
    uint32_t h = uint32_t(Key.size());
    for (unsigned char c : Key) {
        unsigned char swapped = (unsigned char)((c << 4) | (c >> 4));
        h += uint32_t(swapped) * 2;
    }
    return int(h & 0xFFF);
}

namespace {

// A bucket from the caller is trusted to be HashString of the key, but is kept
// inside the table so that a wrong one can never reach outside it.
inline int BucketIndex(int Bucket) {
    return Bucket & (TStringIntegerHash::BucketCount - 1);
}

} // namespace

TStringIntegerHash::TStringIntegerHash() : FBuckets{}, FCount(0), FPoolUsed(0) {
}

TStringIntegerHash::~TStringIntegerHash() {
    TStringIntegerHash::Clear();
}

int32_t TStringIntegerHash::Add(int Bucket, const std::string& Key, int32_t Value) {
    TStringIntegerItem* item;
    if (FPoolUsed < PoolSize) {
        item = &FPool[FPoolUsed++];
        item->InPool = true;
    } else {
        item = new TStringIntegerItem;
    }
    TStringIntegerItem*& head = FBuckets[BucketIndex(Bucket)];
    item->Next = head;
    head = item;
    ++FCount;
    item->Key = Key;
    item->Value = Value;
    return Value;
}

const TStringIntegerItem* TStringIntegerHash::FindItem(int Bucket, const std::string& Key) const {
    const TStringIntegerItem* item = FBuckets[BucketIndex(Bucket)];
    while (item && item->Key != Key)
        item = item->Next;
    return item;
}

bool TStringIntegerHash::Find(int Bucket, const std::string& Key, int32_t& Value) const {
    const TStringIntegerItem* item = FindItem(Bucket, Key);
    Value = item ? item->Value : 0;
    return item != nullptr;
}

bool TStringIntegerHash::ContainsInBucket(int Bucket, const std::string& Key) const {
    return FindItem(Bucket, Key) != nullptr;
}

bool TStringIntegerHash::Contains(const std::string& Key) const {
    return ContainsInBucket(HashString(Key), Key);
}

// Pool entries are handed out only once, so they keep their keys until the
// table goes; heap entries are freed here.
void TStringIntegerHash::Clear() {
    for (int bucket = 0; bucket < BucketCount && FCount > 0; ++bucket) {
        TStringIntegerItem* item = FBuckets[bucket];
        while (item) {
            TStringIntegerItem* next = item->Next;
            if (!item->InPool)
                delete item;
            --FCount;
            item = next;
        }
        FBuckets[bucket] = nullptr;
    }
    FCount = 0;
}
