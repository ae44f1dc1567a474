// Byte vectors of OMF records for tests: builders for annotated expected
// objects and a strict walker that checks every record's check byte.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace stage::test {

using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& Value);
// A length byte and the text.
Bytes Counted(const std::string& Value);
Bytes Word(uint16_t Value);
Bytes Dword(uint32_t Value);
Bytes Join(std::initializer_list<Bytes> Parts);
// Type, length, content, and the check byte that makes the record sum to 0.
Bytes Record(uint8_t Type, std::initializer_list<Bytes> Content);

std::string AsString(const Bytes& Data);
Bytes AsBytes(const std::string& Data);

struct WalkedRecord {
    uint8_t Type = 0;
    size_t Offset = 0;
    Bytes Content; // without the check byte
};

struct OmfWalk {
    std::vector<WalkedRecord> Records;
    size_t End = 0;    // offset behind the last record walked
    std::string Error; // empty when every record was whole and summed to 0
};

// Walks the records from Offset, up to and including the first MODEND (or to
// the end of Data when StopAtModuleEnd is false).
OmfWalk WalkOmf(const Bytes& Data, size_t Offset = 0, bool StopAtModuleEnd = true);

} // namespace stage::test
