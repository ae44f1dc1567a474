// Record layout shared by the object-file reader and the writer of the
// option records; both decode and build fields with ByteCursor.h. Internal
// to source/omf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ByteCursor.h"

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
