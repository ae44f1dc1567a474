/*
 * Cuts one object module out of a run of bytes and gathers its name and public names.
 * ScanObjectModule steps from record to record up to the module end record and hands public name
 * records to ReadPublicNames on the way; the first record that cannot be read or fails a check
 * ends the scan without a module. Reason is a phrase without a subject, so that callers can put
 * the file or module in front of it.
 */
#include "LibraryFormat.h"

#include "HexDigits.h"
#include "OmfRecords.h"

namespace stage::lib {
namespace {

std::string Hex(size_t Value) {
    return "0x" + util::HexDigits(static_cast<uint32_t>(Value));
}

// Public names of a PUBDEF or PUBDEF32 record; false when the content is cut.
bool ReadPublicNames(const omf::RecordView& Record, std::vector<std::string>& Names) {
    omf::ByteCursor cursor(Record.Content, Record.ContentSize);
    const uint16_t group = cursor.Index();
    const uint16_t segment = cursor.Index();
    if (group == 0 && segment == 0)
        cursor.Word(); // absolute symbols carry a frame number
    const bool wideOffsets = Record.Type == omf::PUBDEF32;
    while (cursor.Ok() && !cursor.AtEnd()) {
        std::string name = cursor.Name();
        if (wideOffsets)
            cursor.Dword();
        else
            cursor.Word();
        cursor.Index(); // type
        // An entry counts only when all its fields could be read. Names found before a cut entry
        // stay in the list, but the false result makes the scan give up the module.
        if (cursor.Ok())
            Names.push_back(std::move(name));
    }
    return cursor.Ok();
}

} // namespace

std::optional<ObjectModuleImage> ScanObjectModule(const uint8_t* Data, size_t Size,
                                                  std::string& Reason) {
    ObjectModuleImage module;
    omf::RecordView record;
    if (!omf::ReadRecordAt(Data, Size, 0, record) ||
        (record.Type != omf::THEADR && record.Type != omf::LHEADR)) {
        Reason = "does not start with a module header record";
        return std::nullopt;
    }
    omf::ByteCursor header(record.Content, record.ContentSize);
    module.Name = header.Name();
    // Starts again at 0 instead of behind the header, so that the header record's check byte is
    // tested too.
    for (size_t offset = 0;; offset += record.Size) {
        if (!omf::ReadRecordAt(Data, Size, offset, record)) {
            Reason = offset >= Size ? "ends without a module end record"
                                    : "has a record at " + Hex(offset) + " that runs past the end";
            return std::nullopt;
        }
        if (!record.CheckByteValid) {
            Reason = "has a wrong check byte in the record at " + Hex(offset);
            return std::nullopt;
        }
        if ((record.Type == omf::PUBDEF || record.Type == omf::PUBDEF32) &&
            !ReadPublicNames(record, module.Publics)) {
            Reason = "has a damaged public names record at " + Hex(offset);
            return std::nullopt;
        }
        if (record.Type == omf::MODEND || record.Type == omf::MODEND32) {
            // Whatever follows (the driver's option records, say) is no part
            // of the module.
            module.Bytes.assign(Data, Data + offset + record.Size);
            return module;
        }
    }
}

} // namespace stage::lib
