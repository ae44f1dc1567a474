/*
 * Drives a session's compile loop against a fake compiler library and checks what the loop passes
 * on, counts, lists and deletes. A test first sets the fake's Compile function, which plays the
 * library for one source and may call the session's callbacks or change its state through
 * CurrentCompiler. It then parses a command line, runs CompileAll and looks at the recorded calls,
 * the session's fields and the scratch folder. The table-driven tests further down check the
 * option strings, the progress steps and the option records added to an object as it is closed.
 */
#include <stdexcept>

#include "FakeCompilerLibrary.h"
#include "SessionFixture.h"
#include "host/CompilerCallbacks.h"
#include "omf/OmfReader.h"

namespace {

class CompileLoop : public SessionFixture {
protected:
    // The call with true binds the session to the library, and the later Session() hands back that
    // same session. Tests of the unbound case use Parse instead.
    TRecordingSession& Prepare(const std::string& CommandLine) {
        Session(true).ParseCommandLine(CommandLine);
        return Session();
    }
    std::vector<std::string> CompiledSources() const {
        std::vector<std::string> sources;
        for (const auto& call : Library.Calls)
            sources.push_back(call.Source);
        return sources;
    }
    // Fails the named source the way the library reports a failed compile.
    void Fail(const std::string& Source) {
        // Source is captured by copy because the function runs after Fail has returned, when a
        // temporary made from a literal is gone. The comparison is exact, so a source that exists
        // on disk would need its full path here.
        Library.Compile = [=](const std::string& Name) { return Name == Source ? 0u : 1u; };
    }

    FakeCompilerLibrary Library;
};

using Strings = std::vector<std::string>;

} // namespace

TEST_F(CompileLoop, HandsTheCallbackTableToTheLibrary) {
    Session(true);
    EXPECT_EQ(Library.Callbacks, &CompilerCallbacks);
}

