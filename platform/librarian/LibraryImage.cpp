/*
 * Assembles a whole library in memory and takes one apart again. BuildLibraryImage tries page
 * sizes upward until LayOutModules can number every module's page, then lets CollectEntries pick
 * the names for the dictionary and joins header, modules, end record and dictionary.
 * ReadLibraryModules walks from the header page to the end record and scans each module afresh,
 * without looking at the stored dictionary. Both directions round module ends up with AlignUp to
 * the same page size, which keeps them in step.
 */
#include "LibraryFormat.h"

#include "OmfRecords.h"

#include <map>

namespace stage::lib {
namespace {

constexpr size_t SmallestPage = 16;
constexpr size_t LargestPage = 32768;

// Rounds up to a multiple of Alignment, which must not be 0: with 16, offset 33 becomes 48 and 48
// stays 48.
size_t AlignUp(size_t Offset, size_t Alignment) {
    return (Offset + Alignment - 1) / Alignment * Alignment;
}

// Offset of each module with the given page size; nothing when a module would
// start beyond the reach of a 16-bit page number.
std::optional<std::vector<size_t>> LayOutModules(const std::vector<ObjectModuleImage>& Modules,
                                                 size_t PageSize) {
    std::vector<size_t> offsets;
    size_t offset = PageSize; // the header takes the first page
    for (const auto& module : Modules) {
        // With 16-byte pages, a module at offset 1048576 would get page 65536, one too many; with
        // 32-byte pages that offset is page 32768.
        if (offset / PageSize > 0xFFFF)
            return std::nullopt;
        offsets.push_back(offset);
        offset = AlignUp(offset + module.Bytes.size(), PageSize);
    }
    return offsets;
}

std::vector<DictionaryEntry> CollectEntries(const std::vector<ObjectModuleImage>& Modules,
                                            const std::vector<size_t>& Offsets, size_t PageSize,
                                            std::vector<DuplicatePublic>& Duplicates) {
    std::vector<DictionaryEntry> entries;
    std::map<std::string, size_t> definedBy;
    for (size_t index = 0; index < Modules.size(); ++index) {
        for (const auto& name : Modules[index].Publics) {
            if (name.empty())
                continue;
            auto [it, added] = definedBy.emplace(name, index);
            if (!added) {
                // A name repeated within one module gets a single entry and no report; only a
                // clash between two modules is listed.
                if (it->second != index)
                    Duplicates.push_back({name, Modules[index].Name, Modules[it->second].Name});
                continue;
            }
            // The cast loses nothing, since LayOutModules refuses a layout with a page number
            // above 0xFFFF.
            entries.push_back({name, static_cast<uint16_t>(Offsets[index] / PageSize)});
        }
    }
    return entries;
}

void AppendHeader(std::vector<uint8_t>& Out, size_t PageSize, uint32_t DictionaryOffset,
                  uint16_t DictionaryBlocks) {
    omf::RecordBody body;
    body.Dword(DictionaryOffset).Word(DictionaryBlocks).Byte(CaseSensitiveFlag);
    // The header record fills the first page: its length field (page size
    // minus 3) is how readers learn the page size.
    body.PadTo(PageSize - 4);
    omf::AppendRecord(Out, omf::LIBHDR, body);
}

// The end record pads the file up to the dictionary's 512-byte boundary.
void AppendEnd(std::vector<uint8_t>& Out) {
    // The 4 stands for the record's type byte, two length bytes and check byte. After 1040 bytes
    // the padding is 492, and 1040 + 4 + 492 = 1536, three blocks of 512.
    const size_t padding =
        (DictionaryBlockSize - (Out.size() + 4) % DictionaryBlockSize) % DictionaryBlockSize;
    omf::AppendRecord(Out, omf::LIBEND, omf::RecordBody().PadTo(padding));
}

} // namespace

std::optional<std::vector<uint8_t>> BuildLibraryImage(const std::vector<ObjectModuleImage>& Modules,
                                                      std::vector<DuplicatePublic>& Duplicates) {
    for (size_t pageSize = SmallestPage; pageSize <= LargestPage; pageSize *= 2) {
        const auto offsets = LayOutModules(Modules, pageSize);
        if (!offsets)
            continue;
        // Kept apart from the caller's list, which stays untouched when no image comes out.
        std::vector<DuplicatePublic> duplicates;
        const auto dictionary =
            BuildDictionary(CollectEntries(Modules, *offsets, pageSize, duplicates));
        // A larger page would change only the page numbers in the entries, not their size or
        // hashing, so trying further sizes could not help.
        if (!dictionary)
            return std::nullopt;

        std::vector<uint8_t> image;
        // Holds the place of the first page. The dictionary's offset is known only once the end
        // record is written; the final header has the same size and is copied over this one.
        AppendHeader(image, pageSize, 0, 0);
        for (size_t index = 0; index < Modules.size(); ++index) {
            image.resize((*offsets)[index], 0);
            const auto& bytes = Modules[index].Bytes;
            image.insert(image.end(), bytes.begin(), bytes.end());
        }
        image.resize(AlignUp(image.size(), pageSize), 0);
        AppendEnd(image);
        const size_t dictionaryOffset = image.size();
        image.insert(image.end(), dictionary->begin(), dictionary->end());

        std::vector<uint8_t> header;
        AppendHeader(header, pageSize, static_cast<uint32_t>(dictionaryOffset),
                     static_cast<uint16_t>(dictionary->size() / DictionaryBlockSize));
        std::copy(header.begin(), header.end(), image.begin());
        Duplicates.insert(Duplicates.end(), duplicates.begin(), duplicates.end());
        return image;
    }
    return std::nullopt;
}

std::optional<std::vector<ObjectModuleImage>> ReadLibraryModules(const std::vector<uint8_t>& Data,
                                                                 std::string& Reason) {
    omf::RecordView header;
    // A power of two shares no bit with the number below it: 64 & 63 is 0 and passes, 48 & 47 is
    // 32 and is refused.
    if (!omf::ReadRecordAt(Data.data(), Data.size(), 0, header) || header.Type != omf::LIBHDR ||
        header.Size < SmallestPage || (header.Size & (header.Size - 1)) != 0) {
        Reason = "is not an OMF library";
        return std::nullopt;
    }
    const size_t pageSize = header.Size;
    std::vector<ObjectModuleImage> modules;
    for (size_t offset = pageSize;;) {
        omf::RecordView record;
        if (!omf::ReadRecordAt(Data.data(), Data.size(), offset, record)) {
            Reason = "is damaged: it ends without a library end record";
            return std::nullopt;
        }
        if (record.Type == omf::LIBEND)
            return modules;
        std::string why;
        // The scan gets the whole rest of the file, because a module's length shows only when its
        // module end record is reached.
        auto module = ScanObjectModule(Data.data() + offset, Data.size() - offset, why);
        if (!module) {
            Reason = "is damaged: its module at " + std::to_string(offset) + " " + why;
            return std::nullopt;
        }
        offset = AlignUp(offset + module->Bytes.size(), pageSize);
        modules.push_back(std::move(*module));
    }
}

} // namespace stage::lib
