#include "patch/PeImage.h"

#include <windows.h>

#include "ByteCursor.h"

namespace {

// A cursor over the range, moved to Offset (failed when Offset lies beyond).
TByteCursor CursorAt(const uint8_t* Data, size_t Size, uint32_t Offset) {
    TByteCursor cursor(Data, Size);
    cursor.Seek(Offset);
    return cursor;
}

} // namespace

bool TImageBytes::Contains(uint32_t Offset, size_t Count) const {
    // Subtracting after the first test cannot wrap, while Offset + Count could. With FSize 100,
    // Offset 96 and Count 8, 8 <= 4 fails.
    return Offset <= FSize && Count <= FSize - Offset;
}

bool TImageBytes::ReadU16(uint32_t Offset, uint16_t& Value) const {
    return CursorAt(FData, FSize, Offset).ReadU16(Value);
}

bool TImageBytes::ReadU32(uint32_t Offset, uint32_t& Value) const {
    return CursorAt(FData, FSize, Offset).ReadU32(Value);
}

bool TImageBytes::ReadString(uint32_t Offset, std::string& Value) const {
    return CursorAt(FData, FSize, Offset).ReadZeroTerminated(Value);
}

namespace PeImage {

bool FindNtHeaders(const TImageBytes& Image, uint32_t& Offset) {
    uint16_t magic;
    uint32_t headers, signature;
    if (!Image.Contains(0, DosHeaderSize) || !Image.ReadU16(0, magic) || magic != DosSignature ||
        !Image.ReadU32(NtHeadersOffsetField, headers) || headers == 0)
        return false;
    // With all 248 bytes in range, the later field reads at 80 and 128 from this offset cannot
    // fail.
    if (!Image.Contains(headers, NtHeadersSize) || !Image.ReadU32(headers, signature) ||
        signature != NtSignature)
        return false;
    Offset = headers;
    return true;
}

uint32_t SizeOfImage(const TImageBytes& Image, uint32_t NtHeaders) {
    uint32_t size = 0;
    // A failed read leaves size alone, so the 0 set above is the answer.
    Image.ReadU32(NtHeaders + SizeOfImageField, size);
    return size;
}

uint32_t ImportDirectory(const TImageBytes& Image, uint32_t NtHeaders) {
    uint32_t rva = 0;
    Image.ReadU32(NtHeaders + ImportDirectoryField, rva);
    return rva;
}

bool SectionContaining(const TImageBytes& Image, uint32_t NtHeaders, uint32_t Rva,
                       uint32_t& Start) {
    uint16_t count, optionalSize;
    if (!Image.ReadU16(NtHeaders + SectionCountField, count) ||
        !Image.ReadU16(NtHeaders + OptionalHeaderSizeField, optionalSize))
        return false;
    const uint32_t table = NtHeaders + 24 + optionalSize;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = table + i * SectionEntrySize;
        uint32_t size, address;
        if (!Image.ReadU32(entry + SectionVirtualSizeField, size) ||
            !Image.ReadU32(entry + SectionAddressField, address))
            return false;
        if (Rva >= address && Rva - address < size) {
            Start = address;
            return true;
        }
    }
    return false;
}

bool SameModuleName(const std::string& A, const std::string& B) {
    // A failed comparison returns 0, not CSTR_EQUAL, and so counts as a different name.
    return CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, A.data(), int(A.size()), B.data(),
                          int(B.size())) == CSTR_EQUAL;
}

std::vector<uint32_t> FindImportSlots(const TImageBytes& Image, const std::string& ModuleName,
                                      const std::function<bool(uint32_t Slot)>& Matches) {
    std::vector<uint32_t> slots;
    uint32_t headers;
    if (!FindNtHeaders(Image, headers))
        return slots;
    uint32_t descriptor = ImportDirectory(Image, headers);
    if (descriptor == 0)
        return slots;
    for (;; descriptor += ImportDescriptorSize) {
        uint32_t nameRva, table;
        if (!Image.ReadU32(descriptor + DescriptorNameField, nameRva) || nameRva == 0 ||
            !Image.ReadU32(descriptor + DescriptorAddressTableField, table))
            break;
        std::string name;
        // The continue still steps to the next descriptor, so a module listed twice yields the
        // slots of both.
        if (!Image.ReadString(nameRva, name) || !SameModuleName(name, ModuleName))
            continue;
        uint32_t value;
        // Matches gets the slot's content, while the result keeps its relative address. For a
        // table at 0x2000 holding two addresses and then 0, slots 0x2000 and 0x2004 are tested.
        for (uint32_t slot = table; Image.ReadU32(slot, value) && value != 0; slot += 4)
            if (Matches(value))
                slots.push_back(slot);
    }
    return slots;
}

bool IsLegacyDebugStubBytes(const uint8_t* Code) {
    // The push takes its opcode and four operand bytes, which puts the jump's opcode at index 5.
    return Code[0] == 0x68 && Code[5] == 0xE9;
}

uint32_t DebugStubOperand(const uint8_t* Code) {
    uint32_t operand = 0;
    TByteCursor(Code + 1, sizeof operand).ReadU32(operand);
    return operand;
}

} // namespace PeImage
