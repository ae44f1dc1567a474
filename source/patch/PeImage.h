// Decisions about the bytes of a 32-bit PE image: where its headers are, where
// its import directory is, and which import-address-table slots of a module
// hold a given address. Pure: everything works on a byte range and returns
// offsets, so tests drive it with small hand-made images; nothing here
// writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A byte range read with bounds checks. Offsets are relative virtual
// addresses when the range is a loaded image.
class TImageBytes {
public:
    TImageBytes(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {}

    size_t Size() const { return FSize; }
    // False when the Count bytes at Offset do not all lie in the range.
    bool Contains(uint32_t Offset, size_t Count) const;
    bool ReadU16(uint32_t Offset, uint16_t& Value) const;
    bool ReadU32(uint32_t Offset, uint32_t& Value) const;
    // The zero-terminated string at Offset; false when no zero ends it inside
    // the range.
    bool ReadString(uint32_t Offset, std::string& Value) const;

private:
    const uint8_t* FData;
    size_t FSize;
};

namespace PeImage {

// The DOS header's "MZ" and where it keeps the offset of the PE headers.
constexpr uint16_t DosSignature = 0x5A4D;
constexpr uint32_t DosHeaderSize = 64;
constexpr uint32_t NtHeadersOffsetField = 60;
// "PE\0\0" and the size of the 32-bit NT headers (signature, file header,
// optional header with its 16 data directories).
constexpr uint32_t NtSignature = 0x4550;
constexpr uint32_t NtHeadersSize = 248;
// Fields relative to the NT headers: the optional header starts behind the
// 4-byte signature and the 20-byte file header.
constexpr uint32_t SizeOfImageField = 24 + 56;
constexpr uint32_t ImportDirectoryField = 24 + 96 + 1 * 8;
// The file header's section count and optional-header size; the section
// table follows the optional header, one 40-byte entry per section with its
// size in memory and its relative address.
constexpr uint32_t SectionCountField = 4 + 2;
constexpr uint32_t OptionalHeaderSizeField = 4 + 16;
constexpr uint32_t SectionEntrySize = 40;
constexpr uint32_t SectionVirtualSizeField = 8;
constexpr uint32_t SectionAddressField = 12;
// An import descriptor: the module name and the import address table, both
// relative virtual addresses.
constexpr uint32_t ImportDescriptorSize = 20;
constexpr uint32_t DescriptorNameField = 12;
constexpr uint32_t DescriptorAddressTableField = 16;

// Offset of the PE headers: false when the range does not start with "MZ",
// the stored offset is 0, or no "PE\0\0" with whole headers lies there.
bool FindNtHeaders(const TImageBytes& Image, uint32_t& Offset);
// The image's size as its optional header gives it; 0 when unreadable.
uint32_t SizeOfImage(const TImageBytes& Image, uint32_t NtHeaders);
// Relative address of the import directory; 0 when the image has none.
uint32_t ImportDirectory(const TImageBytes& Image, uint32_t NtHeaders);

// The relative address where the section holding Rva begins; false when no
// section of the image's table holds it.
bool SectionContaining(const TImageBytes& Image, uint32_t NtHeaders, uint32_t Rva, uint32_t& Start);

// Module names of import descriptors compare without case, by the system's
// default locale.
bool SameModuleName(const std::string& A, const std::string& B);

// Relative addresses of the import-address-table slots, in every descriptor
// of ModuleName, whose 32-bit content Matches. Empty when the image is no PE
// image or has no import directory. The walk ends at a descriptor whose name
// is 0, a table at a slot that holds 0, and either at the end of the range.
std::vector<uint32_t> FindImportSlots(const TImageBytes& Image, const std::string& ModuleName,
                                      const std::function<bool(uint32_t Slot)>& Matches);

// The 6 bytes at a routine's start are a legacy debug stub: "push imm32"
// (0x68) followed by a relative jump (0xE9).
bool IsLegacyDebugStubBytes(const uint8_t* Code);
// The stub's pushed 32-bit value, bytes 1 to 4.
uint32_t DebugStubOperand(const uint8_t* Code);

} // namespace PeImage
