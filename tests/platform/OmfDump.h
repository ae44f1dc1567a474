// A small reader of OMF object files for the tests: it walks the records,
// checks every length and check byte, and lists what the stage's compiler
// writes: module name, translator, dependencies and public symbols.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace stage::test {

struct OmfDumpRecord {
    uint8_t Type = 0;
    std::vector<uint8_t> Content; // without the check byte
};

struct OmfDumpDependency {
    std::string Name;
    int32_t DosDateTime = 0;
    bool operator==(const OmfDumpDependency& Other) const {
        return Name == Other.Name && DosDateTime == Other.DosDateTime;
    }
};

struct OmfDump {
    std::string Error; // the first fault found; empty for a valid module
    std::vector<OmfDumpRecord> Records;
    std::string ModuleName;
    std::string Translator;
    std::vector<OmfDumpDependency> Dependencies;
    bool DependencyListEnded = false; // an empty dependency record was seen
    std::vector<std::string> Publics;
    uint32_t CodeSize = 0; // length of the code segment
    size_t CodeBytes = 0;  // data bytes of the code segment
};

OmfDump DumpOmf(const std::string& Bytes);

// The record types in file order, e.g. "80 88 88 88 96 99 91 A1 8B".
std::string RecordTypes(const OmfDump& Dump);

} // namespace stage::test
