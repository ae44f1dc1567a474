#include "cache/ActionResult.h"

#include "ByteCursor.h"

// Protocol buffers' wire format, as far as these messages need it: each field
// is a key varint (field number << 3 | wire type) and its value.
namespace {

enum EWireType : uint8_t { VarintType = 0, Fixed64Type = 1, LengthType = 2, Fixed32Type = 5 };

// ActionResult's fields; 9 is execution_metadata, whose worker (1) names us so
// that a stored value is never empty, as the API advises.
constexpr uint32_t OutputFilesField = 2;
constexpr uint32_t ExitCodeField = 4;
constexpr uint32_t StdoutRawField = 5;
constexpr uint32_t MetadataField = 9;
constexpr uint32_t WorkerField = 1;
// OutputFile's and Digest's.
constexpr uint32_t PathField = 1;
constexpr uint32_t DigestField = 2;
constexpr uint32_t HashField = 1;
constexpr uint32_t SizeField = 2;

const char WorkerName[] = "ferrulecc";

void WriteVarint(std::string& Out, uint64_t Value) {
    while (Value >= 0x80) {
        Out.push_back(static_cast<char>((Value & 0x7F) | 0x80));
        Value >>= 7;
    }
    Out.push_back(static_cast<char>(Value));
}

void WriteKey(std::string& Out, uint32_t Field, EWireType Type) {
    WriteVarint(Out, uint64_t(Field) << 3 | Type);
}

void WriteLengthField(std::string& Out, uint32_t Field, const std::string& Bytes) {
    WriteKey(Out, Field, LengthType);
    WriteVarint(Out, Bytes.size());
    Out += Bytes;
}

// Negative values go as their 64-bit two's complement: ten bytes, as protobuf
// writes an int32 or int64.
void WriteVarintField(std::string& Out, uint32_t Field, int64_t Value) {
    WriteKey(Out, Field, VarintType);
    WriteVarint(Out, static_cast<uint64_t>(Value));
}

std::string EncodeDigest(const TBlobRef& Blob) {
    std::string out;
    WriteLengthField(out, HashField, Blob.Digest.Hex());
    if (Blob.Size != 0)
        WriteVarintField(out, SizeField, Blob.Size);
    return out;
}

std::string EncodeOutputFile(const TOutputFile& File) {
    std::string out;
    if (!File.Path.empty())
        WriteLengthField(out, PathField, File.Path);
    WriteLengthField(out, DigestField, EncodeDigest(File.Blob));
    return out;
}

// At most ten bytes, and no bits beyond the 64th.
bool ReadVarint(TByteCursor& In, uint64_t& Value) {
    Value = 0;
    for (unsigned shift = 0; shift < 64; shift += 7) {
        uint8_t byte = 0;
        if (!In.ReadU8(byte))
            return false;
        if (shift == 63 && byte > 1)
            return false;
        Value |= uint64_t(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

struct TField {
    uint32_t Number = 0;
    EWireType Type = VarintType;
    uint64_t Varint = 0; // the value of a varint field
    std::string Bytes;   // the value of a length-delimited field
};

// The next field of a message; false for a malformed key or a value cut by
// the end. Fixed-size values are skipped; groups, long deprecated, and the
// undefined wire types are malformed here.
bool ReadField(TByteCursor& In, TField& Field) {
    uint64_t key = 0;
    if (!ReadVarint(In, key))
        return false;
    const uint64_t number = key >> 3;
    if (number == 0 || number > 0x1FFFFFFF)
        return false;
    Field.Number = static_cast<uint32_t>(number);
    Field.Type = static_cast<EWireType>(key & 7);
    switch (Field.Type) {
    case VarintType:
        return ReadVarint(In, Field.Varint);
    case LengthType: {
        uint64_t length = 0;
        return ReadVarint(In, length) && length <= In.Remaining() &&
               In.ReadBytes(static_cast<size_t>(length), Field.Bytes);
    }
    case Fixed64Type:
        return In.Skip(8);
    case Fixed32Type:
        return In.Skip(4);
    default:
        return false;
    }
}

// Calls Use on each field of Bytes in order; false when the message is
// malformed or Use refuses a field.
template <typename TUse> bool ForEachField(const std::string& Bytes, TUse Use) {
    TByteCursor in(Bytes);
    TField field;
    while (!in.AtEnd()) {
        if (!ReadField(in, field) || !Use(field))
            return false;
    }
    return true;
}

// A field this decoder knows must come with its own wire type.
bool Known(const TField& Field, uint32_t Number, EWireType Type, bool& Wrong) {
    if (Field.Number != Number)
        return false;
    Wrong = Field.Type != Type;
    return !Wrong;
}

// Fields repeated where one is expected merge as protobuf merges them: the
// last scalar wins, embedded messages combine.
bool DecodeDigest(const std::string& Bytes, TBlobRef& Blob, std::string& Hash) {
    return ForEachField(Bytes, [&](const TField& Field) {
        bool wrong = false;
        if (Known(Field, HashField, LengthType, wrong))
            Hash = Field.Bytes;
        else if (Known(Field, SizeField, VarintType, wrong))
            Blob.Size = static_cast<int64_t>(Field.Varint);
        return !wrong;
    });
}

bool DecodeOutputFile(const std::string& Bytes, TOutputFile& File) {
    std::string hash;
    const bool parsed = ForEachField(Bytes, [&](const TField& Field) {
        bool wrong = false;
        if (Known(Field, PathField, LengthType, wrong))
            File.Path = Field.Bytes;
        else if (Known(Field, DigestField, LengthType, wrong))
            return DecodeDigest(Field.Bytes, File.Blob, hash);
        return !wrong;
    });
    // A file the result cannot name or check is no result.
    return parsed && !File.Path.empty() && File.Blob.Size >= 0 &&
           TDigest::FromHex(hash, File.Blob.Digest);
}

} // namespace

std::string EncodeActionResult(const TActionResult& Result) {
    std::string out;
    for (const TOutputFile& file : Result.OutputFiles)
        WriteLengthField(out, OutputFilesField, EncodeOutputFile(file));
    if (Result.ExitCode != 0)
        WriteVarintField(out, ExitCodeField, Result.ExitCode);
    if (!Result.StdoutRaw.empty())
        WriteLengthField(out, StdoutRawField, Result.StdoutRaw);
    std::string metadata;
    WriteLengthField(metadata, WorkerField, WorkerName);
    WriteLengthField(out, MetadataField, metadata);
    return out;
}

bool DecodeActionResult(const std::string& Bytes, TActionResult& Result) {
    TActionResult decoded;
    const bool parsed = ForEachField(Bytes, [&](const TField& Field) {
        bool wrong = false;
        if (Known(Field, OutputFilesField, LengthType, wrong)) {
            decoded.OutputFiles.emplace_back();
            return DecodeOutputFile(Field.Bytes, decoded.OutputFiles.back());
        }
        // An int32 is the low 32 bits of its varint.
        if (Known(Field, ExitCodeField, VarintType, wrong))
            decoded.ExitCode = static_cast<int32_t>(static_cast<uint32_t>(Field.Varint));
        else if (Known(Field, StdoutRawField, LengthType, wrong))
            decoded.StdoutRaw = Field.Bytes;
        return !wrong;
    });
    if (!parsed)
        return false;
    Result = std::move(decoded);
    return true;
}
