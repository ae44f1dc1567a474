// The option records and trailer that the session appends to assembled
// objects, and the trailer test of the reader: one layout, both directions.
#include "omf/OmfFormat.h"
#include "omf/OmfReader.h"

#include <algorithm>

namespace Omf {

namespace {

// Fixed bytes of the trailer in front of the stored offset; the check byte
// behind it is 0 (the reader checks it, nobody computes it).
constexpr uint8_t TrailerHead[] = {CommentRecord,
                                   TrailerLengthField & 0xFF,
                                   TrailerLengthField >> 8,
                                   0x00,
                                   OptionClass,
                                   OptionMarker,
                                   0x00};
constexpr uint8_t TrailerCheckByte = 0x00;
// Header, comment type, class, marker, count and check byte around the text.
constexpr size_t OptionRecordOverhead = RecordHeaderSize + 5;

void AppendOptionRecord(std::string& Out, const char* Text, size_t Count) {
    const uint8_t count = static_cast<uint8_t>(Count);
    AppendU8(Out, CommentRecord);
    // Comment type, class, marker, count, text and check byte follow the field.
    AppendU16(Out, static_cast<uint16_t>(Count + 5));
    AppendU8(Out, 0x00);
    AppendU8(Out, OptionClass);
    AppendU8(Out, OptionMarker);
    AppendU8(Out, count);
    Out.append(Text, Count);
    AppendU8(Out, OptionCheckByte(count, Text));
}

} // namespace

int64_t ParseOptionTrailer(const uint8_t* Bytes) {
    TByteCursor cursor(Bytes, TrailerSize);
    for (uint8_t expected : TrailerHead)
        if (!cursor.Expect(expected))
            return -1;
    int64_t offset;
    if (!cursor.ReadI64(offset) || !cursor.Expect(TrailerCheckByte) || offset < MinOptionOffset)
        return -1;
    return offset;
}

} // namespace Omf

std::string BuildOptionRecords(const std::string& OptionText, int64_t Start) {
    using namespace Omf;
    std::string out;
    size_t records = (OptionText.size() + MaxOptionChunk - 1) / MaxOptionChunk;
    out.reserve(OptionText.size() + records * OptionRecordOverhead + TrailerSize);
    for (size_t at = 0; at < OptionText.size(); at += MaxOptionChunk)
        AppendOptionRecord(out, OptionText.data() + at,
                           std::min(MaxOptionChunk, OptionText.size() - at));
    for (uint8_t byte : TrailerHead)
        AppendU8(out, byte);
    AppendI64(out, Start);
    AppendU8(out, TrailerCheckByte);
    return out;
}
