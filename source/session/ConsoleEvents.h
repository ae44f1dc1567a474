// The session's events on the console, in the stand-alone compiler's
// formats: messages and driver errors on standard error, context lines,
// located lines and progress on standard output.
#pragma once

#include "session/SessionEvents.h"

class TCompiler;

class TConsoleEvents : public TSessionEvents {
public:
    // Session is read for the file being compiled, its lines, the current
    // folder and the progress setting.
    TConsoleEvents(const TCompiler& Session, TTextSink& AOut, TTextSink& AErr);

    // Where the text goes from now on; a test reads it back.
    void SetOutput(TTextSink& AOut, TTextSink& AErr);

    TTextSink& Out() override { return *FOut; }
    TTextSink& Err() override { return *FErr; }
    void BeginFile(const TCompilerFile&) override {}
    void EndFile(const TCompilerFile&) override { ClearProgress(); }
    void ShowProgress(const std::string& FileName, int64_t Lines, int64_t Position) override;
    void ShowProgressStep(const std::string&, int32_t, int32_t) override {}
    void ClearProgress() override;
    int32_t ShowMessage(const TShownMessage& Message) override;
    void ShowContext(const TShownMessage& Message) override;
    void ShowFatal(const std::string& Text) override;
    void ShowHelp(const std::string&) override {}
    void ShowChildOutput(bool Error, const std::string& Bytes) override;

private:
    const TCompiler& FSession;
    TTextSink* FOut;
    TTextSink* FErr;
};
