#include "CallbackSession.h"
#include "host/LibraryGuard.h"

using namespace ferrule::test;

namespace {

struct CountCase {
    uint8_t Kind;
    // How much one message of this kind adds to each counter.
    int Warnings, Errors, Fatals;
};

class MessageCounting : public CallbackTest, public testing::WithParamInterface<CountCase> {
protected:
    // The expected counts grow in proportion, so the same row serves after the message and again
    // after its context line.
    void ExpectCounted(int Times) {
        EXPECT_EQ(Session.FWarningCount, GetParam().Warnings * Times);
        EXPECT_EQ(Session.FErrorCount, GetParam().Errors * Times);
        EXPECT_EQ(Session.FFatalCount, GetParam().Fatals * Times);
    }
};

TEST_P(MessageCounting, MessagesAndContextLinesRaiseTheCountersByKind) {
    // The session's answer must come back to the library as the result of the callback.
    Session.MessageResult = 7;
    EXPECT_EQ(Library::Message(GetParam().Kind, 2451, "a.cpp", 3, "E2451 Undefined symbol"), 7);
    ExpectCounted(1);
    Library::Context(GetParam().Kind, 2451, "a.cpp", 3, "in function f()");
    ExpectCounted(2);
    // The context line raised the counters like a message, but it's recorded in a list of its own.
    ASSERT_EQ(Session.Messages.size(), 1u);
    EXPECT_EQ(Session.Messages[0].Kind, GetParam().Kind);
    EXPECT_EQ(Session.Messages[0].Text, "E2451 Undefined symbol");
    EXPECT_EQ(Session.Contexts.size(), 1u);
}

TEST_P(MessageCounting, AfterAnAbortNothingIsShownOrCounted) {
    Session.FAborted = true;
    // The session would answer 7 if it were asked, so the 0 below shows that the message never got
    // there.
    Session.MessageResult = 7;
    EXPECT_EQ(Library::Message(GetParam().Kind, 1, "a.cpp", 3, "x"), 0);
    Library::Context(GetParam().Kind, 1, "a.cpp", 3, "x");
    EXPECT_TRUE(Session.Messages.empty());
    EXPECT_TRUE(Session.Contexts.empty());
    ExpectCounted(0);
}

// Kind 1 is counted as a warning and kind 2 as an error. Kind 3 is counted as an error and a fatal
// error at once, and kinds 0 and 4 are not counted.
INSTANTIATE_TEST_SUITE_P(Kinds, MessageCounting,
                         testing::Values(CountCase{0, 0, 0, 0}, CountCase{1, 1, 0, 0},
                                         CountCase{2, 0, 1, 0}, CountCase{3, 0, 1, 1},
                                         CountCase{4, 0, 0, 0}));

TEST_F(CallbackTest, MessagesPassTheirFieldsThrough) {
    Library::Message(1, 8004, "x\\a.cpp", 17, "W8004 'i' is assigned a value", -2);
    ASSERT_EQ(Session.Messages.size(), 1u);
    const ReportedMessage& m = Session.Messages[0];
    EXPECT_EQ(m.Number, 8004);
    EXPECT_EQ(m.FileName, "x\\a.cpp");
    EXPECT_EQ(m.Line, 17);
    EXPECT_EQ(m.Context, -2);
}

TEST_F(CallbackTest, MessagesAboutTheGeneratedHeaderSourceNameTheHeader) {
    Session.Compile("C:\\inc\\all.h.cpp");
    Session.FPchFirst = true;
    Session.Current->Line = 42;
    Library::Message(2, 2209, "C:\\inc\\all.h.cpp", 3, "E2209 Unable to open", 5);
    Library::Context(2, 2209, "C:\\inc\\all.h.cpp", 3, "context", 5);
    // This one already names the header, so its line and context pass through unchanged.
    Library::Message(2, 2209, "C:\\inc\\all.h", 3, "E2209 Unable to open", 5);
    ASSERT_EQ(Session.Messages.size(), 2u);
    EXPECT_EQ(Session.Messages[0].FileName, "C:\\inc\\all.h");
    EXPECT_EQ(Session.Messages[0].Line, 42);
    EXPECT_EQ(Session.Messages[0].Context, 1);
    EXPECT_EQ(Session.Contexts[0].FileName, "C:\\inc\\all.h");
    EXPECT_EQ(Session.Contexts[0].Line, 42);
    EXPECT_EQ(Session.Contexts[0].Context, 1);
    EXPECT_EQ(Session.Messages[1].Line, 3) << "other files keep their own lines";
    EXPECT_EQ(Session.Messages[1].Context, 5);
}

struct PchWarningCase {
    uint8_t Kind;
    int32_t Number;
    bool SwitchesOff;
};

class PchWarnings : public CallbackTest, public testing::WithParamInterface<PchWarningCase> {};

TEST_P(PchWarnings, SwitchThePrecompiledHeaderOffForTheRestOfTheRun) {
    // Each field gets a value first, so that one left standing after the switch-off would be
    // noticed.
    TPCHOptions& pch = *Session.FPchOptions;
    pch.PchHeader = "C:\\all.h";
    pch.PchFile = "C:\\all.h.pch";
    pch.HeaderPath = "C:\\all.h";
    pch.HOption = "x.csm";
    pch.VirtualSource = "C:\\all.h.cpp";
    pch.PchPrefix = "-H=\"C:\\all.h.pch\" -Hu ";
    pch.HeaderExists = true;
    pch.HeaderDate = 0x50215000;
    Library::Message(GetParam().Kind, GetParam().Number, "a.cpp", 1, "W8028 x");
    bool off = GetParam().SwitchesOff;
    EXPECT_EQ(pch.PchHeader.empty(), off);
    EXPECT_EQ(pch.PchFile.empty(), off);
    EXPECT_EQ(pch.HeaderPath.empty(), off);
    EXPECT_EQ(pch.HOption.empty(), off);
    EXPECT_EQ(pch.VirtualSource.empty(), off);
    EXPECT_EQ(pch.PchPrefix.empty(), off);
    EXPECT_EQ(pch.HeaderExists, !off);
    // A date of -1 goes with the cleared state; otherwise the old value has to stay.
    EXPECT_EQ(pch.HeaderDate, off ? -1 : 0x50215000);
}

// Kind and number must both fit: 8028 and 590 switch the header off as warnings, while 8028 as an
// error or the neighbouring 8027 leaves everything in place.
INSTANTIATE_TEST_SUITE_P(Numbers, PchWarnings,
                         testing::Values(PchWarningCase{1, 8028, true},
                                         PchWarningCase{1, 590, true},
                                         PchWarningCase{2, 8028, false},
                                         PchWarningCase{1, 8027, false}));

TEST_F(CallbackTest, ProgressOfTheFirstKindReachesTheSessionsProgress) {
    Session.Compile("C:\\a.cpp");
    Session.FVerbose = true;
    Session.FCurrentLines = 50000;
    // Kind 1 is recorded as file and line count, with slashes turned into backslashes, and the
    // last argument becomes the current line, 1234.
    EXPECT_EQ(Library::Progress(1, "C:/inc/a.h", 50000, 1234), 0);
    EXPECT_EQ(Session.Progress, std::vector<std::string>{"C:\\inc\\a.h:50000"});
    EXPECT_EQ(Session.Current->Line, 1234);
    // Kind 2 goes to the session as a step and carries both numbers.
    EXPECT_EQ(Library::Progress(2, "C:/inc/b.h", 3, 4), 0);
    EXPECT_EQ(Session.Progress.back(), "step C:\\inc\\b.h:3,4");
    // Kind 0 records nothing, so the list keeps its two entries. It still tells the library
    // whether to go on: 0 before an abort, -1 after it.
    EXPECT_EQ(Library::Progress(0, "x", 1, 1), 0);
    EXPECT_EQ(Session.Progress.size(), 2u);
    Session.FAborted = true;
    EXPECT_EQ(Library::Progress(0, "x", 1, 1), -1) << "asks the library to stop";
}

TEST_F(CallbackTest, DriverFatalErrorNamesTheCurrentSource) {
    Session.Compile("C:\\src\\a.cpp");
    Session.Current->Line = 9;
    // The code, a space and the filled-in text make up the message. It counts as an error and a
    // fatal error and aborts the run.
    ReportDriverFatal("F0000", "Tasm32 returned with an error while assembling the file %s",
                      {"C:\\obj\\a.asm"});
    ASSERT_EQ(Session.Messages.size(), 1u);
    EXPECT_EQ(Session.Messages[0].Text,
              "F0000 Tasm32 returned with an error while assembling the file C:\\obj\\a.asm");
    EXPECT_EQ(Session.Messages[0].FileName, "C:\\src\\a.cpp");
    EXPECT_EQ(Session.Messages[0].Line, 9);
    EXPECT_EQ(Session.Messages[0].Context, -1);
    EXPECT_TRUE(Session.FAborted);
    EXPECT_EQ(Session.FFatalCount, 1);
    EXPECT_EQ(Session.FErrorCount, 1);
}

TEST_F(CallbackTest, DriverFatalErrorInTheGeneratedSourceNamesTheHeader) {
    Session.Compile("C:\\inc\\all.h.cpp");
    Session.FPchFirst = true;
    // The generated source is replaced by its header here too, with context 1 in place of -1.
    ReportDriverFatal("F1013", "Cannot create file %s", {"x.obj"});
    ASSERT_EQ(Session.Messages.size(), 1u);
    EXPECT_EQ(Session.Messages[0].FileName, "C:\\inc\\all.h");
    EXPECT_EQ(Session.Messages[0].Context, 1);
}

TEST_F(CallbackTest, DriverFatalErrorWithoutASourceOrCodeIsAPlainLine) {
    // No source has been started yet, so there is no place to name. The text goes out as a plain
    // line and the code F0000 is dropped.
    ReportDriverFatal("F0000", "tasm32.exe not found.");
    Session.Compile("C:\\a.cpp");
    // Here a source is set but the code is empty, which also leads to a plain line. The text is a
    // format, so %% comes out as a single percent sign.
    ReportDriverFatal("", "100%% of %s", {"it"});
    EXPECT_EQ(Session.Fatals, (std::vector<std::string>{"tasm32.exe not found.", "100% of it"}));
    EXPECT_TRUE(Session.Messages.empty());
    // Plain lines still raise the fatal counter, once for each call.
    EXPECT_EQ(Session.FFatalCount, 2);
}

TEST(SessionCallbacks, NotifyReachesTheSession) {
    // The session isn't passed to OnNotify. Constructing it is what makes the callback table reach
    // it.
    struct NotifiedSession : RecordingSession {
        void CompilerNotify() override { ++Notified; }
        int Notified = 0;
    } session;
    CompilerCallbacks.OnNotify();
    EXPECT_EQ(session.Notified, 1);
}

// The compiler's invalid-option error asks for the help screen, which ends
// the run: the front end's events end it by an exception that crosses the
// library to the caller of its entry.
TEST(SessionCallbacks, InvalidOptionShowsHelpWhichEndsTheRun) {
    struct HelpSession : RecordingSession {
        HelpSession() : FHelp(Events()) { SetEvents(&FHelp); }
        struct THelp : TForwardingEvents {
            using TForwardingEvents::TForwardingEvents;
            void ShowHelp(const std::string& Msg) override { throw EHelpRequested(Msg); }
        } FHelp;
    } session;
    std::string shown;
    try {
        CallLibrary(
            [] { Library::Message(2, 2075, "", 0, "E2075 Incorrect command line option: -zz"); });
    } catch (const EHelpRequested& help) {
        shown = help.what();
    }
    EXPECT_EQ(shown, "E2075 Incorrect command line option: -zz");
    EXPECT_TRUE(session.Messages.empty());
    EXPECT_EQ(session.FErrorCount, 0);
}

TEST(CallbackTable, SlotsWithoutAJobAnswerAsTheLibraryExpects) {
    EXPECT_EQ(CompilerCallbacks.Reserved13, nullptr);
    EXPECT_EQ(CompilerCallbacks.Unused10(), 0);
    // Only the low byte is compared; the bits above it may hold anything.
    EXPECT_EQ(CompilerCallbacks.Unused16() & 0xFF, 1u);
}

} // namespace
