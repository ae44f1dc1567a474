// Building and walking OMF records: type byte, 16-bit length of what follows
// (the check byte included), content, check byte. Numbers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace stage::omf {

enum RecordType : uint8_t {
    THEADR = 0x80,
    LHEADR = 0x82,
    COMENT = 0x88,
    MODEND = 0x8A,
    MODEND32 = 0x8B,
    PUBDEF = 0x90,
    PUBDEF32 = 0x91,
    LNAMES = 0x96,
    SEGDEF32 = 0x99,
    LEDATA32 = 0xA1,
    LIBHDR = 0xF0,
    LIBEND = 0xF1,
};

// Comment classes this stage writes or reads.
enum CommentClass : uint8_t {
    TranslatorComment = 0x00,
    DependencyComment = 0xE9,
};

// The largest content a record may carry: the length field is 16 bits wide and
// counts the check byte.
constexpr size_t MaxRecordContent = 0xFFFE;

// Content of one record under construction.
class RecordBody {
public:
    RecordBody& Byte(uint8_t Value);
    RecordBody& Word(uint16_t Value);
    RecordBody& Dword(uint32_t Value);
    // Index field: one byte below 0x80, otherwise two bytes, high byte first
    // with its top bit set.
    RecordBody& Index(uint16_t Value);
    // Counted name: a length byte (the name must be at most 255 bytes) and the
    // bytes themselves.
    RecordBody& Name(const std::string& Value);
    RecordBody& Bytes(const uint8_t* Data, size_t Count);
    RecordBody& Text(const std::string& Value);
    // Zero bytes up to the given content size (no effect when already there).
    RecordBody& PadTo(size_t Size);

    const std::vector<uint8_t>& Data() const { return FData; }
    size_t Size() const { return FData.size(); }

private:
    std::vector<uint8_t> FData;
};

// Appends a whole record: type, length, content and a check byte that makes
// the bytes of the record sum to 0 modulo 256.
void AppendRecord(std::vector<uint8_t>& Out, uint8_t Type, const RecordBody& Body);

// One record found in a byte range; Content points into that range.
struct RecordView {
    uint8_t Type = 0;
    size_t Offset = 0; // of the type byte
    size_t Size = 0;   // of the whole record
    const uint8_t* Content = nullptr;
    size_t ContentSize = 0; // without the check byte
    uint8_t CheckByte = 0;
    // True when the bytes sum to 0, or the check byte is 0: writers that do
    // not compute it leave it 0, which the format allows.
    bool CheckByteValid = false;
};

// The record that starts at Offset; false when its header or its length runs
// past Size, or the length is 0 (no room for the check byte).
bool ReadRecordAt(const uint8_t* Data, size_t Size, size_t Offset, RecordView& Out);

// Bounds-checked little-endian reader over record content. A read past the
// end sets the cursor failed and yields zeros; callers check Ok() once.
class ByteCursor {
public:
    ByteCursor(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {}

    uint8_t Byte();
    uint16_t Word();
    uint32_t Dword();
    uint16_t Index();
    std::string Name();
    std::string Bytes(size_t Count);

    bool Ok() const { return FOk; }
    bool AtEnd() const { return FPos >= FSize; }
    size_t Remaining() const { return FOk ? FSize - FPos : 0; }

private:
    bool Take(size_t Count);

    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
    bool FOk = true;
};

} // namespace stage::omf
