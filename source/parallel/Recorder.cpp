/*
 * Turns the events of a compile into records and turns such records back into events of another
 * session. Each event that carries something to show fills one TWorkerRecord and passes it to
 * FSend at once, so records leave in the order the compile raised them. Text written to the two
 * sinks takes the same path through SendText. ReplayRecord is the other end: it picks the session
 * call by Kind and reads back the fields the matching method filled, so the two must change
 * together.
 */
#include "parallel/Recorder.h"

#include "session/Bcc32Compiler.h"
#include "session/TextSink.h"

// Passes each Write on as a record of its own and buffers nothing, which is why Flush has nothing
// to do. It keeps a plain reference to its recorder, which owns it and so outlives it.
class TRecorder::TRecordSink : public TTextSink {
public:
    TRecordSink(TRecorder& ARecorder, TRecordKind AKind) : FRecorder(ARecorder), FKind(AKind) {}
    void Write(const std::string& Text) override { FRecorder.SendText(FKind, Text); }
    void Flush() override {}

private:
    TRecorder& FRecorder;
    TRecordKind FKind;
};

namespace {

// Kind says how the record is replayed, MessageKind what sort of message it holds; ShowMessage and
// ShowContext differ only in the first.
TWorkerRecord MessageRecord(TRecordKind Kind, const TShownMessage& Message) {
    TWorkerRecord record;
    record.Kind = Kind;
    record.MessageKind = Message.Kind;
    record.Number = Message.Number;
    record.FileName = Message.FileName;
    record.Line = Message.Line;
    record.Context = Message.Context;
    record.Text = Message.Text;
    record.Extra = Message.Extra;
    return record;
}

} // namespace

// The sinks receive *this before construction has ended; they only store the reference and use it
// at the first Write. Session is kept by reference too and must outlive the recorder.
TRecorder::TRecorder(const TCompiler& Session, TSend Send)
    : FSession(Session), FSend(std::move(Send)),
      FOut(std::make_unique<TRecordSink>(*this, TRecordKind::Output)),
      FErr(std::make_unique<TRecordSink>(*this, TRecordKind::ErrorOutput)) {
}

// Defined here because destroying the unique_ptr members needs the complete TRecordSink, which the
// header only declares.
TRecorder::~TRecorder() = default;

TTextSink& TRecorder::Out() {
    return *FOut;
}

TTextSink& TRecorder::Err() {
    return *FErr;
}

void TRecorder::SendText(TRecordKind Kind, const std::string& Text) {
    TWorkerRecord record;
    record.Kind = Kind;
    record.Text = Text;
    FSend(record);
}

void TRecorder::ShowProgress(const std::string& FileName, int64_t Lines, int64_t Position) {
    TWorkerRecord record;
    record.Kind = TRecordKind::Progress;
    record.FileName = FileName;
    record.Lines = Lines;
    record.Position = Position;
    // Extra carries the session's line count as it stands at this event; read later, it could have
    // moved on.
    record.Extra = FSession.FCurrentLines;
    FSend(record);
}

void TRecorder::ShowProgressStep(const std::string& FileName, int32_t A, int32_t B) {
    TWorkerRecord record;
    record.Kind = TRecordKind::ProgressStep;
    record.FileName = FileName;
    record.Line = A;
    record.Context = B;
    FSend(record);
}

int32_t TRecorder::ShowMessage(const TShownMessage& Message) {
    FSend(MessageRecord(TRecordKind::Message, Message));
    // The message is shown later, from its record, so no answer from that showing can be returned
    // here.
    return 0;
}

void TRecorder::ShowContext(const TShownMessage& Message) {
    FSend(MessageRecord(TRecordKind::Context, Message));
}

void TRecorder::ShowFatal(const std::string& Text) {
    SendText(TRecordKind::Fatal, Text);
}

void TRecorder::ShowHelp(const std::string& Text) {
    // The run's own process ends the run at the file's turn.
    SendText(TRecordKind::Help, Text);
    // Thrown only after the record is sent, since nothing after the throw runs; a caller never
    // gets control back normally.
    throw EHelpRequested(Text);
}

void TRecorder::ShowChildOutput(bool Error, const std::string& Bytes) {
    SendText(Error ? TRecordKind::ChildStdErr : TRecordKind::ChildStdOut, Bytes);
}

void TRecorder::ShowCacheWarning(const std::string& Subject, const std::string& Text) {
    TWorkerRecord record;
    record.Kind = TRecordKind::CacheWarning;
    record.FileName = Subject;
    record.Text = Text;
    FSend(record);
}

bool ReplayRecord(TCompiler& Session, const TWorkerRecord& Record) {
    TSessionEvents& events = Session.Events();
    switch (Record.Kind) {
    case TRecordKind::Message:
        Session.ShowMessage(Record.MessageKind, Record.Number, Record.FileName, Record.Line,
                            Record.Context, Record.Text, Record.Extra);
        return true;
    case TRecordKind::Context:
        Session.ShowContext(Record.MessageKind, Record.Number, Record.FileName, Record.Line,
                            Record.Context, Record.Text);
        return true;
    case TRecordKind::Progress:
        Session.ShowReplayedProgress(Record.FileName, Record.Lines, Record.Position, Record.Extra);
        return true;
    case TRecordKind::ProgressStep:
        Session.ShowProgressStep(Record.FileName, Record.Line, Record.Context);
        return true;
    case TRecordKind::Fatal:
        Session.ShowFatal(Record.Text);
        return true;
    case TRecordKind::Output:
    case TRecordKind::ErrorOutput: {
        TTextSink& sink = Record.Kind == TRecordKind::Output ? events.Out() : events.Err();
        sink.Write(Record.Text);
        // Flush calls of the recorded compile leave no record, so each piece of text is flushed as
        // it is replayed.
        sink.Flush();
        return true;
    }
    case TRecordKind::CacheWarning:
        Session.ShowCacheWarning(Record.FileName, Record.Text);
        return true;
    case TRecordKind::ChildStdOut:
    case TRecordKind::ChildStdErr:
        // The kind alone tells the two streams apart, undoing the choice ShowChildOutput made from
        // Error.
        events.ShowChildOutput(Record.Kind == TRecordKind::ChildStdErr, Record.Text);
        return true;
    default:
        return false;
    }
}
