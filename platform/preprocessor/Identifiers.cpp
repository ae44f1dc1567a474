/*
 * Keeps one Identifier per distinct name, so equal names share a pointer. Intern probes an
 * open-addressing hash table linearly from the name's hash and adds the name when it meets an
 * empty slot. The slots point into FStore, so its elements must stay put as it grows.
 */
#include "Identifiers.h"

namespace stage::pp {

namespace {

uint32_t HashName(std::string_view Name) {
    uint32_t h = 2166136261u; // FNV-1a
    for (unsigned char c : Name)
        h = (h ^ c) * 16777619u;
    return h;
}

} // namespace

IdentifierTable::IdentifierTable() : FSlots(4096, nullptr) {
}

Identifier* IdentifierTable::Intern(std::string_view Name) {
    const uint32_t hash = HashName(Name);
    size_t mask = FSlots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        Identifier* slot = FSlots[i];
        if (!slot)
            break;
        if (slot->Hash == hash && slot->Name == Name)
            return slot;
    }
    // The table stays at most half full, so probing always meets an empty slot and ends.
    if ((FStore.size() + 1) * 2 > FSlots.size()) {
        Grow();
        mask = FSlots.size() - 1;
    }
    Identifier& id = FStore.emplace_back();
    id.Name = FNames.Store(Name);
    id.Hash = hash;
    size_t i = hash & mask;
    while (FSlots[i])
        i = (i + 1) & mask;
    FSlots[i] = &id;
    return &id;
}

void IdentifierTable::Grow() {
    std::vector<Identifier*> slots(FSlots.size() * 2, nullptr);
    // The size starts at 4096 and doubles, staying a power of two as the mask requires.
    const size_t mask = slots.size() - 1;
    for (Identifier& id : FStore) {
        size_t i = id.Hash & mask;
        while (slots[i])
            i = (i + 1) & mask;
        slots[i] = &id;
    }
    FSlots.swap(slots);
}

} // namespace stage::pp
