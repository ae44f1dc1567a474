/*
 * Turns field values into OMF records and records back into fields. Chained RecordBody calls
 * collect the content, and AppendRecord then frames it with type, length and check byte at the end
 * of a byte vector. In the other direction ReadRecordAt locates a record in a buffer without
 * copying, and a ByteCursor over its content decodes the fields. Once one cursor read fails, the
 * later ones fail too.
 */
#include "OmfRecords.h"

#include <stdexcept>

namespace stage::omf {

RecordBody& RecordBody::Byte(uint8_t Value) {
    FData.push_back(Value);
    return *this;
}

RecordBody& RecordBody::Word(uint16_t Value) {
    return Byte(Value & 0xFF).Byte(Value >> 8);
}

RecordBody& RecordBody::Dword(uint32_t Value) {
    return Word(Value & 0xFFFF).Word(Value >> 16);
}

RecordBody& RecordBody::Index(uint16_t Value) {
    if (Value < 0x80)
        return Byte(static_cast<uint8_t>(Value));
    if (Value > 0x7FFF)
        throw std::length_error("OMF index above 32767");
    // 0x1234 becomes 0x92 0x34. The limit above keeps bit 7 of the high byte free for the marker.
    return Byte(0x80 | (Value >> 8)).Byte(Value & 0xFF);
}

RecordBody& RecordBody::Name(const std::string& Value) {
    if (Value.size() > 255)
        throw std::length_error("OMF name longer than 255 bytes: " + Value.substr(0, 40) + "...");
    return Byte(static_cast<uint8_t>(Value.size())).Text(Value);
}

RecordBody& RecordBody::Bytes(const uint8_t* Data, size_t Count) {
    FData.insert(FData.end(), Data, Data + Count);
    return *this;
}

RecordBody& RecordBody::Text(const std::string& Value) {
    return Bytes(reinterpret_cast<const uint8_t*>(Value.data()), Value.size());
}

RecordBody& RecordBody::PadTo(size_t Size) {
    if (FData.size() < Size)
        FData.resize(Size, 0);
    return *this;
}

void AppendRecord(std::vector<uint8_t>& Out, uint8_t Type, const RecordBody& Body) {
    if (Body.Size() > MaxRecordContent)
        throw std::length_error("OMF record content too large");
    const size_t start = Out.size();
    // Adding the check byte to the largest content, 0xFFFE, gives 0xFFFF, which still fits the
    // field.
    const auto length = static_cast<uint16_t>(Body.Size() + 1);
    Out.push_back(Type);
    Out.push_back(length & 0xFF);
    Out.push_back(length >> 8);
    Out.insert(Out.end(), Body.Data().begin(), Body.Data().end());
    uint8_t sum = 0;
    for (size_t i = start; i < Out.size(); ++i)
        sum += Out[i];
    // A sum of 0x9C gives 0x64, and both add up to 0x100.
    Out.push_back(static_cast<uint8_t>(-sum));
}

bool ReadRecordAt(const uint8_t* Data, size_t Size, size_t Offset, RecordView& Out) {
    // The offset is compared first because Size - Offset would wrap around for an offset past the
    // end.
    if (Offset > Size || Size - Offset < 3)
        return false;
    const uint16_t length = Data[Offset + 1] | (Data[Offset + 2] << 8);
    if (length == 0 || Size - Offset - 3 < length)
        return false;
    Out.Type = Data[Offset];
    Out.Offset = Offset;
    Out.Size = 3 + size_t{length};
    Out.Content = Data + Offset + 3;
    Out.ContentSize = length - 1u;
    Out.CheckByte = Data[Offset + Out.Size - 1];
    uint8_t sum = 0;
    for (size_t i = 0; i < Out.Size; ++i)
        sum += Data[Offset + i];
    Out.CheckByteValid = Out.CheckByte == 0 || sum == 0;
    return true;
}

bool ByteCursor::Take(size_t Count) {
    // Comparing with the remaining bytes avoids FPos + Count, which could overflow for a huge
    // count.
    if (!FOk || FSize - FPos < Count) {
        FOk = false;
        return false;
    }
    return true;
}

uint8_t ByteCursor::Byte() {
    if (!Take(1))
        return 0;
    return FData[FPos++];
}

uint16_t ByteCursor::Word() {
    // The low byte needs its own statement: the operands of | have no fixed evaluation order.
    const uint16_t low = Byte();
    return low | (Byte() << 8);
}

uint32_t ByteCursor::Dword() {
    const uint32_t low = Word();
    return low | (uint32_t{Word()} << 16);
}

uint16_t ByteCursor::Index() {
    const uint8_t first = Byte();
    if (first < 0x80)
        return first;
    return ((first & 0x7F) << 8) | Byte();
}

std::string ByteCursor::Name() {
    // A failed length read gives 0, and Bytes then returns an empty string.
    return Bytes(Byte());
}

std::string ByteCursor::Bytes(size_t Count) {
    if (!Take(Count))
        return {};
    std::string text(reinterpret_cast<const char*>(FData + FPos), Count);
    FPos += Count;
    return text;
}

} // namespace stage::omf
