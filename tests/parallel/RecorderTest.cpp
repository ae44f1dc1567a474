// A compile's events recorded as a worker sends them and replayed into
// another session show on its console exactly what the events show there
// directly.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "parallel/Recorder.h"
#include "session/Bcc32Compiler.h"
#include "session/TextSink.h"

namespace {

// A session whose run lies in C:\proj, on string sinks, compiling a.cpp.
class ConsoleSession : public TCompiler {
public:
    // The sinks are handed over in the body because they are members, built only after the base
    // class. FCurrent points at the session's own File, where the line count of a replayed
    // progress event is looked for.
    ConsoleSession() : TCompiler(false), File("C:\\proj\\a.cpp", nullptr, "C:\\proj\\a.obj") {
        SetOutput(Out, Err);
        FCurrentDir = "C:\\proj";
        FCurrentDirSlash = "C:\\proj\\";
        FVerbose = true;
        FCurrent = &File;
    }
    // File is destroyed before the base class destructor runs, so the pointer to it is cleared
    // first.
    ~ConsoleSession() override { FCurrent = nullptr; }

    TCompilerFile File;
    TStringSink Out, Err;
};

// What a compile shows, raised on Session as the callbacks raise it.
void ShowACompile(TCompiler& Session) {
    Session.ShowContext(2, 0, "C:\\proj\\a.cpp", 0, 0, "");
    Session.ShowMessage(1, 8004, "C:\\proj\\a.cpp", 3, 0, "W8004 'a' is assigned", 0);
    Session.ShowMessage(4, 0, "C:\\proj\\inc\\h.h", 7, 0, "In function f()", 0);
    Session.ShowContext(2, 0, "C:\\proj\\inc\\h.h", 9, -1, "included here");
    Session.ShowMessage(2, 2451, "C:\\proj\\a.cpp", 12, -1, "E2451 Undefined symbol 'y'", 0);
    Session.ShowMessage(3, 0, "C:\\proj\\a.cpp", NoMessageLine, 0, "F1013 Cannot create file", 0);
    Session.ShowProgressStep("C:\\proj\\a.cpp", 1, 2);
    // Set by hand on the session that raises the events. A session that replays them is not given
    // this value, so it has to arrive in a record.
    Session.FCurrentLines = 20005;
    Session.ShowProgress("C:\\proj\\a.cpp", 20005, 20005);
    Session.ShowFatal("Cannot write to file");
    // The driver writes these two lines to the session's streams instead of raising an event, so a
    // recorder has to catch the streams as well.
    Session.Out().WriteLine("text of the driver");
    Session.Err().WriteLine("Warning W0000: a warning of the driver");
    Session.Events().ShowChildOutput(false, "Assembling file: a.asm\r\n");
    Session.Events().ShowChildOutput(true, "**Error** a.asm(3)\r\n");
}

// Three sessions with the same folder and file take part: one shows the events directly, one
// records them, one replays the records. Expected text is not spelled out; the direct session
// supplies it, so a change of wording on the console needs no change here.
TEST(Recorder, ReplayedRecordsShowWhatTheEventsShowDirectly) {
    ConsoleSession direct;
    ShowACompile(direct);

    // Every record crosses as bytes, as it does through a worker's pipe.
    ConsoleSession worker;
    std::vector<std::string> wire;
    TRecorder recorder(worker,
                       [&](const TWorkerRecord& Record) { wire.push_back(EncodeRecord(Record)); });
    // From here on the worker's events go to the recorder, and its own sinks must stay empty.
    worker.SetEvents(&recorder);
    ShowACompile(worker);
    EXPECT_EQ(worker.Out.Text(), "");
    EXPECT_EQ(worker.Err.Text(), "");

    ConsoleSession replayed;
    for (const std::string& bytes : wire) {
        TWorkerRecord record;
        // An assertion, since replaying a record that did not decode would only add misleading
        // failures.
        ASSERT_TRUE(DecodeRecord(bytes, record));
        EXPECT_TRUE(ReplayRecord(replayed, record)) << int(record.Kind);
    }
    EXPECT_EQ(replayed.Out.Text(), direct.Out.Text());
    EXPECT_EQ(replayed.Err.Text(), direct.Err.Text());
    // ShowACompile set 20005 on the other two sessions only, so both counts here come from the
    // replayed records.
    EXPECT_EQ(replayed.FCurrentLines, 20005);
    EXPECT_EQ(replayed.File.Lines, 20005);
    // Guards the comparisons above, which would also hold if neither session had shown anything.
    EXPECT_FALSE(direct.Out.Text().empty());
    EXPECT_FALSE(direct.Err.Text().empty());
}

TEST(Recorder, AssemblerOutputIsCapturedForTheFilesTurn) {
    ConsoleSession worker;
    // The recorder is not installed with SetEvents, so worker.Events() below is still the
    // console's own handler and the two answers can be compared.
    TRecorder recorder(worker, [](const TWorkerRecord&) {});
    EXPECT_TRUE(recorder.CapturesChildOutput());
    EXPECT_FALSE(worker.Events().CapturesChildOutput()) << "the console's reaches it straight";
}

TEST(Recorder, RecordsThatShowNothingAreLeftToTheCaller) {
    ConsoleSession session;
    for (TRecordKind kind : {TRecordKind::Job, TRecordKind::Done, TRecordKind::Failed,
                             TRecordKind::Help, TRecordKind::Ready, TRecordKind::Arguments}) {
        TWorkerRecord record;
        record.Kind = kind;
        // A text is set so that a kind shown by mistake would leave something in a sink.
        record.Text = "x";
        EXPECT_FALSE(ReplayRecord(session, record)) << int(kind);
    }
    EXPECT_EQ(session.Out.Text() + session.Err.Text(), "");
}

} // namespace
