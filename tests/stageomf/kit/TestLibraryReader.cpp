/*
 * Parses a library held in memory and reports structural faults as test failures. The constructor
 * takes page size, dictionary position and flags from the header, and the other methods compute
 * their offsets from these. There are two independent ways to a module: Lookup goes through the
 * hashed dictionary to a page number, while ModulePages walks the modules themselves from the
 * first page on. Tests can hold one against the other.
 */
#include "TestLibraryReader.h"

#include "LibraryFormat.h"

#include <gtest/gtest.h>

namespace stage::test {

TestLibrary::TestLibrary(Bytes Data) : FData(std::move(Data)) {
    if (FData.size() < 16 || FData[0] != 0xF0) {
        ADD_FAILURE() << "no library header record";
        return;
    }
    // The length field leaves out the type and its own two bytes, so a length of 13 means pages of
    // 16 bytes.
    FPageSize = (FData[1] | (FData[2] << 8)) + 3;
    FDictionaryOffset = FData[3] | (FData[4] << 8) | (FData[5] << 16) | (uint32_t{FData[6]} << 24);
    FDictionaryBlocks = FData[7] | (FData[8] << 8);
    FFlags = FData[9];
    // Widened before multiplying, so that the sum is formed in size_t.
    if (FDictionaryOffset + size_t{FDictionaryBlocks} * 512 != FData.size())
        ADD_FAILURE() << "the dictionary does not end the file";
}

const uint8_t* TestLibrary::Block(unsigned Index) const {
    // Index is not checked here; callers keep it below FDictionaryBlocks.
    return FData.data() + FDictionaryOffset + Index * 512;
}

std::optional<std::string> TestLibrary::EntryName(const uint8_t* Block, uint8_t Bucket) const {
    if (Block[Bucket] == 0)
        return std::nullopt;
    // A bucket holds half the entry's offset within the block, which lets one byte reach all 512:
    // 19 leads to offset 38, right behind the 37 buckets and the byte that follows them.
    const uint8_t* entry = Block + Block[Bucket] * 2;
    return std::string(entry + 1, entry + 1 + entry[0]);
}

// Valid only for a bucket in use, which callers establish through EntryName. The page number
// follows the name, low byte first.
uint16_t TestLibrary::EntryPage(const uint8_t* Block, uint8_t Bucket) const {
    const uint8_t* entry = Block + Block[Bucket] * 2;
    return entry[1 + entry[0]] | (entry[2 + entry[0]] << 8);
}

std::optional<uint16_t> TestLibrary::Lookup(const std::string& Name) const {
    if (FDictionaryBlocks == 0)
        return std::nullopt;
    const auto probe = lib::HashDictionaryName(Name, FDictionaryBlocks);
    unsigned block = probe.Block;
    for (unsigned blockTries = 0; blockTries < FDictionaryBlocks; ++blockTries) {
        const uint8_t* bytes = Block(block);
        unsigned bucket = probe.Bucket;
        // 37 is prime, so any step from 1 to 36 visits each bucket once before the tries run out.
        for (unsigned tries = 0; tries < 37; ++tries) {
            const auto name = EntryName(bytes, static_cast<uint8_t>(bucket));
            // An empty bucket ends the search in this block; the byte behind the buckets then
            // decides whether another block may hold the name.
            if (!name)
                break;
            if (*name == Name)
                return EntryPage(bytes, static_cast<uint8_t>(bucket));
            bucket = (bucket + probe.BucketStep) % 37;
        }
        // Only a full block sends the search on to another block.
        if (bytes[37] != 0xFF)
            return std::nullopt;
        block = (block + probe.BlockStep) % FDictionaryBlocks;
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, uint16_t>> TestLibrary::DictionaryEntries() const {
    std::vector<std::pair<std::string, uint16_t>> entries;
    for (unsigned block = 0; block < FDictionaryBlocks; ++block)
        for (uint8_t bucket = 0; bucket < 37; ++bucket)
            if (const auto name = EntryName(Block(block), bucket))
                entries.emplace_back(*name, EntryPage(Block(block), bucket));
    return entries;
}

std::vector<uint16_t> TestLibrary::ModulePages() const {
    std::vector<uint16_t> pages;
    // The header record fills the first page, so modules start at page 1.
    size_t offset = FPageSize;
    while (offset < FData.size() && FData[offset] != 0xF1) {
        if (offset % FPageSize != 0) {
            ADD_FAILURE() << "module off a page boundary at " << offset;
            break;
        }
        pages.push_back(static_cast<uint16_t>(offset / FPageSize));
        const OmfWalk walk = WalkOmf(FData, offset);
        if (!walk.Error.empty()) {
            ADD_FAILURE() << walk.Error;
            break;
        }
        // Rounds up to the next page: with 16-byte pages an end at 35 gives 50 / 16 * 16 = 48, and
        // an end at 48 stays there.
        offset = (walk.End + FPageSize - 1) / FPageSize * FPageSize;
    }
    return pages;
}

OmfWalk TestLibrary::ModuleAt(uint16_t Page) const {
    return WalkOmf(FData, size_t{Page} * FPageSize);
}

std::string TestLibrary::ModuleNameAt(uint16_t Page) const {
    const OmfWalk walk = ModuleAt(Page);
    // Gives an empty name when the page does not start with a THEADR record.
    if (walk.Records.empty() || walk.Records[0].Type != 0x80)
        return {};
    const Bytes& content = walk.Records[0].Content;
    return std::string(content.begin() + 1, content.begin() + 1 + content[0]);
}

std::vector<std::string> TestLibrary::PublicsAt(uint16_t Page) const {
    std::vector<std::string> names;
    // Binding to a member of the returned walk keeps the whole temporary alive during the loop.
    for (const auto& record : ModuleAt(Page).Records) {
        if (record.Type != 0x91)
            continue;
        // Group and segment indexes below 0x80 take one byte each; then each
        // name is followed by a 32-bit offset and a one-byte type index.
        for (size_t at = 2; at < record.Content.size(); at += 1 + record.Content[at] + 4 + 1)
            names.emplace_back(record.Content.begin() + at + 1,
                               record.Content.begin() + at + 1 + record.Content[at]);
    }
    return names;
}

} // namespace stage::test
