#include "PrecompiledHeader.h"

#include "RuntimeBytes.h"

namespace stage {
namespace {

// The file: this signature, the fields as 32-bit little-endian lengths or
// numbers with the bytes of each text behind its length, and a 32-bit
// FNV-1a hash of everything in front of it, so that a file cut short or
// changed anywhere is refused.
constexpr std::string_view Signature = "stage precompiled header 1\r\n\x1A";

uint32_t Hash(std::string_view Bytes) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : Bytes)
        hash = (hash ^ c) * 16777619u;
    return hash;
}

void PutNumber(std::string& Out, uint32_t Value) {
    for (int shift = 0; shift < 32; shift += 8)
        Out += char(Value >> shift);
}

void PutText(std::string& Out, std::string_view Text) {
    PutNumber(Out, uint32_t(Text.size()));
    Out += Text;
}

// Reads fields from the front; a read past the end fails the reader.
class FieldReader {
public:
    explicit FieldReader(std::string_view Bytes) : FBytes(Bytes) {}

    uint32_t Number() {
        if (FBytes.size() < 4) {
            FOk = false;
            return 0;
        }
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | uint8_t(FBytes[i]);
        FBytes.remove_prefix(4);
        return value;
    }

    std::string Text() {
        uint32_t size = Number();
        if (!FOk || FBytes.size() < size) {
            FOk = false;
            return {};
        }
        std::string text(FBytes.substr(0, size));
        FBytes.remove_prefix(size);
        return text;
    }

    bool Ok() const { return FOk; }
    bool AtEnd() const { return FBytes.empty(); }
    size_t Remaining() const { return FBytes.size(); }

private:
    std::string_view FBytes;
    bool FOk = true;
};

} // namespace

std::string PreprocessorSettings(const PpOptions& Options) {
    std::string settings;
    PutText(settings, Options.CPlusPlus ? "C++" : "C");
    PutNumber(settings, uint32_t(Options.IncludeDirs.size()));
    for (const auto& dir : Options.IncludeDirs)
        PutText(settings, dir);
    PutNumber(settings, uint32_t(Options.Defines.size()));
    for (const auto& define : Options.Defines) {
        PutText(settings, define.Name);
        PutText(settings, define.Value);
    }
    PutNumber(settings, uint32_t(Options.Undefines.size()));
    for (const auto& name : Options.Undefines)
        PutText(settings, name);
    return settings;
}

std::string SerializePch(const PchContents& Contents) {
    std::string out(Signature);
    PutText(out, Contents.Settings);
    PutText(out, Contents.Head);
    PutNumber(out, uint32_t(Contents.Headers.size()));
    for (const auto& header : Contents.Headers) {
        PutText(out, header.File);
        PutNumber(out, uint32_t(header.DosDateTime));
    }
    PutText(out, Contents.State);
    PutNumber(out, Hash(out));
    return out;
}

bool ParsePch(std::string_view Bytes, PchContents& Contents) {
    if (Bytes.size() < Signature.size() + 4 ||
        !SameBytes(Bytes.substr(0, Signature.size()), Signature, CompareSite::IndirectCall))
        return false;
    const std::string_view hashed = Bytes.substr(0, Bytes.size() - 4);
    FieldReader hash(Bytes.substr(hashed.size()));
    if (hash.Number() != Hash(hashed))
        return false;

    FieldReader fields(hashed.substr(Signature.size()));
    PchContents read;
    read.Settings = fields.Text();
    read.Head = fields.Text();
    uint32_t headers = fields.Number();
    // Each header takes eight bytes at the least: a guard against a count
    // that would reserve more than the file holds.
    if (!fields.Ok() || headers > fields.Remaining() / 8)
        return false;
    for (uint32_t i = 0; i < headers; ++i) {
        std::string file = fields.Text();
        int32_t date = int32_t(fields.Number());
        read.Headers.push_back({std::move(file), date});
    }
    read.State = fields.Text();
    if (!fields.Ok() || !fields.AtEnd())
        return false;
    Contents = std::move(read);
    return true;
}

} // namespace stage
