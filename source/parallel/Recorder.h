// A compile's events as the records a worker sends, and those records shown
// again as events of another session: what a compile showed, as a value that
// can travel and wait for its file's turn.
#pragma once

#include <functional>
#include <memory>

#include "parallel/WorkerRecords.h"
#include "session/SessionEvents.h"

class TCompiler;

class TRecorder : public TSessionEvents {
public:
    using TSend = std::function<void(const TWorkerRecord& Record)>;

    // Session is read for the lines of the file being compiled; every event
    // goes to Send as one record.
    TRecorder(const TCompiler& Session, TSend Send);
    ~TRecorder() override;

    TTextSink& Out() override;
    TTextSink& Err() override;
    // The run's own session begins and ends each file at its turn.
    void BeginFile(const TCompilerFile&) override {}
    void EndFile(const TCompilerFile&) override {}
    void ShowProgress(const std::string& FileName, int64_t Lines, int64_t Position) override;
    void ShowProgressStep(const std::string& FileName, int32_t A, int32_t B) override;
    void ClearProgress() override {}
    int32_t ShowMessage(const TShownMessage& Message) override;
    void ShowContext(const TShownMessage& Message) override;
    void ShowFatal(const std::string& Text) override;
    void ShowHelp(const std::string& Text) override;
    void ShowCacheWarning(const std::string& Subject, const std::string& Text) override;
    bool CapturesChildOutput() const override { return true; }
    void ShowChildOutput(bool Error, const std::string& Bytes) override;

private:
    class TRecordSink;

    void SendText(TRecordKind Kind, const std::string& Text);

    const TCompiler& FSession;
    TSend FSend;
    std::unique_ptr<TRecordSink> FOut;
    std::unique_ptr<TRecordSink> FErr;
};

// Shows Record through Session as the recorded session showed it; false for
// a record that shows nothing (a job, an outcome, the help screen, which ends
// the run and is its caller's).
bool ReplayRecord(TCompiler& Session, const TWorkerRecord& Record);
