#include "OmfObjectWriter.h"

#include "OmfRecords.h"

#include <algorithm>
#include <stdexcept>

namespace stage::omf {
namespace {

// Records are kept to this much content, the size that linkers of the format
// are required to accept.
constexpr size_t PreferredContent = 1024;

// LNAMES index of the empty name, used for "no class" and the overlay field.
constexpr uint16_t EmptyNameIndex = 1;

class NameTable {
public:
    NameTable() { FNames.push_back(""); }

    uint16_t IndexOf(const std::string& Name) {
        auto found = std::find(FNames.begin(), FNames.end(), Name);
        if (found == FNames.end())
            found = FNames.insert(found, Name);
        return static_cast<uint16_t>(found - FNames.begin() + 1);
    }

    void Write(std::vector<uint8_t>& Out) const {
        RecordBody body;
        for (const auto& name : FNames) {
            if (body.Size() + 1 + name.size() > PreferredContent) {
                AppendRecord(Out, LNAMES, body);
                body = RecordBody();
            }
            body.Name(name);
        }
        AppendRecord(Out, LNAMES, body);
    }

private:
    std::vector<std::string> FNames;
};

// OMF segment indexes count from 1.
uint16_t SegmentIndex(size_t Position) {
    return static_cast<uint16_t>(Position + 1);
}

void WriteComment(std::vector<uint8_t>& Out, uint8_t Class, const RecordBody& Rest) {
    RecordBody body;
    body.Byte(0x00).Byte(Class); // comment type 0: may be purged and listed
    body.Bytes(Rest.Data().data(), Rest.Size());
    AppendRecord(Out, COMENT, body);
}

void WriteDependencies(std::vector<uint8_t>& Out, const std::vector<Dependency>& Dependencies) {
    if (Dependencies.empty())
        return;
    for (const auto& dependency : Dependencies)
        WriteComment(Out, DependencyComment,
                     RecordBody().Dword(dependency.DosDateTime).Name(dependency.File));
    // The list ends in a record with a name length of 0 and no date: too short
    // for a date, so readers take the 0 as the length and stop.
    WriteComment(Out, DependencyComment, RecordBody().Byte(0));
}

uint8_t AttributeByte(const Segment& Segment) {
    const uint8_t align = static_cast<uint8_t>(Segment.Align) << 5;
    const uint8_t combine = Segment.Public ? 2 << 2 : 0;
    const uint8_t use32 = 1;
    return align | combine | use32;
}

void WriteSegments(std::vector<uint8_t>& Out, const ObjectModule& Module, NameTable& Names) {
    std::vector<uint8_t> records;
    for (const auto& segment : Module.Segments) {
        RecordBody body;
        body.Byte(AttributeByte(segment));
        body.Dword(static_cast<uint32_t>(segment.Data.size()));
        body.Index(Names.IndexOf(segment.Name));
        body.Index(segment.ClassName.empty() ? EmptyNameIndex : Names.IndexOf(segment.ClassName));
        body.Index(EmptyNameIndex);
        AppendRecord(records, SEGDEF32, body);
    }
    Names.Write(Out);
    Out.insert(Out.end(), records.begin(), records.end());
}

void WritePublics(std::vector<uint8_t>& Out, const ObjectModule& Module) {
    RecordBody body;
    size_t segment = 0;
    auto flush = [&] {
        if (body.Size() > 0)
            AppendRecord(Out, PUBDEF32, body);
        body = RecordBody();
    };
    for (const auto& symbol : Module.Publics) {
        if (symbol.Segment >= Module.Segments.size() ||
            symbol.Offset > Module.Segments[symbol.Segment].Data.size())
            throw std::invalid_argument("public symbol outside its segment: " + symbol.Name);
        const size_t entry = 1 + symbol.Name.size() + 4 + 1;
        if (symbol.Segment != segment || body.Size() + entry > PreferredContent)
            flush();
        if (body.Size() == 0) {
            segment = symbol.Segment;
            body.Index(0).Index(SegmentIndex(segment)); // no group
        }
        body.Name(symbol.Name).Dword(symbol.Offset).Index(0); // no type
    }
    flush();
}

void WriteData(std::vector<uint8_t>& Out, const ObjectModule& Module) {
    for (size_t index = 0; index < Module.Segments.size(); ++index) {
        const auto& data = Module.Segments[index].Data;
        for (size_t offset = 0; offset < data.size(); offset += PreferredContent) {
            const size_t count = std::min(PreferredContent, data.size() - offset);
            RecordBody body;
            body.Index(SegmentIndex(index)).Dword(static_cast<uint32_t>(offset));
            body.Bytes(data.data() + offset, count);
            AppendRecord(Out, LEDATA32, body);
        }
    }
}

} // namespace

void ObjectModule::AddPublicCode(size_t SegmentIndex, const std::string& SymbolName,
                                 const std::vector<uint8_t>& Code) {
    auto& data = Segments.at(SegmentIndex).Data;
    Publics.push_back({SymbolName, SegmentIndex, static_cast<uint32_t>(data.size())});
    data.insert(data.end(), Code.begin(), Code.end());
}

std::vector<uint8_t> WriteObjectModule(const ObjectModule& Module) {
    std::vector<uint8_t> out;
    AppendRecord(out, THEADR, RecordBody().Name(Module.Name));
    if (!Module.Translator.empty())
        WriteComment(out, TranslatorComment, RecordBody().Text(Module.Translator));
    WriteDependencies(out, Module.Dependencies);
    NameTable names;
    WriteSegments(out, Module, names);
    WritePublics(out, Module);
    WriteData(out, Module);
    AppendRecord(out, MODEND32, RecordBody().Byte(0x00)); // not a main module, no start address
    return out;
}

} // namespace stage::omf
