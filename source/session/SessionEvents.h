// What a session shows of its run, as events. The session raises them and
// counts what they show; the console, the IDE's status pipe and a worker's
// recorder are its implementations, and a replay turns a worker's records
// back into events of the run's own session.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "session/TextSink.h"

class TCompilerFile;
class TTextSink;

// A compiler message or context line as the library reported it.
struct TShownMessage {
    uint8_t Kind = 0;
    int32_t Number = 0;
    std::string FileName;
    int32_t Line = 0;
    int32_t Context = 0;
    std::string Text;
    int32_t Extra = 0;
};

// The help screen asked for (a help option, an option the compiler rejects):
// the run ends, and its entry shows the screen with Text. What the events of
// a front end throw from ShowHelp.
class EHelpRequested : public std::runtime_error {
public:
    explicit EHelpRequested(const std::string& AText) : std::runtime_error(AText) {}
};

class TSessionEvents {
public:
    virtual ~TSessionEvents() = default;

    // Text of the driver's own: the banner, warnings, the summary, a report.
    virtual TTextSink& Out() = 0;
    virtual TTextSink& Err() = 0;

    virtual void BeginFile(const TCompilerFile& File) = 0;
    virtual void EndFile(const TCompilerFile& File) = 0;
    // Lines is the file's count so far, Position the library's.
    virtual void ShowProgress(const std::string& FileName, int64_t Lines, int64_t Position) = 0;
    virtual void ShowProgressStep(const std::string& FileName, int32_t A, int32_t B) = 0;
    virtual void ClearProgress() = 0;
    // The library's answer to the message; 0 goes on.
    virtual int32_t ShowMessage(const TShownMessage& Message) = 0;
    virtual void ShowContext(const TShownMessage& Message) = 0;
    // A driver error with no file to name.
    virtual void ShowFatal(const std::string& Text) = 0;
    // The help screen: a front end ends the run by EHelpRequested.
    virtual void ShowHelp(const std::string& Text) = 0;

    // A child program's output (the assembler's): captured and shown as
    // events, or, where the events are the console's, left to reach the
    // console straight.
    // A warning about the compile cache (its store or its server), which the
    // run shows once for each Subject (what failed: the store, the server);
    // by default on standard error.
    virtual void ShowCacheWarning(const std::string& Subject, const std::string& Text) {
        (void)Subject;
        Err().WriteLine(Text);
        Err().Flush();
    }
    virtual bool CapturesChildOutput() const { return false; }
    virtual void ShowChildOutput(bool Error, const std::string& Bytes) = 0;
};

// Events that go on to others unless a derived class shows them itself: the
// base of events that add to or change part of another's.
class TForwardingEvents : public TSessionEvents {
public:
    explicit TForwardingEvents(TSessionEvents& AInner) : FInner(AInner) {}

    TTextSink& Out() override { return FInner.Out(); }
    TTextSink& Err() override { return FInner.Err(); }
    void BeginFile(const TCompilerFile& File) override { FInner.BeginFile(File); }
    void EndFile(const TCompilerFile& File) override { FInner.EndFile(File); }
    void ShowProgress(const std::string& FileName, int64_t Lines, int64_t Position) override {
        FInner.ShowProgress(FileName, Lines, Position);
    }
    void ShowProgressStep(const std::string& FileName, int32_t A, int32_t B) override {
        FInner.ShowProgressStep(FileName, A, B);
    }
    void ClearProgress() override { FInner.ClearProgress(); }
    int32_t ShowMessage(const TShownMessage& Message) override {
        return FInner.ShowMessage(Message);
    }
    void ShowContext(const TShownMessage& Message) override { FInner.ShowContext(Message); }
    void ShowFatal(const std::string& Text) override { FInner.ShowFatal(Text); }
    void ShowHelp(const std::string& Text) override { FInner.ShowHelp(Text); }
    void ShowCacheWarning(const std::string& Subject, const std::string& Text) override {
        FInner.ShowCacheWarning(Subject, Text);
    }
    bool CapturesChildOutput() const override { return FInner.CapturesChildOutput(); }
    void ShowChildOutput(bool Error, const std::string& Bytes) override {
        FInner.ShowChildOutput(Error, Bytes);
    }

protected:
    TSessionEvents& Inner() const { return FInner; }

private:
    TSessionEvents& FInner;
};
