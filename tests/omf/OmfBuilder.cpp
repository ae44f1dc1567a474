/*
 * Builds object records as byte strings for the tests, with numbers stored low byte first. Most
 * builders hand their content to Record, which adds type, length and a check byte of 0; Summed
 * then replaces that last byte, so it must be applied to a finished record. Values too wide for
 * their field are cut to its low bits without notice.
 */
#include "OmfBuilder.h"

namespace omftest {

std::string U8(unsigned Value) {
    return std::string(1, static_cast<char>(Value & 0xFF));
}

std::string U16(unsigned Value) {
    return U8(Value) + U8(Value >> 8);
}

std::string U32(uint32_t Value) {
    return U16(Value & 0xFFFF) + U16(Value >> 16);
}

std::string I64(int64_t Value) {
    uint64_t bits = static_cast<uint64_t>(Value);
    return U32(static_cast<uint32_t>(bits)) + U32(static_cast<uint32_t>(bits >> 32));
}

std::string Raw(std::initializer_list<unsigned> Bytes) {
    std::string out;
    for (unsigned byte : Bytes)
        out += U8(byte);
    return out;
}

std::string Join(std::initializer_list<std::string> Parts) {
    std::string out;
    for (const std::string& part : Parts)
        out += part;
    return out;
}

// The length counts the check byte but not the three header bytes: "a.cpp" in a THEADR gives 6
// bytes of content and a length of 7.
std::string Record(unsigned Type, const std::string& Content) {
    return U8(Type) + U16(unsigned(Content.size()) + 1) + Content + U8(0);
}

std::string Theadr(const std::string& Name) {
    return Record(0x80, U8(unsigned(Name.size())) + Name);
}

std::string Modend() {
    return Record(0x8A, U8(0x00));
}

std::string Comment(unsigned Class, const std::string& Data) {
    return Record(0x88, U8(0x00) + U8(Class) + Data);
}

std::string Dependency(const std::string& Name, int32_t Date) {
    return Comment(0xE9, U32(uint32_t(Date)) + U8(unsigned(Name.size())) + Name);
}

std::string DatelessDependency(char Name) {
    return Comment(0xE9, U8(1) + std::string(1, Name));
}

std::string DependencyEnd() {
    return Comment(0xE9, "");
}

std::string OptionRecord(const std::string& Text) {
    return Comment(0xFF, U8(0x00) + U8(unsigned(Text.size())) + Text);
}

// Makes all bytes add up to 0 modulo 256. When they already do, 0x100 is cut to 0.
std::string Summed(const std::string& Record) {
    unsigned sum = 0;
    for (size_t i = 0; i + 1 < Record.size(); ++i)
        sum += static_cast<uint8_t>(Record[i]);
    return Record.substr(0, Record.size() - 1) + U8(0x100 - sum % 0x100);
}

std::string CheckedOptionRecord(const std::string& Text) {
    unsigned check = Text.size();
    for (char c : Text)
        check ^= static_cast<uint8_t>(c);
    std::string record = OptionRecord(Text);
    return record.substr(0, record.size() - 1) + U8(check);
}

// Spelled out because its length field holds 16, the size of the whole trailer, where Record would
// write 13.
std::string Trailer(int64_t OptionsStart) {
    return Raw({0x88, 0x10, 0x00, 0x00, 0xFF, 0x00, 0x00}) + I64(OptionsStart) + U8(0x00);
}

std::string WithOptions(const std::string& Body, std::initializer_list<std::string> Pieces) {
    std::string out = Body;
    for (const std::string& piece : Pieces)
        out += OptionRecord(piece);
    return out + Trailer(int64_t(Body.size()));
}

} // namespace omftest
