/*
 * Turns an ObjectModule into OMF records and passes them to a sink one at a time. CheckModule runs
 * first, and the writers behind it rely on its name lengths and symbol positions without testing
 * them again. WriteSegments defines the segments in module order; WritePublics and WriteData refer
 * to them by that position plus 1, so the definitions must go out first and in that order.
 * RecordOut frames each finished body as a record.
 */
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

// Counted names carry their length in one byte.
constexpr size_t MaxNameLength = 255;

// Hands each record to the sink as soon as it is complete.
class RecordOut {
public:
    explicit RecordOut(const RecordSink& Sink) : FSink(Sink) {}

    void Put(uint8_t Type, const RecordBody& Body) {
        // The buffer is reused for every record, so the bytes a sink receives hold only during its
        // call; a sink that wants them later must copy them.
        FRecord.clear();
        AppendRecord(FRecord, Type, Body);
        FSink(FRecord.data(), FRecord.size());
    }

private:
    const RecordSink& FSink;
    std::vector<uint8_t> FRecord;
};

class NameTable {
public:
    // The empty name goes in first, which gives it index 1, the value of EmptyNameIndex.
    NameTable() { FNames.push_back(""); }

    uint16_t IndexOf(const std::string& Name) {
        auto found = std::find(FNames.begin(), FNames.end(), Name);
        // A new name goes to the end, so indexes already handed out stay valid; a name seen before
        // gets its old index.
        if (found == FNames.end())
            found = FNames.insert(found, Name);
        return static_cast<uint16_t>(found - FNames.begin() + 1);
    }

    void Write(RecordOut& Out) const {
        RecordBody body;
        for (const auto& name : FNames) {
            // The 1 is the name's length byte. Splitting the list does not disturb the indexes,
            // which count on from one LNAMES record to the next.
            if (body.Size() + 1 + name.size() > PreferredContent) {
                Out.Put(LNAMES, body);
                body = RecordBody();
            }
            body.Name(name);
        }
        Out.Put(LNAMES, body);
    }

private:
    std::vector<std::string> FNames;
};

void CheckName(const std::string& Name) {
    if (Name.size() > MaxNameLength)
        throw std::length_error("OMF name longer than 255 bytes: " + Name.substr(0, 40) + "...");
}

void CheckModule(const ObjectModule& Module) {
    CheckName(Module.Name);
    for (const auto& dependency : Module.Dependencies)
        CheckName(dependency.File);
    for (const auto& segment : Module.Segments) {
        CheckName(segment.Name);
        CheckName(segment.ClassName);
    }
    for (const auto& symbol : Module.Publics) {
        CheckName(symbol.Name);
        // The segment is tested first because the offset test indexes with it. An offset equal to
        // the data size passes: it marks the end of the segment, and the start of an empty one.
        if (symbol.Segment >= Module.Segments.size() ||
            symbol.Offset > Module.Segments[symbol.Segment].Data.size())
            throw std::invalid_argument("public symbol outside its segment: " + symbol.Name);
    }
}

// OMF segment indexes count from 1.
uint16_t SegmentIndex(size_t Position) {
    return static_cast<uint16_t>(Position + 1);
}

void WriteComment(RecordOut& Out, uint8_t Class, const RecordBody& Rest) {
    RecordBody body;
    body.Byte(0x00).Byte(Class); // comment type 0: may be purged and listed
    body.Bytes(Rest.Data().data(), Rest.Size());
    Out.Put(COMENT, body);
}

void WriteDependencies(RecordOut& Out, const std::vector<Dependency>& Dependencies) {
    if (Dependencies.empty())
        return;
    for (const auto& dependency : Dependencies)
        WriteComment(Out, DependencyComment,
                     RecordBody().Dword(dependency.DosDateTime).Name(dependency.File));
    // The list ends in a record with a name length of 0 and no date: too short
    // for a date, so readers take the 0 as the length and stop.
    WriteComment(Out, DependencyComment, RecordBody().Byte(0));
}

