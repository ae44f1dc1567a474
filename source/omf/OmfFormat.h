// Record layout shared by the object-file reader and the writer of the
// option records, and the little-endian cursor both decode fields with.
// Internal to source/omf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Omf {

// Every record: type byte, 16-bit length of what follows (check byte included).
constexpr size_t RecordHeaderSize = 3;
constexpr uint8_t CommentRecord = 0x88;
// Comment classes: the compiler's dependency records and the session's option
// records. Class 0x00 and 0xFF comments never trigger the early option check.
constexpr uint8_t TranslatorClass = 0x00;
constexpr uint8_t DependencyClass = 0xE9;
constexpr uint8_t OptionClass = 0xFF;
// First byte behind the class of an option record; other class 0xFF comments
// carry nothing for the reader.
constexpr uint8_t OptionMarker = 0x00;

// Text bytes per option record: the count is one byte.
constexpr size_t MaxOptionChunk = 255;
// The trailer is the last 16 bytes of a file with option records. Its length
// field says 16, the whole trailer, not the 13 bytes that follow the field:
// to a record walk it reaches 3 bytes past the end of the file.
constexpr size_t TrailerSize = 16;
constexpr uint16_t TrailerLengthField = 16;
// Option records cannot begin before this offset (room for one record header
// and a comment), so a smaller stored offset marks a damaged trailer.
constexpr int64_t MinOptionOffset = 4;

// Reads little-endian fields from a byte range. A read that the range cannot
// satisfy fails and leaves the cursor where it was.
class TByteCursor {
public:
    TByteCursor(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {}

    bool ReadU8(uint8_t& Value) {
        const uint8_t* p = Take(1);
        if (!p)
            return false;
        Value = p[0];
        return true;
    }
    bool ReadU16(uint16_t& Value) {
        const uint8_t* p = Take(2);
        if (!p)
            return false;
        Value = static_cast<uint16_t>(p[0] | p[1] << 8);
        return true;
    }
    bool ReadU32(uint32_t& Value) {
        const uint8_t* p = Take(4);
        if (!p)
            return false;
        Value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        return true;
    }
    bool ReadI64(int64_t& Value) {
        uint32_t low, high;
        if (FSize - FPos < 8 || !ReadU32(low) || !ReadU32(high))
            return false;
        Value = static_cast<int64_t>(uint64_t(high) << 32 | low);
        return true;
    }
    // Appends the next Count bytes to Text.
    bool AppendText(std::string& Text, size_t Count) {
        const uint8_t* p = Take(Count);
        if (!p)
            return false;
        Text.append(reinterpret_cast<const char*>(p), Count);
        return true;
    }
    size_t Remaining() const { return FSize - FPos; }
    // Consumes one byte; true when it exists and equals Expected.
    bool Expect(uint8_t Expected) {
        uint8_t value;
        return ReadU8(value) && value == Expected;
    }

private:
    const uint8_t* Take(size_t Count) {
        if (FSize - FPos < Count)
            return nullptr;
        const uint8_t* p = FData + FPos;
        FPos += Count;
        return p;
    }

    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
};

inline void AppendU8(std::string& Out, uint8_t Value) {
    Out.push_back(static_cast<char>(Value));
}
inline void AppendU16(std::string& Out, uint16_t Value) {
    AppendU8(Out, static_cast<uint8_t>(Value));
    AppendU8(Out, static_cast<uint8_t>(Value >> 8));
}
inline void AppendI64(std::string& Out, int64_t Value) {
    uint64_t bits = static_cast<uint64_t>(Value);
    for (int shift = 0; shift < 64; shift += 8)
        AppendU8(Out, static_cast<uint8_t>(bits >> shift));
}

// The last byte of a record is its check byte; a writer that computes none
// leaves it 0. The compiler's records carry the byte that makes all the
// record's bytes, header and check byte included, add up to 0 modulo 256.
// The session's option records carry the exclusive-or of their marker, count
// and text instead (offsets 5 to 6 + n); older objects have them so.
constexpr size_t OptionTextOffset = 7;

// An option record as the session writes it: comment type 0x00, class 0xFF,
// the marker, and a count that its length agrees with.
inline bool IsOptionRecord(const uint8_t* Record, size_t Size) {
    return Size >= OptionTextOffset + 1 && Record[0] == CommentRecord && Record[3] == 0x00 &&
           Record[4] == OptionClass && Record[5] == OptionMarker &&
           Size == OptionTextOffset + Record[6] + 1u;
}

inline uint8_t OptionCheckByte(uint8_t Count, const char* Text) {
    uint8_t check = OptionMarker ^ Count;
    for (size_t i = 0; i < Count; ++i)
        check ^= static_cast<uint8_t>(Text[i]);
    return check;
}

// Whether the check byte of a whole record (Size bytes from its type byte on,
// at least a header and a check byte) agrees with its bytes. Appended says
// the record lies among the option records that the session appended, where
// its own records carry their own form.
inline bool CheckByteAgrees(const uint8_t* Record, size_t Size, bool Appended) {
    const uint8_t check = Record[Size - 1];
    if (check == 0)
        return true;
    if (Appended && IsOptionRecord(Record, Size))
        return check ==
               OptionCheckByte(Record[6], reinterpret_cast<const char*>(Record) + OptionTextOffset);
    uint8_t sum = 0;
    for (size_t i = 0; i < Size; ++i)
        sum = static_cast<uint8_t>(sum + Record[i]);
    return sum == 0;
}

// The option-text offset a 16-byte trailer stores, or -1 when the bytes are no
// accepted trailer (a fixed byte differs or the offset lies below 4).
int64_t ParseOptionTrailer(const uint8_t* Bytes);

} // namespace Omf
