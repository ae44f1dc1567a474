/*
 * Builds OMF records from byte pieces and walks them back. Join is the base of the builders:
 * Counted, Dword and Record assemble their parts through it, and Record adds length and check
 * byte. WalkOmf goes the other way and stops at the first fault, keeping the records it has
 * already accepted.
 */
#include "OmfTestBytes.h"

namespace stage::test {

Bytes Text(const std::string& Value) {
    return Bytes(Value.begin(), Value.end());
}

Bytes Counted(const std::string& Value) {
    // The length must fit one byte, so Value may have at most 255 characters.
    return Join({{static_cast<uint8_t>(Value.size())}, Text(Value)});
}

Bytes Word(uint16_t Value) {
    return {static_cast<uint8_t>(Value), static_cast<uint8_t>(Value >> 8)};
}

Bytes Dword(uint32_t Value) {
    // Low word first: 0x50215000 becomes 00 50 21 50.
    return Join({Word(Value & 0xFFFF), Word(Value >> 16)});
}

Bytes Join(std::initializer_list<Bytes> Parts) {
    Bytes out;
    for (const auto& part : Parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes Record(uint8_t Type, std::initializer_list<Bytes> Content) {
    const Bytes content = Join(Content);
    // The length counts the check byte as well, hence the + 1.
    Bytes out = Join({{Type}, Word(static_cast<uint16_t>(content.size() + 1)), content});
    unsigned sum = 0;
    for (uint8_t byte : out)
        sum += byte;
    // Type 8B with content 00 sums to 8D, so the check byte is 73. For a sum that is already a
    // multiple of 0x100 the cast turns 0x100 into 0.
    out.push_back(static_cast<uint8_t>(0x100 - sum % 0x100));
    return out;
}

std::string AsString(const Bytes& Data) {
    return std::string(Data.begin(), Data.end());
}

Bytes AsBytes(const std::string& Data) {
    return Text(Data);
}

OmfWalk WalkOmf(const Bytes& Data, size_t Offset, bool StopAtModuleEnd) {
    OmfWalk walk;
    size_t at = Offset;
    while (at < Data.size()) {
        if (Data.size() - at < 3) {
            walk.Error = "record header cut at " + std::to_string(at);
            break;
        }
        const size_t length = Data[at + 1] | (Data[at + 2] << 8);
        // The header check above keeps this subtraction from wrapping. A length of 0 is refused
        // because even an empty record has a check byte.
        if (length == 0 || Data.size() - at - 3 < length) {
            walk.Error = "record at " + std::to_string(at) + " runs past the end";
            break;
        }
        unsigned sum = 0;
        for (size_t i = at; i < at + 3 + length; ++i)
            sum += Data[i];
        if (sum % 0x100 != 0) {
            walk.Error = "wrong check byte in the record at " + std::to_string(at);
            break;
        }
        WalkedRecord record;
        record.Type = Data[at];
        record.Offset = at;
        record.Content.assign(Data.begin() + at + 3, Data.begin() + at + 3 + length - 1);
        walk.Records.push_back(record);
        at += 3 + length;
        if (StopAtModuleEnd && (record.Type == 0x8A || record.Type == 0x8B)) {
            walk.End = at;
            return walk;
        }
    }
    // An earlier error is kept, since it tells more than the missing end.
    if (StopAtModuleEnd && walk.Error.empty())
        walk.Error = "no module end record";
    // After a fault this is the offset of the record that failed, not of the end of the data.
    walk.End = at;
    return walk;
}

} // namespace stage::test
