#include "parallel/WorkerRecords.h"

#include "ByteCursor.h"

namespace {

using TRecordWriter = TByteWriter<std::string>;

// A text: its 32-bit length, then its bytes.
void WriteText(TRecordWriter& W, const std::string& Value) {
    W.WriteU32(static_cast<uint32_t>(Value.size())).WriteBytes(Value);
}

bool ReadText(TByteCursor& R, std::string& Value) {
    uint32_t size = 0;
    return R.ReadU32(size) && R.ReadBytes(size, Value);
}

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
    Visit(O.CompileTicks);
    Visit(O.LibraryTicks);
    VisitCounterFields([&](auto Field) { Visit(O.Counters.*Field); });
}

struct TWriteField {
    TRecordWriter& W;
    void operator()(bool V) { W.WriteU8(V ? 1 : 0); }
    void operator()(int32_t V) { W.WriteI32(V); }
    void operator()(int64_t V) { W.WriteI64(V); }
    void operator()(const std::string& V) { WriteText(W, V); }
};

// After a short read the cursor fails every read; DecodeRecord checks once.
struct TReadField {
    TByteCursor& R;
    void operator()(bool& V) {
        uint8_t b = 0;
        R.ReadU8(b);
        V = b != 0;
    }
    void operator()(int32_t& V) { R.ReadI32(V); }
    void operator()(int64_t& V) { R.ReadI64(V); }
    void operator()(std::string& V) { ReadText(R, V); }
};

bool IsKnownKind(uint8_t Kind) {
    return Kind >= static_cast<uint8_t>(TRecordKind::Job) &&
           Kind <= static_cast<uint8_t>(TRecordKind::CacheUploads);
}

} // namespace

std::string EncodeRecord(const TWorkerRecord& Record) {
    std::string bytes;
    TRecordWriter w(bytes);
    w.WriteU8(static_cast<uint8_t>(Record.Kind))
        .WriteU8(Record.MessageKind)
        .WriteI32(Record.Number)
        .WriteI32(Record.Line)
        .WriteI32(Record.Context)
        .WriteI32(Record.Extra)
        .WriteI64(Record.Lines)
        .WriteI64(Record.Position);
    WriteText(w, Record.FileName);
    WriteText(w, Record.Text);
    WriteText(w, Record.Args);
    WriteText(w, Record.Folder);
    if (Record.Kind == TRecordKind::Done) {
        TFileOutcome outcome = Record.Outcome;
        VisitOutcome(outcome, TWriteField{w});
    }
    return bytes;
}

bool DecodeRecord(const std::string& Bytes, TWorkerRecord& Record) {
    TByteCursor r(Bytes);
    uint8_t kind = 0;
    if (!r.ReadU8(kind) || !IsKnownKind(kind))
        return false;
    Record = TWorkerRecord();
    Record.Kind = static_cast<TRecordKind>(kind);
    r.ReadU8(Record.MessageKind);
    r.ReadI32(Record.Number);
    r.ReadI32(Record.Line);
    r.ReadI32(Record.Context);
    r.ReadI32(Record.Extra);
    r.ReadI64(Record.Lines);
    r.ReadI64(Record.Position);
    ReadText(r, Record.FileName);
    ReadText(r, Record.Text);
    ReadText(r, Record.Args);
    ReadText(r, Record.Folder);
    if (Record.Kind == TRecordKind::Done)
        VisitOutcome(Record.Outcome, TReadField{r});
    return r.Ok() && r.AtEnd();
}

TWorkerRecord SpanRecord(const TTraceEvent& Span) {
    TWorkerRecord record;
    record.Kind = TRecordKind::Span;
    record.Text = Span.Name;
    record.FileName = Span.Category;
    record.Args = Span.Args;
    record.Lines = Span.Start;
    record.Position = Span.End;
    return record;
}

TTraceEvent RecordedSpan(const TWorkerRecord& Record, int Worker) {
    TTraceEvent span;
    span.Name = Record.Text;
    span.Category = Record.FileName;
    span.Args = Record.Args;
    span.Start = Record.Lines;
    span.End = Record.Position;
    span.Process = WorkerLane(Worker);
    span.Thread = WorkerThread;
    return span;
}
