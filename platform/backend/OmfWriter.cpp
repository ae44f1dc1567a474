#include "OmfWriter.h"

#include <algorithm>

namespace stage {
namespace {

enum RecordType : uint8_t {
    THEADR = 0x80,
    COMENT = 0x88,
    MODEND32 = 0x8B,
    PUBDEF32 = 0x91,
    LNAMES = 0x96,
    SEGDEF32 = 0x99,
    LEDATA32 = 0xA1,
};

enum CommentClass : uint8_t { Translator = 0x00, Dependency = 0xE9 };

// Indices into the name list: 1 is the empty name.
enum NameIndex : uint8_t { EmptyName = 1, SegmentName = 2, ClassName = 3 };
constexpr uint8_t CodeSegment = 1;

// Tools keep records short; 1024 bytes is the customary limit of contents.
constexpr size_t MaxContent = 1024;
// A name's length goes into one byte.
constexpr size_t MaxName = 255;

// One record at a time in a buffer that the module reuses.
class RecordBuilder {
public:
    explicit RecordBuilder(RecordSink& Sink) : FSink(Sink) { FBytes.reserve(MaxContent + 8); }

    void Begin(uint8_t Type) { FBytes.assign({Type, 0, 0}); }
    void Byte(uint8_t Value) { FBytes.push_back(Value); }
    void Dword(uint32_t Value) {
        for (int shift = 0; shift < 32; shift += 8)
            FBytes.push_back(uint8_t(Value >> shift));
    }
    void Name(const std::string& Text) {
        size_t length = std::min(Text.size(), MaxName);
        FBytes.push_back(uint8_t(length));
        FBytes.insert(FBytes.end(), Text.begin(), Text.begin() + length);
    }
    void Bytes(const uint8_t* Data, size_t Size) { FBytes.insert(FBytes.end(), Data, Data + Size); }
    size_t ContentSize() const { return FBytes.size() - 3; }

    // The length counts the contents and the check byte, which makes the sum
    // of all bytes of the record zero.
    void End() {
        uint16_t length = uint16_t(ContentSize() + 1);
        FBytes[1] = uint8_t(length);
        FBytes[2] = uint8_t(length >> 8);
        uint8_t sum = 0;
        for (uint8_t b : FBytes)
            sum = uint8_t(sum + b);
        FBytes.push_back(uint8_t(-sum));
        FSink.WriteRecord(FBytes.data(), FBytes.size());
    }

private:
    RecordSink& FSink;
    std::vector<uint8_t> FBytes;
};

void Header(RecordBuilder& R, const ObjectModule& Module) {
    R.Begin(THEADR);
    R.Name(Module.Name);
    R.End();
    R.Begin(COMENT);
    R.Byte(0x00);
    R.Byte(Translator);
    R.Bytes(reinterpret_cast<const uint8_t*>(Module.Translator.data()), Module.Translator.size());
    R.End();
}

void Dependencies(RecordBuilder& R, const ObjectModule& Module) {
    for (const auto& dependency : Module.Dependencies) {
        R.Begin(COMENT);
        R.Byte(0x40); // no purge
        R.Byte(Dependency);
        R.Dword(uint32_t(dependency.DosDateTime));
        R.Name(dependency.FileName);
        R.End();
    }
    // The end of the list: no date, an explicit name length of 0. Readers take
    // the byte behind the class as the length only when fewer than four bytes
    // follow it, so the length byte (and the check byte) must be there.
    R.Begin(COMENT);
    R.Byte(0x40);
    R.Byte(Dependency);
    R.Byte(0);
    R.End();
}

void Segment(RecordBuilder& R, uint32_t CodeSize) {
    R.Begin(LNAMES);
    R.Name("");
    R.Name("_TEXT");
    R.Name("CODE");
    R.End();
    R.Begin(SEGDEF32);
    R.Byte(0xA9); // dword aligned, public, 32-bit
    R.Dword(CodeSize);
    R.Byte(SegmentName);
    R.Byte(ClassName);
    R.Byte(EmptyName);
    R.End();
}

void Publics(RecordBuilder& R, const ObjectModule& Module) {
    size_t i = 0;
    while (i < Module.Publics.size()) {
        R.Begin(PUBDEF32);
        R.Byte(0); // no group
        R.Byte(CodeSegment);
        for (; i < Module.Publics.size() && R.ContentSize() + MaxName + 6 <= MaxContent; ++i) {
            R.Name(Module.Publics[i]);
            R.Dword(uint32_t(i * sizeof PublicStub));
            R.Byte(0); // no type
        }
        R.End();
    }
}

void Code(RecordBuilder& R, size_t Count) {
    constexpr size_t stubsPerRecord = (MaxContent - 5) / sizeof PublicStub;
    for (size_t first = 0; first < Count; first += stubsPerRecord) {
        R.Begin(LEDATA32);
        R.Byte(CodeSegment);
        R.Dword(uint32_t(first * sizeof PublicStub));
        for (size_t i = first; i < std::min(Count, first + stubsPerRecord); ++i)
            R.Bytes(PublicStub, sizeof PublicStub);
        R.End();
    }
}

} // namespace

void WriteObjectModule(const ObjectModule& Module, RecordSink& Sink) {
    RecordBuilder records(Sink);
    Header(records, Module);
    Dependencies(records, Module);
    Segment(records, uint32_t(Module.Publics.size() * sizeof PublicStub));
    Publics(records, Module);
    Code(records, Module.Publics.size());
    records.Begin(MODEND32);
    records.Byte(0x00); // not a main module, no start address
    records.End();
}

} // namespace stage
