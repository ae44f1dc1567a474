/*
 * Walks the records of an OMF object file held in memory and gathers its public names and its
 * dependency entries with their dates. Each record is a type byte, a two-byte length and content
 * ending in a check byte, and a Cursor limited to that content does the reading. A failed read
 * sticks to its Cursor, so the walk tests for damage once per record and then stops with an error
 * text.
 */
#include "TestSupport.h"

namespace ferrule::test {
namespace {

// A bounds-checked reader over one record's content.
class Cursor {
public:
    Cursor(const std::string& Bytes, size_t Begin, size_t End)
        : FBytes(Bytes), FPos(Begin), FEnd(End) {}

    bool Failed() const { return FFailed; }
    // Reports 0 after a failure, which also ends loops that run until nothing is left.
    size_t Left() const { return FFailed ? 0 : FEnd - FPos; }

    uint32_t Number(size_t Size) {
        if (!Take(Size))
            return 0;
        uint32_t value = 0;
        // The lowest byte comes first: 34 12 gives 0x1234.
        for (size_t i = 0; i < Size; ++i)
            value |= uint32_t(uint8_t(FBytes[FPos - Size + i])) << (8 * i);
        return value;
    }
    // OMF index: one byte, or two when the first has its top bit set.
    uint32_t Index() {
        uint32_t first = Number(1);
        // The bytes 81 05 give 0x105.
        return first & 0x80 ? ((first & 0x7F) << 8) | Number(1) : first;
    }
    std::string Counted() {
        size_t length = Number(1);
        return Take(length) ? FBytes.substr(FPos - length, length) : std::string();
    }

private:
    bool Take(size_t Size) {
        // Comparing with the bytes left, instead of adding Size to FPos, cannot overflow. The
        // assignment sets the flag and makes the result false.
        if (FFailed || FEnd - FPos < Size)
            return !(FFailed = true);
        FPos += Size;
        return true;
    }

    // A reference, so the bytes must outlive the Cursor.
    const std::string& FBytes;
    size_t FPos, FEnd;
    bool FFailed = false;
};

constexpr uint8_t Comment = 0x88, PublicDef16 = 0x90, PublicDef32 = 0x91, ModuleEnd16 = 0x8A,
                  ModuleEnd32 = 0x8B;
constexpr uint8_t DependencyClass = 0xE9;

void ReadDependency(Cursor& Content, ObjectSummary& Summary) {
    Content.Number(1); // comment type
    if (Content.Number(1) != DependencyClass)
        return;
    int32_t date = Content.Left() >= 4 ? int32_t(Content.Number(4)) : 0;
    std::string name = Content.Counted();
    if (!name.empty())
        Summary.Dependencies.emplace_back(name, date);
}

void ReadPublics(Cursor& Content, bool Wide, ObjectSummary& Summary) {
    Content.Index(); // group
    if (Content.Index() == 0)
        Content.Number(2); // frame of an absolute symbol
    // Each entry is a counted name, an offset and a type index. An entry cut short still adds its
    // name, and the caller then reports the record as damaged.
    while (Content.Left() > 0 && !Content.Failed()) {
        Summary.Publics.push_back(Content.Counted());
        Content.Number(Wide ? 4 : 2);
        Content.Index(); // type
    }
}

} // namespace

ObjectSummary SummariseObject(const std::string& Bytes) {
    ObjectSummary summary;
    size_t pos = 0;
    while (pos < Bytes.size()) {
        Cursor header(Bytes, pos, Bytes.size());
        uint8_t type = uint8_t(header.Number(1));
        size_t length = header.Number(2);
        // Length counts the check byte, so 0 is invalid and would put the content's end before its
        // start. The header was read in full, so subtracting 3 cannot wrap. In a file of 10 bytes
        // a first record of length 8 fails, as 7 are left.
        if (header.Failed() || length == 0 || Bytes.size() - pos - 3 < length) {
            summary.Error = "record at " + std::to_string(pos) + " runs past the end";
            return summary;
        }
        // The content without the check byte.
        Cursor content(Bytes, pos + 3, pos + 3 + length - 1);
        if (type == Comment)
            ReadDependency(content, summary);
        else if (type == PublicDef16 || type == PublicDef32)
            ReadPublics(content, type == PublicDef32, summary);
        if (content.Failed()) {
            // Entries gathered before the error stay in the summary.
            summary.Error = "record at " + std::to_string(pos) + " is damaged";
            return summary;
        }
        pos += 3 + length;
        if (type == ModuleEnd16 || type == ModuleEnd32)
            break;
    }
    return summary;
}

} // namespace ferrule::test
