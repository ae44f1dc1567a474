// Reads the status records that ferrulecc writes to an IDE's pipe, byte by
// byte as they arrive: the kind letter, the process id as an integer field
// (0x02 and 32 bits little-endian), the payload and a 0 byte. "P" payloads
// begin with one integer field, "M" payloads with four and hold a 0x01 between
// the file name and the text; every other payload is a text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ferrule::test {

struct StatusRecord {
    char Kind = 0;
    uint32_t ProcessId = 0;
    std::vector<int32_t> Integers; // the integer fields of the payload
    std::string Name;              // "M": the file name
    std::string Text;              // the payload's text ("P": the file name, if any)
    std::string Bytes;             // the whole record as sent
};

class StatusRecordReader {
public:
    // Takes the next byte; true when it ends a record, which Last() then holds.
    bool Feed(char Byte) {
        FBytes += Byte;
        size_t fixed = 6 + 5 * IntegerCount(FBytes[0]);
        if (FBytes.size() <= fixed || Byte != '\0')
            return false;
        // In a message the 0 byte ends the record only after the name's 0x01.
        if (FBytes[0] == 'M' && FBytes.find('\x01', fixed) == std::string::npos)
            return false;
        FLast = Decode(FBytes);
        FBytes.clear();
        return true;
    }
    // No byte of an unfinished record has been taken.
    bool AtRecordStart() const { return FBytes.empty(); }
    // The kind of the record being read; 0 at a record start.
    char CurrentKind() const { return FBytes.empty() ? 0 : FBytes[0]; }
    const StatusRecord& Last() const { return FLast; }
    // Bytes of a record that did not end.
    const std::string& Pending() const { return FBytes; }

private:
    static size_t IntegerCount(char Kind) { return Kind == 'P' ? 1 : Kind == 'M' ? 4 : 0; }

    static int32_t Integer(const std::string& Bytes, size_t At) {
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(Bytes[At + 1 + i]);
        return static_cast<int32_t>(value);
    }

    static StatusRecord Decode(const std::string& Bytes) {
        StatusRecord record;
        record.Kind = Bytes[0];
        record.ProcessId = static_cast<uint32_t>(Integer(Bytes, 1));
        record.Bytes = Bytes;
        size_t at = 6;
        for (size_t i = 0; i < IntegerCount(record.Kind); ++i, at += 5)
            record.Integers.push_back(Integer(Bytes, at));
        std::string rest = Bytes.substr(at, Bytes.size() - at - 1);
        if (record.Kind == 'M') {
            size_t mark = rest.find('\x01');
            record.Name = rest.substr(0, mark);
            record.Text = rest.substr(mark + 1);
        } else
            record.Text = rest;
        return record;
    }

    std::string FBytes;
    StatusRecord FLast;
};

// Every whole record of Bytes; an unfinished tail is left out.
inline std::vector<StatusRecord> ReadStatusRecords(const std::string& Bytes) {
    std::vector<StatusRecord> records;
    StatusRecordReader reader;
    for (char byte : Bytes)
        if (reader.Feed(byte))
            records.push_back(reader.Last());
    return records;
}

} // namespace ferrule::test