TEST_F(CompileLoop, CompilesEachFileWithItsOptionsAndObject) {
    // Neither source exists in the scratch folder, so the names reach the library as typed.
    TRecordingSession& s = Prepare("-c -Iinc -DX a.cpp b.cc");
    ASSERT_TRUE(s.CompileAll());
    ASSERT_EQ(Library.Calls.size(), 2u);
    EXPECT_EQ(Library.Calls[0].Source, "a.cpp");
    EXPECT_EQ(Library.Calls[0].Options, "-c -I\"inc\" -DX -o\"a.obj\"");
    // Two spaces follow -P because the file's arguments, "-c -P ", end in one and the path options
    // begin with another.
    EXPECT_EQ(Library.Calls[1].Options, "-c -P  -I\"inc\" -DX -o\"b.obj\"");
    EXPECT_EQ(Library.Calls[0].Reserved, 0);
    EXPECT_EQ(Library.Calls[0].Flag, 1);
    EXPECT_EQ(Library.Calls[0].Data, nullptr);
    EXPECT_EQ(Library.TotalLines, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(s.FCompiledCount, 2);
    EXPECT_EQ(s.FObjectFiles, (Strings{"a.obj", "b.obj"}));
    // Once the loop is over, the session must no longer point at a file or claim to be compiling.
    EXPECT_FALSE(s.FCompiling);
    EXPECT_EQ(s.FCurrent, nullptr);
}

TEST_F(CompileLoop, FailedFileDoesNotStopTheLoopAndLosesItsObject) {
    // Both objects are older leftovers and the fake writes none. That separates the cases: the
    // failed b loses its object, while c keeps the old one because its compile succeeded.
    Scratch.Write("b.obj", "old");
    Scratch.Write("c.obj", "old");
    Fail("b.cpp");
    TRecordingSession& s = Prepare("a.cpp b.cpp c.cpp");
    EXPECT_FALSE(s.CompileAll());
    EXPECT_EQ(CompiledSources(), (Strings{"a.cpp", "b.cpp", "c.cpp"}));
    EXPECT_EQ(s.FCompiledCount, 2);
    EXPECT_FALSE(Scratch.Exists("b.obj"));
    EXPECT_TRUE(Scratch.Exists("c.obj"));
    EXPECT_EQ(s.FObjectFiles, (Strings{"a.obj", "c.obj"}));
}

TEST_F(CompileLoop, StopOnErrorEndsAfterTheFailedFile) {
    Fail("b.cpp");
    // -jb makes the first failure end the loop, so c.cpp never reaches the library, and the
    // session is left marked as aborted.
    TRecordingSession& s = Prepare("-jb a.cpp b.cpp c.cpp");
    EXPECT_FALSE(s.CompileAll());
    EXPECT_EQ(CompiledSources(), (Strings{"a.cpp", "b.cpp"}));
    EXPECT_TRUE(s.FAborted);
}

TEST_F(CompileLoop, FatalErrorStopsTheLoopEvenWhenTheLibraryAnswersTrue) {
    Library.Compile = [](const std::string& Source) {
        // The fatal count rises while b.cpp compiles, and the answer is still 1. The count
        // outweighs the answer: b is not counted as compiled and c is not tried.
        if (Source == "b.cpp")
            ++CurrentCompiler->FFatalCount;
        return 1u;
    };
    TRecordingSession& s = Prepare("a.cpp b.cpp c.cpp");
    EXPECT_FALSE(s.CompileAll());
    EXPECT_EQ(CompiledSources(), (Strings{"a.cpp", "b.cpp"}));
    EXPECT_EQ(s.FCompiledCount, 1);
}

TEST_F(CompileLoop, OnlyTheLowestByteOfTheAnswerCounts) {
    TRecordingSession& s = Prepare("a.cpp b.cpp");
    // 0x1FF has the low byte 0xFF and counts as success; 0x100 is nonzero as a whole, but its low
    // byte is 0, so b.cpp fails.
    Library.Compile = [](const std::string& Source) { return Source == "a.cpp" ? 0x1FFu : 0x100u; };
    EXPECT_FALSE(s.CompileAll());
    EXPECT_EQ(s.FCompiledCount, 1);
    EXPECT_EQ(s.FObjectFiles, Strings{"a.obj"});
}

TEST_F(CompileLoop, AbortStopsAfterTheCurrentFileAndFailsTheRun) {
    Library.Compile = [](const std::string&) {
        // The flag is set from inside the compile, so the current call still returns normally; the
        // loop must notice the flag before it starts b.cpp.
        CurrentCompiler->FAborted = true;
        return 1u;
    };
    TRecordingSession& s = Prepare("a.cpp b.cpp");
    EXPECT_FALSE(s.CompileAll());
    EXPECT_EQ(CompiledSources(), Strings{"a.cpp"});
}

// An output that could not be written aborts the run without a fatal count
// (a full disk at the buffer's flush); the library may still answer true.
TEST_F(CompileLoop, AbortDuringTheCompileLosesTheObjectWhateverTheLibraryAnswers) {
    Library.Compile = [this](const std::string&) {
        // Written straight to the folder, not through the callbacks, so the removal has to come
        // from the loop and not from discarding an open output.
        Scratch.Write("a.obj", "cut short");
        CurrentCompiler->FAborted = true;
        return 1u;
    };
    TRecordingSession& s = Prepare("a.cpp b.cpp");
    EXPECT_FALSE(s.CompileAll());
    EXPECT_EQ(s.FCompiledCount, 0);
    EXPECT_EQ(s.FObjectFiles, Strings{});
    EXPECT_FALSE(Scratch.Exists("a.obj"));
}

TEST_F(CompileLoop, EscapingErrorLeavesTheLoopStateReset) {
    Library.Compile = [](const std::string&) -> uint32_t { throw std::runtime_error("boom"); };
    TRecordingSession& s = Prepare("a.cpp b.cpp");
    EXPECT_THROW(s.CompileAll(), std::runtime_error);
    // The exception passes through CompileAll to the caller, but the loop state must be reset on
    // the way out. The single recorded call shows that b.cpp was not tried.
    EXPECT_FALSE(s.FCompiling);
    EXPECT_EQ(s.FCurrent, nullptr);
    EXPECT_EQ(Library.Calls.size(), 1u);
}

// A compile that ends by an exception from a callback, as the abort does in
// OnRead: what the library still held open for the source is thrown away.
TEST_F(CompileLoop, ExceptionInACallbackLeavesNoOutputOfTheSourceBehind) {
    // The file must exist because OnOpenRead opens it below. Its presence also makes the session
    // list it with its full path, while a.cpp and c.cpp keep their bare names.
    Scratch.Write("b.cpp", "int b;");
    Library.Compile = [this](const std::string& Source) -> uint32_t {
        // Sources found on disk are listed with their full names.
        if (Source != At("b.cpp"))
            return 1u;
        const TCompilerCallbacks& table = *Library.Callbacks;
        int32_t input = table.OnOpenRead("b.cpp");
        int32_t object = table.OnOpenWrite("b.obj");
        int32_t listing = table.OnOpenWrite("b.lst");
        // Two pieces that each fit the buffer: the first goes to the disk
        // when the second comes, the second stays in the buffer.
        const std::string piece(400000, 'x');
        // By the time of the abort b.obj has one piece on disk and one still buffered, and b.lst
        // has just its three buffered bytes. Both outputs must vanish, whichever state they are
        // in.
        for (int i = 0; i < 2; ++i)
            table.OnWrite(uint32_t(piece.size()), piece.data(), uint32_t(object));
        table.OnWrite(3, "lst", uint32_t(listing));
        // With the flag set, OnRead throws EOperationAborted, so the return after it is not
        // reached and none of the three handles is closed by the library.
        CurrentCompiler->FAborted = true;
        char byte;
        table.OnRead(1, &byte, uint32_t(input));
        return 1u;
    };
    TRecordingSession& s = Prepare("a.cpp b.cpp c.cpp");
    EXPECT_THROW(s.CompileAll(), EOperationAborted);
    EXPECT_EQ(CompiledSources(), (Strings{"a.cpp", At("b.cpp")}));
    EXPECT_FALSE(Scratch.Exists("b.obj"));
    EXPECT_FALSE(Scratch.Exists("b.lst"));
    // The session holds no open file any more, counted from the first one.
    EXPECT_TRUE(FilesOpenedSince(0).empty());
    // The source's handle is closed: nothing shares the file any longer.
    HANDLE exclusive = CreateFileA(At("b.cpp").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(exclusive, INVALID_HANDLE_VALUE);
    CloseHandle(exclusive);
}

TEST_F(CompileLoop, ExceptionOutOfTheLibraryLosesTheObjectOfTheSource) {
    // The library never touches this object, yet it goes: an exception counts as a failed compile,
    // and an older object must not pass for its result.
    Scratch.Write("a.obj", "an older object");
    Library.Compile = [](const std::string&) -> uint32_t { throw std::runtime_error("boom"); };
    TRecordingSession& s = Prepare("a.cpp");
    EXPECT_THROW(s.CompileAll(), std::runtime_error);
    EXPECT_FALSE(Scratch.Exists("a.obj"));
}

TEST_F(CompileLoop, FilesClosedByTheLibraryStayAsWritten) {
    Library.Compile = [this](const std::string&) -> uint32_t {
        const TCompilerCallbacks& table = *Library.Callbacks;
        int32_t listing = table.OnOpenWrite("a.lst");
        table.OnWrite(3, "lst", uint32_t(listing));
        // The close is what saves the listing. Left open, it would be thrown away with the
        // exception, as b.lst is in the abort test above.
        table.OnClose(uint32_t(listing));
        throw std::runtime_error("late");
    };
    TRecordingSession& s = Prepare("a.cpp");
    EXPECT_THROW(s.CompileAll(), std::runtime_error);
    EXPECT_EQ(Scratch.Read("a.lst"), "lst");
}

TEST_F(CompileLoop, CountersAndLinesStartAfreshAndAddUp) {
    Library.Compile = [](const std::string&) {
        // Adds to the current value instead of setting it, so a count that is not reset between
        // files would show: the second file would report 14 lines instead of 7.
        CurrentCompiler->FCurrentLines += 7;
        ++CurrentCompiler->FWarningCount;
        return 1u;
    };
    TRecordingSession& s = Prepare("a.cpp b.cpp");
    // Values left from before must be cleared when the loop starts. Errors end at 0, and warnings
    // at 2, one for each file, not at 7.
    s.FErrorCount = 5;
    s.FWarningCount = 5;
    EXPECT_TRUE(s.CompileAll());
    EXPECT_EQ(s.FErrorCount, 0);
    EXPECT_EQ(s.FWarningCount, 2);
    EXPECT_EQ(s.FTotalLines, 14);
    EXPECT_EQ(s.GetFile(1)->Lines, 7);
}

TEST_F(CompileLoop, EmptyListSucceedsWithoutTheLibrary) {
    // The session is bound, but with no source on the command line there is nothing to hand over,
    // and that is a success.
    EXPECT_TRUE(Prepare("-c").CompileAll());
    EXPECT_TRUE(Library.Calls.empty());
}

TEST_F(CompileLoop, UnboundSessionCountsFilesAsCompiled) {
    // Parse leaves the session without a library, so each file counts as compiled with no call
    // made.
    TRecordingSession& s = Parse("a.cpp b.cpp");
    EXPECT_TRUE(s.CompileAll());
    EXPECT_EQ(s.FCompiledCount, 2);
    EXPECT_TRUE(Library.Calls.empty());
}

TEST_F(CompileLoop, HOptionWithoutPchPrefixesEveryFile) {
    TRecordingSession& s = Prepare("-H=x.csm a.cpp");
    ASSERT_TRUE(s.CompileAll());
    ASSERT_EQ(Library.Calls.size(), 1u);
    EXPECT_EQ(Library.Calls[0].Options, "-H=\"x.csm\"  -o\"a.obj\"");
}

// ---- List options -----------------------------------------------------------

struct PathOptionCase {
    const char* Name;
    // Chooses between the two back ends, which expect lists in different forms.
    bool Comp32x;
    const char* CommandLine;
    const char* PathOptions;
    // What PathOptions holds, followed by the -FI and -pchI files when given.
    const char* CheckOptions;
};

void PrintTo(const PathOptionCase& Case, std::ostream* Stream) {
    *Stream << Case.Name;
}

class PathOptions : public SessionFixture, public ::testing::WithParamInterface<PathOptionCase> {};

TEST_P(PathOptions, FollowTheBackEnd) {
    const PathOptionCase& c = GetParam();
    // Must exist before the session is bound on the next line.
    FakeCompilerLibrary library;
    TRecordingSession& s = Session(true);
    // Comp32xLoaded is global. It is set before parsing and compiling so that both see the wanted
    // back end, and cleared at the end so that later tests do not inherit it.
    Comp32xLoaded = c.Comp32x;
    s.ParseCommandLine(std::string(c.CommandLine) + " a.cpp");
    s.CompileAll();
    EXPECT_EQ(s.FPathOptions, c.PathOptions);
    EXPECT_EQ(s.FCheckOptions, c.CheckOptions);
    Comp32xLoaded = false;
}

// With Comp32x set, -Ia;"b c" becomes one -I for each folder and each define keeps its own -D.
// Without it, folders and defines are joined by semicolons, as in -I"a;b c" and -DX=1;Y. Library
// paths are dropped when -c stands as an option of its own; /c and the joined -cx leave them in.
INSTANTIATE_TEST_SUITE_P(
    Table, PathOptions,
    ::testing::Values(
        PathOptionCase{"NoneX", true, "-c", "", ""},
        PathOptionCase{"ListsX", true, "-Ia;\"b c\" -DX=1 -DY -UZ -Llib -FIf.h -pchIp.h",
                       " -I\"a\" -I\"b c\" -DX=1 -DY -UZ -L\"lib\"",
                       " -I\"a\" -I\"b c\" -DX=1 -DY -UZ -L\"lib\" -FI\"f.h\" -pchI\"p.h\""},
        PathOptionCase{"ListsP", false, "-Ia;\"b c\" -DX=1 -DY -UZ -Llib -FIf.h -pchIp.h",
                       " -I\"a;b c\" -DX=1;Y -UZ -L\"lib\"",
                       " -I\"a;b c\" -DX=1;Y -UZ -L\"lib\" -FI\"f.h\" -pchI\"p.h\""},
        PathOptionCase{"CompileOnlyDropsLibraryPaths", false, "-c -Llib", "", ""},
        PathOptionCase{"SlashCDoesNotCount", false, "/c -Llib", " -L\"lib\"", " -L\"lib\""},
        PathOptionCase{"JoinedCDoesNotCount", true, "-cx -Llib", " -L\"lib\"", " -L\"lib\""}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ---- Per-file arguments -----------------------------------------------------

struct FileArgumentCase {
    const char* FileName;
    // When not empty, these replace the session's arguments instead of adding to them.
    const char* OwnArgs;
    const char* Expected;
};

class FileArguments : public SessionFixture,
                      public ::testing::WithParamInterface<FileArgumentCase> {};

TEST_P(FileArguments, AddCppModeForCcSources) {
    TRecordingSession& s = Session();
    // Stands for the arguments shared by all files. A file with "-O2" of its own ends up with
    // "-O2", without this "-c".
    s.FCompilerArgs = "-c";
    TCompilerFile file(GetParam().FileName, nullptr, "x.obj");
    file.Args = GetParam().OwnArgs;
    EXPECT_EQ(s.FileArguments(file), GetParam().Expected);
}

// Just the extension decides, in either letter case: X.CC gets -P, while x.ccc and a folder named
// dir.cc do not. The mode is added after the file's own arguments as well.
INSTANTIATE_TEST_SUITE_P(Table, FileArguments,
                         ::testing::Values(FileArgumentCase{"x.cc", "", "-c -P "},
                                           FileArgumentCase{"X.CC", "", "-c -P "},
                                           FileArgumentCase{"x.ccc", "", "-c"},
                                           FileArgumentCase{"dir.cc\\x", "", "-c"},
                                           FileArgumentCase{"x.cpp", "-O2", "-O2"},
                                           FileArgumentCase{"x.cc", "-O2", "-O2 -P "}));

// ---- Progress steps ---------------------------------------------------------

struct ProgressCase {
    bool Verbose;
    // Makes the step ten times as long: 100000 lines instead of 10000.
    bool Console;
    int32_t Lines;
    bool Shown;
};

class ProgressSession : public TRecordingSession {
public:
    // FCounting is built before SetEvents runs, so it picks up the session's original events and
    // forwards to them whatever it does not override itself.
    ProgressSession() : TRecordingSession(false), FCounting(*this) { SetEvents(&FCounting); }
    int Shown = 0;

private:
    struct TCounting : TForwardingEvents {
        explicit TCounting(ProgressSession& ASession)
            : TForwardingEvents(ASession.Events()), Session(ASession) {}
        // Counts the call without passing it on.
        void ShowProgress(const std::string&, int64_t, int64_t) override { ++Session.Shown; }
        ProgressSession& Session;
    } FCounting;
};

class ProgressSteps : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressSteps, ShowEveryStepOfLines) {
    const ProgressCase& c = GetParam();
    ProgressSession s;
    TCompilerFile file("a.cpp", nullptr, "a.obj");
    // FCurrent borrows the local file. It is cleared at the end because the file is destroyed
    // before the session, which would otherwise be left with a dangling pointer.
    s.FCurrent = &file;
    s.FVerbose = c.Verbose;
    s.FConsoleOutput = c.Console;
    s.FCurrentLines = c.Lines;
    // The line argument is wider than 32 bits on purpose: 0x100000007 keeps 7 in its low half, and
    // that is the value file.Line must hold.
    s.ReportProgress("a.cpp", c.Lines, 0x100000007LL);
    EXPECT_EQ(file.Line, 7);
    EXPECT_EQ(s.Shown, c.Shown ? 1 : 0);
    // The file's line count moves together with the shown step; below the threshold it stays 0.
    EXPECT_EQ(file.Lines, c.Shown ? c.Lines : 0);
    s.FCurrent = nullptr;
}

// The step must be exceeded, not just reached: 10000 lines show nothing and 10001 do. Without
// FVerbose nothing shows, however many lines there are.
INSTANTIATE_TEST_SUITE_P(Table, ProgressSteps,
                         ::testing::Values(ProgressCase{false, false, 50000, false},
                                           ProgressCase{true, false, 10000, false},
                                           ProgressCase{true, false, 10001, true},
                                           ProgressCase{true, true, 100000, false},
                                           ProgressCase{true, true, 100001, true}));

TEST_F(CompileLoop, AbortBeforeTheLoopIsKeptAndCompilesNothing) {
    TRecordingSession& s = Prepare("a.cpp b.cpp");
    // Unlike the error and warning counts, an abort requested earlier is not cleared when the loop
    // starts.
    s.FAborted = true;
    EXPECT_FALSE(s.CompileAll());
    EXPECT_TRUE(Library.Calls.empty());
    EXPECT_TRUE(s.FAborted);
    EXPECT_FALSE(s.FCompiling);
}

namespace {

// How the library writes the object during one compile: the pieces of each
// time it creates the file, under the name it passes.
struct ObjectWriting {
    const char* Name;
    // May differ in letter case from the a.obj that the session expects.
    std::string OpenedAs;
    std::vector<std::vector<size_t>> Creations; // piece sizes per creation
};

class OptionRecordsAtClose : public CompileLoop,
                             public testing::WithParamInterface<ObjectWriting> {};

} // namespace

// The object gets its option records from its own stream at the close: the
// same bytes as appending them afterwards, and no second open, which a handle
// that shares nothing would refuse.
TEST_P(OptionRecordsAtClose, SameBytesWithoutReopeningTheObject) {
    const ObjectWriting& writing = GetParam();
    std::string content;
    HANDLE exclusive = INVALID_HANDLE_VALUE;
    Library.Compile = [&](const std::string&) -> uint32_t {
        const TCompilerCallbacks& table = *Library.Callbacks;
        for (const auto& pieces : writing.Creations) {
            // Creating the file again discards what it held, so the expected content starts over
            // as well.
            content.clear();
            int32_t object = table.OnOpenWrite(writing.OpenedAs.c_str());
            for (size_t size : pieces) {
                // The letter depends on the offset, so swapped or lost pieces show. In
                // BeyondOneBuffer the first piece is all 'a'; the second starts at 400000, which
                // leaves 16 modulo 26, and is all 'q'.
                const std::string piece(size, char('a' + content.size() % 26));
                table.OnWrite(uint32_t(size), piece.data(), uint32_t(object));
                content += piece;
            }
            table.OnClose(uint32_t(object));
        }
        // Taken after the close and held until CompileAll is done, with nothing shared. It fails
        // if the session still has the object open, and it makes any later open by the session
        // fail.
        exclusive = CreateFileA(At("a.obj").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        return 1u;
    };
    TRecordingSession& s = Prepare("-DX -O2 a.cpp");
    bool compiled = false;
    try {
        compiled = s.CompileAll();
    } catch (const std::exception&) {
        // The reopen refused: reported below as a failed compile.
    }
    // Closed before the assertion, which would leave the test early, and before the object is read
    // below, which this handle would refuse.
    CloseHandle(exclusive);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(compiled);
    EXPECT_EQ(Scratch.Read("a.obj"),
              content + BuildOptionRecords(s.ExpectedOptionText(), int64_t(content.size())));
}

// The piece sizes choose the route: BeyondOneBuffer makes the stream write to disk before the
// close, so the records cannot all be placed in one buffer with the content. CreatedTwice expects
// 30 bytes and the records for that length, with nothing left of the first 50.
INSTANTIATE_TEST_SUITE_P(
    Table, OptionRecordsAtClose,
    testing::Values(ObjectWriting{"OneWrite", "a.obj", {{120}}},
                    ObjectWriting{"ManySmallWrites", "a.obj", {{3, 1, 40, 2, 7}}},
                    // The records follow a block already on the disk.
                    ObjectWriting{"BeyondOneBuffer", "a.obj", {{400000, 300000}}},
                    ObjectWriting{"OtherLetterCase", "A.OBJ", {{64}}},
                    // Only the last creation's bytes remain, with one set of records.
                    ObjectWriting{"CreatedTwice", "a.obj", {{50}, {30}}}),
    [](const testing::TestParamInfo<ObjectWriting>& Info) { return Info.param.Name; });

// An object that did not come through the callbacks is appended to afterwards.
TEST_F(CompileLoop, ObjectWrittenOutsideTheCallbacksIsAppendedTo) {
    // The fake writes nothing here, so these six bytes stand for the object; 6 is therefore the
    // size passed for the expected records.
    Scratch.Write("a.obj", "module");
    TRecordingSession& s = Prepare("-DX a.cpp");
    ASSERT_TRUE(s.CompileAll());
    EXPECT_EQ(Scratch.Read("a.obj"), "module" + BuildOptionRecords(s.ExpectedOptionText(), 6));
}
