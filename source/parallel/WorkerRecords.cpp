#include "parallel/WorkerRecords.h"

namespace {

class TRecordWriter {
public:
    void Byte(uint8_t Value) { FBytes += static_cast<char>(Value); }
    void Int32(int32_t Value) { Little(static_cast<uint32_t>(Value), 4); }
    void Int64(int64_t Value) { Little(static_cast<uint64_t>(Value), 8); }
    void Text(const std::string& Value) {
        Int32(static_cast<int32_t>(Value.size()));
        FBytes += Value;
    }
    const std::string& Bytes() const { return FBytes; }

private:
    void Little(uint64_t Value, int Size) {
        for (int i = 0; i < Size; ++i)
            Byte(static_cast<uint8_t>(Value >> (8 * i)));
    }
    std::string FBytes;
};

// Every read checks the bytes left; after a short read Ok() stays false.
class TRecordReader {
public:
    explicit TRecordReader(const std::string& Bytes) : FBytes(Bytes) {}

    uint8_t Byte() { return static_cast<uint8_t>(Little(1)); }
    int32_t Int32() { return static_cast<int32_t>(Little(4)); }
    int64_t Int64() { return static_cast<int64_t>(Little(8)); }
    std::string Text() {
        const uint32_t size = static_cast<uint32_t>(Int32());
        if (!FOk || size > FBytes.size() - FPos) {
            FOk = false;
            return "";
        }
        std::string value = FBytes.substr(FPos, size);
        FPos += size;
        return value;
    }
    bool Ok() const { return FOk; }
    bool AtEnd() const { return FPos == FBytes.size(); }

private:
    uint64_t Little(size_t Size) {
        if (!FOk || Size > FBytes.size() - FPos) {
            FOk = false;
            return 0;
        }
        uint64_t value = 0;
        for (size_t i = 0; i < Size; ++i)
            value |= uint64_t(static_cast<uint8_t>(FBytes[FPos + i])) << (8 * i);
        FPos += Size;
        return value;
    }
    const std::string& FBytes;
    size_t FPos = 0;
    bool FOk = true;
};

// One list of the counters a file's compile adds, so that writing, reading
// and summing cannot drift apart.
template <typename TVisit> void VisitOutcome(TFileOutcome& O, TVisit&& Visit) {
    Visit(O.Ok);
    Visit(O.Aborted);
    Visit(O.Lines);
    Visit(O.Elapsed);
    Visit(O.Fatals);
    Visit(O.Errors);
    Visit(O.Warnings);
    Visit(O.Line);
    Visit(O.PchSwitchedOff);
    Visit(O.Left);
    VisitCounterFields([&](auto Field) { Visit(O.Counters.*Field); });
}

struct TWriteField {
    TRecordWriter& W;
    void operator()(bool V) { W.Byte(V ? 1 : 0); }
    void operator()(int32_t V) { W.Int32(V); }
    void operator()(int64_t V) { W.Int64(V); }
    void operator()(const std::string& V) { W.Text(V); }
};

struct TReadField {
    TRecordReader& R;
    void operator()(bool& V) {
        const uint8_t b = R.Byte();
        V = b != 0;
    }
    void operator()(int32_t& V) { V = R.Int32(); }
    void operator()(int64_t& V) { V = R.Int64(); }
    void operator()(std::string& V) { V = R.Text(); }
};

bool IsKnownKind(uint8_t Kind) {
    return Kind >= static_cast<uint8_t>(TRecordKind::Job) &&
           Kind <= static_cast<uint8_t>(TRecordKind::Arguments);
}

} // namespace

std::string EncodeRecord(const TWorkerRecord& Record) {
    TRecordWriter w;
    w.Byte(static_cast<uint8_t>(Record.Kind));
    w.Byte(Record.MessageKind);
    w.Int32(Record.Number);
    w.Int32(Record.Line);
    w.Int32(Record.Context);
    w.Int32(Record.Extra);
    w.Int64(Record.Lines);
    w.Int64(Record.Position);
    w.Text(Record.FileName);
    w.Text(Record.Text);
    w.Text(Record.Args);
    w.Text(Record.Folder);
    if (Record.Kind == TRecordKind::Done) {
        TFileOutcome outcome = Record.Outcome;
        VisitOutcome(outcome, TWriteField{w});
    }
    return w.Bytes();
}

bool DecodeRecord(const std::string& Bytes, TWorkerRecord& Record) {
    TRecordReader r(Bytes);
    const uint8_t kind = r.Byte();
    if (!r.Ok() || !IsKnownKind(kind))
        return false;
    Record = TWorkerRecord();
    Record.Kind = static_cast<TRecordKind>(kind);
    Record.MessageKind = r.Byte();
    Record.Number = r.Int32();
    Record.Line = r.Int32();
    Record.Context = r.Int32();
    Record.Extra = r.Int32();
    Record.Lines = r.Int64();
    Record.Position = r.Int64();
    Record.FileName = r.Text();
    Record.Text = r.Text();
    Record.Args = r.Text();
    Record.Folder = r.Text();
    if (Record.Kind == TRecordKind::Done)
        VisitOutcome(Record.Outcome, TReadField{r});
    return r.Ok() && r.AtEnd();
}
