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
    // The length field counts comment type, class, marker, count, text and
    // check byte.
    TByteWriter<std::string>(Out)
        .WriteU8(CommentRecord)
        .WriteU16(static_cast<uint16_t>(Count + 5))
        .WriteU8(0x00)
        .WriteU8(OptionClass)
        .WriteU8(OptionMarker)
        .WriteU8(count)
        .WriteBytes(Text, Count)
        .WriteU8(OptionCheckByte(count, Text));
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
    TByteWriter<std::string>(out)
        .WriteBytes(TrailerHead, sizeof TrailerHead)
        .WriteI64(Start)
        .WriteU8(TrailerCheckByte);
    return out;
}
