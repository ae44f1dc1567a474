// A session created in a scratch folder that is the current directory, with
// its output captured and its help request recorded instead of ending the
// process.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestSupport.h"
#include "session/Bcc32Compiler.h"
#include "session/TextSink.h"

class TRecordingSession : public TCompiler {
public:
    explicit TRecordingSession(bool BindCompiler) : TCompiler(BindCompiler), FEvents(*this) {
        SetEvents(&FEvents);
    }
    int HelpCalls = 0;
    std::string HelpMessage;

private:
    // The console's events, but a help request is counted.
    struct THelpEvents : TForwardingEvents {
        explicit THelpEvents(TRecordingSession& ASession)
            : TForwardingEvents(ASession.Events()), Session(ASession) {}
        void ShowHelp(const std::string& Msg) override {
            ++Session.HelpCalls;
            Session.HelpMessage = Msg;
        }
        TRecordingSession& Session;
    } FEvents;
};

class SessionFixture : public ::testing::Test {
protected:
    SessionFixture() {
        char previous[MAX_PATH];
        GetCurrentDirectoryA(MAX_PATH, previous);
        FPreviousDir = previous;
        SetCurrentDirectoryA(Scratch.Path().c_str());
    }
    ~SessionFixture() override { SetCurrentDirectoryA(FPreviousDir.c_str()); }

    // Created on first use, after the test has prepared the folder.
    TRecordingSession& Session(bool BindCompiler = false) {
        if (!FSession) {
            FSession = std::make_unique<TRecordingSession>(BindCompiler);
            FSession->SetOutput(Out, Err);
        }
        return *FSession;
    }
    TRecordingSession& Parse(const std::string& CommandLine) {
        Session().ParseCommandLine(CommandLine);
        return *FSession;
    }
    // Ends the session as the program's end does.
    void DestroySession() { FSession.reset(); }
    std::string At(const std::string& Relative) const { return Scratch / Relative; }

    ferrule::test::ScratchDir Scratch;
    TStringSink Out;
    TStringSink Err;

private:
    std::string FPreviousDir;
    std::unique_ptr<TRecordingSession> FSession;
};
