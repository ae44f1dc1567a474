// Reads an OMF library the way a linker does: the header gives the page size
// and the dictionary, names are found through the dictionary's hashing, and
// the page number of an entry leads to the module.
#pragma once

#include "OmfTestBytes.h"

#include <optional>
#include <utility>

namespace stage::test {

class TestLibrary {
public:
    // Records a test failure when Data does not begin with a library header.
    explicit TestLibrary(Bytes Data);

    size_t PageSize() const { return FPageSize; }
    uint32_t DictionaryOffset() const { return FDictionaryOffset; }
    uint16_t DictionaryBlocks() const { return FDictionaryBlocks; }
    uint8_t Flags() const { return FFlags; }
    const Bytes& Data() const { return FData; }

    // Page of the module that defines Name, found by probing the buckets and
    // blocks the way the format prescribes.
    std::optional<uint16_t> Lookup(const std::string& Name) const;

    // Every entry of every block, through the buckets.
    std::vector<std::pair<std::string, uint16_t>> DictionaryEntries() const;

    // Pages of the modules, walked from the first page to the end record.
    std::vector<uint16_t> ModulePages() const;
    OmfWalk ModuleAt(uint16_t Page) const;
    std::string ModuleNameAt(uint16_t Page) const;
    // Names of the module's PUBDEF32 records.
    std::vector<std::string> PublicsAt(uint16_t Page) const;

private:
    const uint8_t* Block(unsigned Index) const;
    std::optional<std::string> EntryName(const uint8_t* Block, uint8_t Bucket) const;
    uint16_t EntryPage(const uint8_t* Block, uint8_t Bucket) const;

    Bytes FData;
    size_t FPageSize = 0;
    uint32_t FDictionaryOffset = 0;
    uint16_t FDictionaryBlocks = 0;
    uint8_t FFlags = 0;
};

} // namespace stage::test
