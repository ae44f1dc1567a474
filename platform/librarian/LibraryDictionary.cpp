#include "LibraryFormat.h"

#include <algorithm>

namespace stage::lib {
namespace {

uint16_t RotateLeft(uint16_t Value, unsigned Count) {
    return static_cast<uint16_t>((Value << Count) | (Value >> (16 - Count)));
}

uint16_t RotateRight(uint16_t Value, unsigned Count) {
    return static_cast<uint16_t>((Value >> Count) | (Value << (16 - Count)));
}

bool IsPrime(unsigned Value) {
    if (Value < 2)
        return false;
    for (unsigned divisor = 2; divisor * divisor <= Value; ++divisor)
        if (Value % divisor == 0)
            return false;
    return true;
}

unsigned NextPrime(unsigned Value) {
    while (!IsPrime(Value))
        ++Value;
    return Value;
}

// A dictionary entry takes its counted name and a 16-bit page number, and
// starts on a word boundary: the buckets hold word offsets.
size_t EntrySize(const std::string& Name) {
    return 1 + Name.size() + 2;
}

size_t AlignToWord(size_t Offset) {
    return (Offset + 1) & ~size_t{1};
}

// First free offset of a fresh block: behind the buckets and the free-space
// byte.
constexpr size_t FirstEntryOffset = BucketsPerBlock + 1;

class DictionaryBuilder {
public:
    explicit DictionaryBuilder(uint16_t BlockCount)
        : FBlockCount(BlockCount), FBytes(size_t{BlockCount} * DictionaryBlockSize, 0),
          FFree(BlockCount, FirstEntryOffset) {}

    bool Add(const DictionaryEntry& Entry) {
        const DictionaryProbe probe = HashDictionaryName(Entry.Name, FBlockCount);
        uint16_t block = probe.Block;
        for (unsigned tries = 0; tries < FBlockCount; ++tries) {
            if (PlaceInBlock(block, probe, Entry))
                return true;
            block = static_cast<uint16_t>((block + probe.BlockStep) % FBlockCount);
        }
        return false;
    }

    std::vector<uint8_t> Finish() {
        for (uint16_t block = 0; block < FBlockCount; ++block)
            BlockAt(block)[FreeSpaceByte] =
                FFree[block] == Full ? BlockFull : static_cast<uint8_t>(FFree[block] / 2);
        return std::move(FBytes);
    }

private:
    static constexpr size_t Full = 0;

    uint8_t* BlockAt(uint16_t Block) { return FBytes.data() + size_t{Block} * DictionaryBlockSize; }

    // Once a name has not fitted into a block, the block counts as full for
    // good: a reader that misses a name in a full block goes on to the next
    // one, and in any other block stops.
    bool PlaceInBlock(uint16_t Block, const DictionaryProbe& Probe, const DictionaryEntry& Entry) {
        if (FFree[Block] == Full)
            return false;
        const size_t offset = FFree[Block];
        if (offset + EntrySize(Entry.Name) > DictionaryBlockSize) {
            FFree[Block] = Full;
            return false;
        }
        uint8_t* bytes = BlockAt(Block);
        uint16_t bucket = Probe.Bucket;
        for (unsigned tries = 0; tries < BucketsPerBlock; ++tries) {
            if (bytes[bucket] == 0) {
                bytes[bucket] = static_cast<uint8_t>(offset / 2);
                uint8_t* entry = bytes + offset;
                entry[0] = static_cast<uint8_t>(Entry.Name.size());
                std::copy(Entry.Name.begin(), Entry.Name.end(), entry + 1);
                entry[1 + Entry.Name.size()] = Entry.Page & 0xFF;
                entry[2 + Entry.Name.size()] = Entry.Page >> 8;
                FFree[Block] = AlignToWord(offset + EntrySize(Entry.Name));
                if (FFree[Block] >= DictionaryBlockSize)
                    FFree[Block] = Full;
                return true;
            }
            bucket = static_cast<uint16_t>((bucket + Probe.BucketStep) % BucketsPerBlock);
        }
        FFree[Block] = Full;
        return false;
    }

    uint16_t FBlockCount;
    std::vector<uint8_t> FBytes;
    std::vector<size_t> FFree; // next free offset per block, or Full
};

} // namespace

// The published hashing of library dictionaries: the counted name is read
// from both ends at once, letters folded to lower case (| 0x20); the front
// reading starts at the length byte, the back reading at the last character,
// and each takes as many steps as the name has characters.
DictionaryProbe HashDictionaryName(const std::string& Name, uint16_t BlockCount) {
    const size_t length = Name.size();
    uint16_t blockIndex = static_cast<uint16_t>((length & 0xFF) | 0x20);
    uint16_t bucketStep = blockIndex;
    uint16_t blockStep = 0;
    uint16_t bucketIndex = 0;
    for (size_t front = 0, back = length; back > 0;) {
        const uint8_t fromBack = static_cast<uint8_t>(Name[--back]) | 0x20;
        bucketIndex = RotateRight(bucketIndex, 2) ^ fromBack;
        blockStep = RotateLeft(blockStep, 2) ^ fromBack;
        if (back == 0)
            break;
        const uint8_t fromFront = static_cast<uint8_t>(Name[front++]) | 0x20;
        blockIndex = RotateLeft(blockIndex, 2) ^ fromFront;
        bucketStep = RotateRight(bucketStep, 2) ^ fromFront;
    }
    DictionaryProbe probe;
    probe.Block = blockIndex % BlockCount;
    probe.BlockStep = std::max<uint16_t>(blockStep % BlockCount, 1);
    probe.Bucket = bucketIndex % BucketsPerBlock;
    probe.BucketStep = std::max<uint16_t>(bucketStep % BucketsPerBlock, 1);
    return probe;
}

std::optional<std::vector<uint8_t>> BuildDictionary(const std::vector<DictionaryEntry>& Entries) {
    size_t bytes = 0;
    for (const auto& entry : Entries)
        bytes += AlignToWord(EntrySize(entry.Name));
    const size_t room = DictionaryBlockSize - FirstEntryOffset;
    const size_t least = std::max((bytes + room - 1) / room,
                                  (Entries.size() + BucketsPerBlock - 1) / BucketsPerBlock);
    for (unsigned count = NextPrime(static_cast<unsigned>(std::max<size_t>(least, 2)));
         count <= 0xFFFF; count = NextPrime(count + 1)) {
        DictionaryBuilder builder(static_cast<uint16_t>(count));
        if (std::all_of(Entries.begin(), Entries.end(),
                        [&](const DictionaryEntry& entry) { return builder.Add(entry); }))
            return builder.Finish();
    }
    return std::nullopt;
}

} // namespace stage::lib
