/*
 * Decodes an OMF module into an OmfDump and reports faults in its Error text. DumpOmf cuts the
 * bytes into records by their length fields, checks the sum of each and hands it to Contents,
 * which reads the fields through a Cursor or passes comments and publics on. Reading stops after
 * the first record with a fault. The order of records matters: publics and data are checked
 * against CodeSize, which an earlier 99 record must have set.
 */
#include "OmfDump.h"

#include <cstdio>

namespace stage::test {
namespace {

// Little-endian fields of one record's content; a read past the end marks
// the cursor failed.
class Cursor {
public:
    explicit Cursor(const std::vector<uint8_t>& Bytes) : FBytes(Bytes) {}

    // Take has already moved the position, so the byte read lies one behind it.
    uint8_t Byte() { return Take(1) ? FBytes[FPos - 1] : 0; }
    // The lowest byte comes first: 21 50 with Size 2 gives 0x5021. Size may be at most 4, the
    // width of the result.
    uint32_t Number(size_t Size) {
        uint32_t value = 0;
        for (size_t i = 0; i < Size; ++i)
            value |= uint32_t(Byte()) << (8 * i);
        return value;
    }
    // An index below 0x80 takes one byte. A set high bit announces a second, lower byte: 81 02
    // gives 0x102.
    uint16_t Index() {
        uint8_t first = Byte();
        return first & 0x80 ? uint16_t(((first & 0x7F) << 8) | Byte()) : first;
    }
    std::string Text(size_t Size) {
        if (!Take(Size))
            return {};
        return std::string(FBytes.begin() + (FPos - Size), FBytes.begin() + FPos);
    }
    std::string Name() { return Text(Byte()); }
    size_t Remaining() const { return FBytes.size() - FPos; }
    bool Ok() const { return FOk; }

private:
    // A failed read leaves the position alone and makes all later ones fail too, so callers may
    // read several fields and ask Ok once. FPos never passes the size, which keeps the subtraction
    // from wrapping.
    bool Take(size_t Size) {
        if (!FOk || FBytes.size() - FPos < Size)
            return FOk = false;
        FPos += Size;
        return true;
    }
    const std::vector<uint8_t>& FBytes;
    size_t FPos = 0;
    bool FOk = true;
};

std::string Hex(unsigned Value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", Value);
    return text;
}

void Comment(OmfDump& Dump, const OmfDumpRecord& Record) {
    Cursor c(Record.Content);
    c.Byte();
    uint8_t commentClass = c.Byte();
    if (commentClass == 0x00) {
        // The translator text has no length byte and fills the rest of the record.
        Dump.Translator = c.Text(c.Remaining());
    } else if (commentClass == 0xE9) {
        if (Dump.DependencyListEnded)
            Dump.Error = "dependency record behind the end of the list";
        // As a dependency checker reads it: a date only when four bytes follow
        // the class (counting the check byte, which Content lacks).
        int32_t date = c.Remaining() + 1 >= 4 ? int32_t(c.Number(4)) : 0;
        // The end record has just one byte behind the class, and 1 + 1 is below 4, so that byte is
        // taken as a name length of 0 and not as part of a date.
        std::string name = c.Name();
        if (name.empty())
            Dump.DependencyListEnded = true;
        else
            Dump.Dependencies.push_back({name, date});
    }
    if (!c.Ok())
        Dump.Error = "comment record cut short";
}

void Publics(OmfDump& Dump, const OmfDumpRecord& Record) {
    Cursor c(Record.Content);
    c.Index(); // group
    if (c.Index() == 0)
        c.Number(2); // frame of an absolute symbol
    // Type 91 is the 32-bit form of 90 and has four-byte offsets.
    size_t offsetSize = Record.Type == 0x91 ? 4 : 2;
    while (c.Ok() && c.Remaining() > 0) {
        std::string name = c.Name();
        uint32_t offset = c.Number(offsetSize);
        c.Index(); // type
        // An offset equal to the size is outside too: in a segment of 8 bytes, stubs can start at
        // 0 and 4 but not at 8.
        if (offset >= Dump.CodeSize)
            Dump.Error = "public " + name + " lies outside its segment";
        Dump.Publics.push_back(name);
    }
    if (!c.Ok())
        Dump.Error = "public definitions cut short";
}

void Contents(OmfDump& Dump, const OmfDumpRecord& Record) {
    Cursor c(Record.Content);
    switch (Record.Type) {
    case 0x80:
        Dump.ModuleName = c.Name();
        break;
    case 0x88:
        Comment(Dump, Record);
        break;
    case 0x99:
        c.Byte();
        Dump.CodeSize = c.Number(4);
        break;
    case 0x90:
    case 0x91:
        Publics(Dump, Record);
        break;
    case 0xA1: {
        c.Index();
        uint32_t offset = c.Number(4);
        size_t size = c.Remaining();
        if (offset + size > Dump.CodeSize)
            Dump.Error = "data beyond the end of its segment";
        // The sizes are summed over all data records, so a test can compare the total with
        // CodeSize.
        Dump.CodeBytes += size;
        break;
    }
    default:
        break;
    }
    if (!c.Ok() && Dump.Error.empty())
        Dump.Error = "record " + Hex(Record.Type) + " cut short";
}

} // namespace

OmfDump DumpOmf(const std::string& Bytes) {
    OmfDump dump;
    size_t pos = 0;
    while (pos < Bytes.size() && dump.Error.empty()) {
        // The shortest record has four bytes: type, two length bytes and the check byte.
        if (Bytes.size() - pos < 4) {
            dump.Error = "record header cut short at " + std::to_string(pos);
            break;
        }
        uint8_t type = uint8_t(Bytes[pos]);
        // The length counts the content and the check byte but not the three bytes before them, so
        // 0 is impossible and a record takes 3 + length bytes.
        size_t length = uint8_t(Bytes[pos + 1]) | size_t(uint8_t(Bytes[pos + 2])) << 8;
        if (length == 0 || pos + 3 + length > Bytes.size()) {
            dump.Error = "record " + Hex(type) + " runs past the end";
            break;
        }
        // The check byte brings the sum of the whole record to 0 modulo 256: 88 04 00 40 E9 00 4B
        // adds up to 0x200.
        uint8_t sum = 0;
        for (size_t i = pos; i < pos + 3 + length; ++i)
            sum = uint8_t(sum + uint8_t(Bytes[i]));
        if (sum != 0)
            dump.Error = "bad check byte in record " + Hex(type) + " at " + std::to_string(pos);
        OmfDumpRecord record{type, {Bytes.begin() + pos + 3, Bytes.begin() + pos + 2 + length}};
        if (dump.Records.empty() && type != 0x80)
            dump.Error = "the module does not begin with THEADR";
        // This must run before the record is appended, while back() is still the one before it.
        // The mask lets 8A and 8B both count as MODEND.
        if (!dump.Records.empty() && (dump.Records.back().Type & 0xFE) == 0x8A)
            dump.Error = "records behind MODEND";
        Contents(dump, record);
        dump.Records.push_back(std::move(record));
        pos += 3 + length;
    }
    // Empty input ends up here as well, since it has no records at all.
    if (dump.Error.empty() && (dump.Records.empty() || (dump.Records.back().Type & 0xFE) != 0x8A))
        dump.Error = "the module does not end with MODEND";
    return dump;
}

std::string RecordTypes(const OmfDump& Dump) {
    std::string types;
    for (const auto& record : Dump.Records)
        types += (types.empty() ? "" : " ") + Hex(record.Type);
    return types;
}

} // namespace stage::test