// Alignment sits in the top three bits, the combine type in bits 2 to 4. A public
// paragraph-aligned segment gives 3 << 5 = 0x60, plus 0x08, plus 0x01 for 32-bit code: 0x69.
uint8_t AttributeByte(const Segment& Segment) {
    const uint8_t align = static_cast<uint8_t>(Segment.Align) << 5;
    const uint8_t combine = Segment.Public ? 2 << 2 : 0;
    const uint8_t use32 = 1;
    return align | combine | use32;
}

// LNAMES must precede the segment definitions that refer to its names.
void WriteSegments(RecordOut& Out, const ObjectModule& Module) {
    NameTable names;
    // The definitions wait here because the name table is complete only after the last segment has
    // asked for its indexes.
    std::vector<RecordBody> definitions;
    for (const auto& segment : Module.Segments) {
        RecordBody body;
        body.Byte(AttributeByte(segment));
        body.Dword(static_cast<uint32_t>(segment.Data.size()));
        body.Index(names.IndexOf(segment.Name));
        body.Index(segment.ClassName.empty() ? EmptyNameIndex : names.IndexOf(segment.ClassName));
        body.Index(EmptyNameIndex);
        definitions.push_back(std::move(body));
    }
    names.Write(Out);
    for (const auto& definition : definitions)
        Out.Put(SEGDEF32, definition);
}

void WritePublics(RecordOut& Out, const ObjectModule& Module) {
    RecordBody body;
    size_t segment = 0;
    // Ends the current record, if it holds anything. The empty body left behind tells the loop to
    // start the next one with group and segment.
    auto flush = [&] {
        if (body.Size() > 0)
            Out.Put(PUBDEF32, body);
        body = RecordBody();
    };
    for (const auto& symbol : Module.Publics) {
        // Length byte, name, 4-byte offset and one-byte type index: "_main" takes 11 bytes.
        const size_t entry = 1 + symbol.Name.size() + 4 + 1;
        // One record serves one segment, so symbols in segments 0, 1, 0 make three records; their
        // order is kept rather than sorted.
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

void WriteData(RecordOut& Out, const ObjectModule& Module) {
    for (size_t index = 0; index < Module.Segments.size(); ++index) {
        const auto& data = Module.Segments[index].Data;
        // Each piece carries its own offset in the segment: 2500 bytes go out as 1024, 1024 and
        // 452 at offsets 0, 1024 and 2048. An empty segment gets no data record, only its
        // definition.
        for (size_t offset = 0; offset < data.size(); offset += PreferredContent) {
            const size_t count = std::min(PreferredContent, data.size() - offset);
            RecordBody body;
            body.Index(SegmentIndex(index)).Dword(static_cast<uint32_t>(offset));
            body.Bytes(data.data() + offset, count);
            Out.Put(LEDATA32, body);
        }
    }
}

} // namespace

void ObjectModule::AddPublicCode(size_t SegmentIndex, const std::string& SymbolName,
                                 const std::vector<uint8_t>& Code) {
    // A bad index throws std::out_of_range here, before the module is changed.
    auto& data = Segments.at(SegmentIndex).Data;
    // The offset must be taken before the code is appended: behind 10 bytes already present, the
    // new symbol gets offset 10.
    Publics.push_back({SymbolName, SegmentIndex, static_cast<uint32_t>(data.size())});
    data.insert(data.end(), Code.begin(), Code.end());
}

void WriteObjectModule(const ObjectModule& Module, const RecordSink& Sink) {
    CheckModule(Module);
    RecordOut out(Sink);
    out.Put(THEADR, RecordBody().Name(Module.Name));
    if (!Module.Translator.empty())
        WriteComment(out, TranslatorComment, RecordBody().Text(Module.Translator));
    WriteDependencies(out, Module.Dependencies);
    WriteSegments(out, Module);
    WritePublics(out, Module);
    WriteData(out, Module);
    out.Put(MODEND32, RecordBody().Byte(0x00)); // not a main module, no start address
}

std::vector<uint8_t> WriteObjectModule(const ObjectModule& Module) {
    std::vector<uint8_t> bytes;
    WriteObjectModule(Module, [&bytes](const uint8_t* Record, size_t Size) {
        bytes.insert(bytes.end(), Record, Record + Size);
    });
    return bytes;
}

} // namespace stage::omf
