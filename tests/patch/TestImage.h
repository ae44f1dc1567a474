// Small hand-made PE images: the headers the hook walk reads and one import
// descriptor per entry of the list, each with its name and its import
// address table. Faults are made by changing single fields afterwards.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

struct TTestImport {
    TTestImport(std::string AModule, std::vector<uint32_t> ASlots,
                std::vector<uint32_t> ALookup = {})
        : Module(std::move(AModule)), Slots(std::move(ASlots)), Lookup(std::move(ALookup)) {}

    std::string Module;
    // The import address table, without its ending 0.
    std::vector<uint32_t> Slots;
    // The lookup table beside it (names or ordinals); empty for none.
    std::vector<uint32_t> Lookup;
};

class TTestImage {
public:
    static constexpr uint32_t NtHeaders = 0x80;
    static constexpr uint32_t Descriptors = 0x180;

    explicit TTestImage(const std::vector<TTestImport>& Imports) {
        Bytes.resize(Descriptors + (Imports.size() + 1) * 20);
        Put16(0, 0x5A4D);                                          // "MZ"
        Put32(60, NtHeaders);                                      // offset of the PE headers
        Put32(NtHeaders, 0x4550);                                  // "PE\0\0"
        Put16(NtHeaders + 4, 0x014C);                              // machine: i386
        Put16(NtHeaders + 20, 0xE0);                               // size of the optional header
        Put16(NtHeaders + 24, 0x010B);                             // optional header magic: 32-bit
        Put32(NtHeaders + 128, Descriptors);                       // import directory: its address
        Put32(NtHeaders + 132, uint32_t(Imports.size() + 1) * 20); // and size
        for (size_t i = 0; i < Imports.size(); ++i) {
            const TTestImport& import = Imports[i];
            uint32_t descriptor = Descriptors + uint32_t(i) * 20;
            Put32(descriptor + 12, Append(import.Module)); // module name
            uint32_t table = AppendTable(import.Slots);
            Put32(descriptor + 16, table); // import address table
            SlotOffsets.push_back(table);
            if (!import.Lookup.empty())
                Put32(descriptor, AppendTable(import.Lookup)); // lookup table
        }
        Put32(NtHeaders + 80, uint32_t(Bytes.size())); // size of the image
    }

    // Offset of slot Index of import Import.
    uint32_t Slot(size_t Import, size_t Index) const {
        return SlotOffsets.at(Import) + uint32_t(Index) * 4;
    }
    uint32_t Get32(uint32_t Offset) const {
        uint32_t value;
        std::memcpy(&value, &Bytes.at(Offset), 4);
        return value;
    }
    void Put16(uint32_t Offset, uint16_t Value) { std::memcpy(&Bytes.at(Offset), &Value, 2); }
    void Put32(uint32_t Offset, uint32_t Value) { std::memcpy(&Bytes.at(Offset), &Value, 4); }
    void* Data() { return Bytes.data(); }

    std::vector<uint8_t> Bytes;
    std::vector<uint32_t> SlotOffsets;

private:
    uint32_t Append(const std::string& Text) {
        uint32_t at = uint32_t(Bytes.size());
        Bytes.insert(Bytes.end(), Text.begin(), Text.end());
        Bytes.push_back(0);
        while (Bytes.size() % 4)
            Bytes.push_back(0);
        return at;
    }
    uint32_t AppendTable(const std::vector<uint32_t>& Values) {
        uint32_t at = uint32_t(Bytes.size());
        Bytes.resize(Bytes.size() + (Values.size() + 1) * 4);
        for (size_t i = 0; i < Values.size(); ++i)
            Put32(at + uint32_t(i) * 4, Values[i]);
        return at;
    }
};
