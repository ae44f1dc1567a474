// The pieces of the OMF library format the librarian writes and reads back:
// object modules with their public names, the hashed dictionary, and the
// whole library image. Pure functions over bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace stage::lib {

// One object module as it goes into a library: its records up to and
// including MODEND, without anything behind it.
struct ObjectModuleImage {
    std::string Name; // from THEADR or LHEADR
    std::vector<std::string> Publics;
    std::vector<uint8_t> Bytes;
};

// Scans the object module at the start of Data. On failure returns nothing and
// sets Reason ("does not start with a module header", ...).
std::optional<ObjectModuleImage> ScanObjectModule(const uint8_t* Data, size_t Size,
                                                  std::string& Reason);

constexpr size_t DictionaryBlockSize = 512;
constexpr unsigned BucketsPerBlock = 37;
// Byte of a block after its buckets: the free-space offset in words, or
// BlockFull once a name did not fit there.
constexpr size_t FreeSpaceByte = BucketsPerBlock;
constexpr uint8_t BlockFull = 0xFF;
// Header flag: names in the dictionary compare with letter case.
constexpr uint8_t CaseSensitiveFlag = 0x01;

// Where the search for a name starts in a dictionary of BlockCount blocks, and
// the steps it takes from there; the steps are never 0.
struct DictionaryProbe {
    uint16_t Block = 0;
    uint16_t BlockStep = 1;
    uint16_t Bucket = 0;
    uint16_t BucketStep = 1;
};

DictionaryProbe HashDictionaryName(const std::string& Name, uint16_t BlockCount);

struct DictionaryEntry {
    std::string Name;
    uint16_t Page = 0; // of the module that defines it
};

// The dictionary with the least prime number of blocks that holds every
// entry; nothing when even the largest count would not hold them.
std::optional<std::vector<uint8_t>> BuildDictionary(const std::vector<DictionaryEntry>& Entries);

// A public name that an earlier module of the library already defines.
struct DuplicatePublic {
    std::string Name;
    std::string Module;
    std::string FirstModule; // the one the dictionary points at
};

// The whole library: header page, modules on page boundaries, end record,
// dictionary on a 512-byte boundary. The page size is the smallest power of two
// from 16 up that numbers every module's page in 16 bits. Duplicate public
// names are left out of the dictionary and listed in Duplicates. Nothing when
// the modules do not fit the format.
std::optional<std::vector<uint8_t>> BuildLibraryImage(const std::vector<ObjectModuleImage>& Modules,
                                                      std::vector<DuplicatePublic>& Duplicates);

// The modules of an existing library, in file order; nothing (Reason set) when
// Data is not an intact library.
std::optional<std::vector<ObjectModuleImage>> ReadLibraryModules(const std::vector<uint8_t>& Data,
                                                                 std::string& Reason);

} // namespace stage::lib
