// The records between a coordinator and its workers: bytes, frames on a
// pipe, and the names and counts around them.
#include <windows.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "driver/Bcc32ConsoleCompiler.h"
#include "parallel/ParallelCompile.h"
#include "parallel/WorkerOutputs.h"
#include "parallel/WorkerPipe.h"
#include "parallel/WorkerRecords.h"

namespace {

// Fills the message fields with distinct values, negative ones among them, so that swapped fields
// or a lost sign show up in ExpectSame.
TWorkerRecord MessageRecord() {
    TWorkerRecord record;
    record.Kind = TRecordKind::Message;
    record.MessageKind = 2;
    record.Number = 2451;
    record.FileName = "C:\\src\\x.cpp";
    record.Line = 12;
    record.Context = -2;
    // The length is given because the text holds a zero byte: 26 characters, the zero and "tail"
    // make 31. Without it the string would end at the zero, and a codec that stops there would
    // pass.
    record.Text = std::string("E2451 Undefined symbol 'y'\0tail", 31);
    record.Extra = -7;
    return record;
}

// The large values need more than 32 bits: 1 << 40 cut to 32 bits would be 0, so a field sent too
// narrow fails the comparison.
TWorkerRecord DoneRecord() {
    TWorkerRecord record;
    record.Kind = TRecordKind::Done;
    record.Outcome.Ok = true;
    record.Outcome.Aborted = true;
    record.Outcome.Lines = 120000;
    record.Outcome.Elapsed = int64_t(1) << 40;
    record.Outcome.Fatals = 1;
    record.Outcome.Errors = 3;
    record.Outcome.Warnings = 4;
    record.Outcome.Line = 77;
    record.Outcome.PchSwitchedOff = true;
    // The same form LeftInWorkerFolder returns: one name after the other, each ended by a newline.
    record.Outcome.Left = "a.asm\na.obj\n";
    record.Outcome.CompileTicks = int64_t(7) << 36;
    record.Outcome.LibraryTicks = int64_t(5) << 35;
    record.Outcome.Counters.OpensFromDisk = 5;
    record.Outcome.Counters.BytesFromMemory = int64_t(3) << 33;
    record.Outcome.Counters.LinesRead = 99;
    return record;
}

// Compares field by field with expectations, so one run reports every field that differs. A field
// added to the record is checked only once it is compared here too.
void ExpectSame(const TWorkerRecord& A, const TWorkerRecord& B) {
    EXPECT_EQ(A.Kind, B.Kind);
    EXPECT_EQ(A.MessageKind, B.MessageKind);
    EXPECT_EQ(A.Number, B.Number);
    EXPECT_EQ(A.Line, B.Line);
    EXPECT_EQ(A.Context, B.Context);
    EXPECT_EQ(A.Extra, B.Extra);
    EXPECT_EQ(A.Lines, B.Lines);
    EXPECT_EQ(A.Position, B.Position);
    EXPECT_EQ(A.FileName, B.FileName);
    EXPECT_EQ(A.Text, B.Text);
    EXPECT_EQ(A.Args, B.Args);
    EXPECT_EQ(A.Folder, B.Folder);
    const TFileOutcome &a = A.Outcome, &b = B.Outcome;
    EXPECT_EQ(a.Ok, b.Ok);
    EXPECT_EQ(a.Aborted, b.Aborted);
    EXPECT_EQ(a.Lines, b.Lines);
    EXPECT_EQ(a.Elapsed, b.Elapsed);
    EXPECT_EQ(a.Fatals, b.Fatals);
    EXPECT_EQ(a.Errors, b.Errors);
    EXPECT_EQ(a.Warnings, b.Warnings);
    EXPECT_EQ(a.Line, b.Line);
    EXPECT_EQ(a.PchSwitchedOff, b.PchSwitchedOff);
    EXPECT_EQ(a.Left, b.Left);
    EXPECT_EQ(a.CompileTicks, b.CompileTicks);
    EXPECT_EQ(a.LibraryTicks, b.LibraryTicks);
    EXPECT_EQ(a.Counters.OpensFromDisk, b.Counters.OpensFromDisk);
    EXPECT_EQ(a.Counters.BytesFromMemory, b.Counters.BytesFromMemory);
    EXPECT_EQ(a.Counters.LinesRead, b.Counters.LinesRead);
}

} // namespace

TEST(WorkerRecords, EveryKindComesBackAsItWent) {
    TWorkerRecord job;
    job.Kind = TRecordKind::Job;
    job.FileName = "a.cpp";
    job.Text = "C:\\obj\\a.obj";
    job.Args = "-c -O2";
    job.Folder = "C:\\obj\\a.~12-3";
    job.Extra = 1;
    TWorkerRecord progress;
    progress.Kind = TRecordKind::Progress;
    progress.FileName = "inc\\h.h";
    // Cut to 32 bits this would be 0.
    progress.Lines = int64_t(5) << 32;
    progress.Position = -1;
    progress.Extra = 100001;
    TWorkerRecord output;
    output.Kind = TRecordKind::ErrorOutput;
    output.Text = "line\n";
    TWorkerRecord child;
    child.Kind = TRecordKind::ChildStdOut;
    child.Text = "**Error** a.asm(1) x\r\n";
    TWorkerRecord ready;
    ready.Kind = TRecordKind::Ready;
    TWorkerRecord arguments;
    arguments.Kind = TRecordKind::Arguments;
    arguments.Text = "-q -Iinc \"a b.cpp\"";
    for (const TWorkerRecord& record :
         {job, MessageRecord(), progress, output, child, DoneRecord(), ready, arguments}) {
        // A new record for each round, so that values left from the previous one cannot hide a
        // field that was not decoded.
        TWorkerRecord back;
        ASSERT_TRUE(DecodeRecord(EncodeRecord(record), back));
        ExpectSame(back, record);
    }
}

// A worker's span arrives in its own lane, with all it carried.
TEST(WorkerRecords, SpanRoundTripsIntoTheWorkersLane) {
    TTraceEvent span;
    span.Name = "C:\\p\\a.cpp";
    span.Category = "compile";
    span.Args = "\"result\": \"ok\", \"lines\": 12";
    span.Start = int64_t(3) << 40;
    span.End = (int64_t(3) << 40) + 1234;
    // The sender's thread id is not expected back: the receiver files the span under WorkerThread.
    span.Thread = 77;
    TWorkerRecord back;
    ASSERT_TRUE(DecodeRecord(EncodeRecord(SpanRecord(span)), back));
    // The 2 is the worker's number, supplied by the receiving side; it decides the lane the span
    // is put in.
    const TTraceEvent arrived = RecordedSpan(back, 2);
    EXPECT_EQ(arrived.Phase, TTracePhase::Complete);
    EXPECT_EQ(arrived.Name, span.Name);
    EXPECT_EQ(arrived.Category, span.Category);
    EXPECT_EQ(arrived.Args, span.Args);
    EXPECT_EQ(arrived.Start, span.Start);
    EXPECT_EQ(arrived.End, span.End);
    EXPECT_EQ(arrived.Process, WorkerLane(2));
    EXPECT_EQ(arrived.Thread, WorkerThread);
}

TEST(WorkerRecords, MalformedBytesAreRefused) {
    const std::string done = EncodeRecord(DoneRecord());
    const std::string message = EncodeRecord(MessageRecord());
    // 1 + 1 + 4 * 4 + 8 * 2 is 34, where the length starts, and the + 3 picks the last of its four
    // bytes, the highest one. 0x7F there claims about two billion bytes. A change to the fields
    // before the name moves this offset.
    std::string longName = message;
    // The file name's length (after kind, message kind and six numbers) says
    // more bytes than there are.
    longName[1 + 1 + 4 * 4 + 8 * 2 + 3] = '\x7F';
    // In order: nothing at all, two records short of their last byte, one with a byte too many,
    // kind 0, the kind after the last, and the overlong name. CacheUploads stands for the last
    // kind, so a kind added after it has to replace it here.
    const std::string cases[] = {
        "",
        done.substr(0, done.size() - 1),
        message.substr(0, message.size() - 1),
        message + "x",
        std::string(1, '\0') + message.substr(1),
        std::string(1, static_cast<char>(static_cast<uint8_t>(TRecordKind::CacheUploads) + 1)) +
            message.substr(1),
        longName,
    };
    for (const std::string& bytes : cases) {
        TWorkerRecord record;
        // The bytes are not printable text, so a failure shows their number instead.
        EXPECT_FALSE(DecodeRecord(bytes, record)) << bytes.size();
    }
}

TEST(WorkerRecords, CountersOfOneCompileAreTheDifferenceAndAddUp) {
    TRunCounters before, after, sum;
    before.OpensFromCache = 2;
    after.OpensFromCache = 7;
    before.OutputBytes = 10;
    after.OutputBytes = int64_t(1) << 35;
    after.LinesRead = 40;
    after.SourcesCompiled = 3;
    // For example 7 - 2 = 5 opens from the cache. SourcesCompiled went from its initial value to 3
    // and still has to come out as 0.
    TRunCounters part = SubtractCounters(after, before);
    EXPECT_EQ(part.OpensFromCache, 5);
    EXPECT_EQ(part.OutputBytes, (int64_t(1) << 35) - 10);
    EXPECT_EQ(part.LinesRead, 40);
    // Sources are the coordinator's to count.
    EXPECT_EQ(part.SourcesCompiled, 0);
    sum.OpensFromCache = 1;
    AddCounters(sum, part);
    // Adding the same part twice shows that the sum grows and is not overwritten: 1 + 5 + 5 = 11
    // opens and 40 + 40 = 80 lines.
    AddCounters(sum, part);
    EXPECT_EQ(sum.OpensFromCache, 11);
    EXPECT_EQ(sum.LinesRead, 80);
}

// Single records and a batch, one of them larger than a read asks for, all
// come out whole and in order.
TEST(WorkerPipe, FramesArriveWholeAndTheEndIsSeen) {
    HANDLE read = nullptr, write = nullptr;
    // One thread writes everything before it reads anything, so the pipe's buffer has to hold it
    // all. With a buffer smaller than the 200000-byte text the write would block for good.
    ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 1 << 20));
    TWorkerRecord big = MessageRecord();
    big.Text = std::string(200000, 'x');
    ASSERT_TRUE(WriteRecord(write, MessageRecord()));
    TRecordBatch batch;
    batch.Add(big);
    batch.Add(DoneRecord());
    // Add has no pipe to write to; the collected records go out here, and the batch must be empty
    // afterwards so that a second flush would not repeat them.
    ASSERT_TRUE(batch.Flush(write));
    EXPECT_EQ(batch.Size(), 0u);
    ASSERT_TRUE(WriteRecord(write, MessageRecord()));
    // With the last write handle closed, the read after the fourth record meets the end of the
    // pipe instead of waiting for more.
    CloseHandle(write);
    // One reader serves all the reads: bytes it may have read beyond a record belong to the next
    // one and would be lost with a new reader.
    TRecordReader reader(read);
    TWorkerRecord record;
    ASSERT_TRUE(reader.Read(record));
    ExpectSame(record, MessageRecord());
    ASSERT_TRUE(reader.Read(record));
    EXPECT_EQ(record.Text.size(), 200000u);
    ASSERT_TRUE(reader.Read(record));
    ExpectSame(record, DoneRecord());
    ASSERT_TRUE(reader.Read(record));
    ExpectSame(record, MessageRecord());
    EXPECT_FALSE(reader.Read(record));
    CloseHandle(read);
}

TEST(WorkerPipe, AFrameIsWholeOnlyWithAllItsBytes) {
    // A frame is a four-byte length, lowest byte first, followed by that many bytes: here 3 and
    // "abc", 7 in all. The literal is split because "abc" would otherwise be read as more digits
    // of the last \x00, and the 7 keeps the zero bytes.
    const std::string frame("\x03\x00\x00\x00"
                            "abc",
                            7);
    uint32_t size = 0;
    // Cuts of 0 to 3 bytes end inside the length, those of 4 to 6 inside the contents.
    for (size_t cut = 0; cut < frame.size(); ++cut)
        EXPECT_EQ(FrameAt(frame.data(), cut, size), TFrame::Incomplete) << cut;
    EXPECT_EQ(FrameAt(frame.data(), frame.size(), size), TFrame::Whole);
    // The size counts the contents without the four bytes of the length.
    EXPECT_EQ(size, 3u);
    // A byte of the next frame behind this one does not matter.
    EXPECT_EQ(FrameAt((frame + "\x01").data(), frame.size() + 1, size), TFrame::Whole);
    // The length 0x7FFFFFFF is refused as soon as its four bytes are there; as Incomplete it would
    // keep a reader waiting for two gigabytes.
    EXPECT_EQ(FrameAt("\xFF\xFF\xFF\x7F", 4, size), TFrame::Bad);
}

TEST(WorkerPipe, AnOversizedOrCutFrameIsNoRecord) {
    // The second frame announces 16 bytes and brings one.
    for (const std::string& frame :
         {std::string("\xFF\xFF\xFF\x7F", 4), std::string("\x10\x00\x00\x00\x02", 5)}) {
        HANDLE read = nullptr, write = nullptr;
        ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
        DWORD written = 0;
        WriteFile(write, frame.data(), DWORD(frame.size()), &written, nullptr);
        // Closed before the read, so that the cut frame meets the end of the pipe and the read
        // does not wait for the missing 15 bytes.
        CloseHandle(write);
        TWorkerRecord record;
        EXPECT_FALSE(TRecordReader(read).Read(record));
        CloseHandle(read);
    }
}

TEST(ParallelNames, WorkerFoldersLieBesideTheirObjectAndDifferPerHandOut) {
    const std::string a = WorkerFolderName("C:\\obj\\a.obj", 0);
    const std::string b = WorkerFolderName("C:\\obj\\a.obj", 1);
    // rfind with position 0 looks at the start alone, so this tests for a prefix: the object's
    // path with its extension replaced by ".~" and more.
    EXPECT_EQ(a.rfind("C:\\obj\\a.~", 0), 0u) << a;
    EXPECT_NE(a, b);
    // Only the name part of the output's path is kept and put behind the folder.
    EXPECT_EQ(InWorkerFolder(a, "C:\\obj\\a.asm"), a + "\\a.asm");
}

// The outputs of one file in its worker folder, and older ones in place.
class WorkerFolder : public ::testing::Test {
protected:
    // Old and new files differ in their contents, so a test can tell from the text whether an
    // output was moved. The 7 is just a hand-out number.
    void SetUp() override {
        Dir.Write("a.obj", "old object");
        Dir.Write("a.asm", "old source");
        Folder = WorkerFolderName(Dir / "a.obj", 7);
        Dir.Write(ExtractName(InWorkerFolder(Folder, "a.obj")), "new object");
        Dir.Write(ExtractName(InWorkerFolder(Folder, "a.asm")), "new source");
    }
    // The part of a name inside the scratch folder.
    std::string ExtractName(const std::string& Name) const {
        // The + 1 skips the backslash after the scratch folder's path. Name has to lie inside that
        // folder.
        return Name.substr(Dir.Path().size() + 1);
    }

    ferrule::test::ScratchDir Dir;
    std::string Folder;
};

TEST_F(WorkerFolder, CommitMovesTheOutputsLeftIntoPlaceAndTheRemoverTakesTheFolder) {
    // Not an output of the file's: it stays out of place, and the folder
    // still goes.
    Dir.Write(ExtractName(InWorkerFolder(Folder, "a.lst")), "listing");
    const std::string left = LeftInWorkerFolder(Folder, Dir / "a.obj");
    EXPECT_EQ(left, "a.obj\na.asm\n");
    std::string failed;
    // The third argument is put directly before each name, so a folder needs its trailing
    // backslash.
    ASSERT_TRUE(CommitWorkerFiles(Folder, left, Dir.Path() + "\\", failed)) << failed;
    EXPECT_EQ(Dir.Read("a.obj"), "new object");
    EXPECT_EQ(Dir.Read("a.asm"), "new source");
    EXPECT_FALSE(Dir.Exists("a.lst"));
    {
        // The scope ends before the folder is looked for, as the removal has to be finished once
        // the remover is destroyed.
        TFolderRemover remover;
        remover.Add(Folder);
    }
    EXPECT_EQ(GetFileAttributesA(Folder.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(WorkerFolder, OnlyTheOutputsThatExistAreLeft) {
    Dir.Remove(ExtractName(InWorkerFolder(Folder, "a.obj")));
    EXPECT_EQ(LeftInWorkerFolder(Folder, Dir / "a.obj"), "a.asm\n");
    Dir.Remove(ExtractName(InWorkerFolder(Folder, "a.asm")));
    // With no output left the list is empty, without even a newline.
    EXPECT_EQ(LeftInWorkerFolder(Folder, Dir / "a.obj"), "");
    RemoveWorkerFolder(Folder);
}

TEST_F(WorkerFolder, CommitMovesOnlyNamePartsOfTheFolder) {
    Dir.Write("other.obj", "not the worker's");
    std::string failed;
    // Three entries: a plain name, a path up and out of the folder, and a full path; the / binds
    // before the +. Both paths lead to an existing file, so its absence cannot be what stops the
    // move. They are passed over without making the commit fail, and the prefix turns a.obj into
    // sub-a.obj.
    ASSERT_TRUE(CommitWorkerFiles(Folder, "a.obj\n..\\other.obj\n" + Dir / "other.obj",
                                  Dir.Path() + "\\sub-", failed))
        << failed;
    EXPECT_EQ(Dir.Read("sub-a.obj"), "new object");
    EXPECT_EQ(Dir.Read("other.obj"), "not the worker's");
    EXPECT_FALSE(Dir.Exists("sub-other.obj"));
    RemoveWorkerFolder(Folder);
}

TEST_F(WorkerFolder, CommitThatCannotReplaceNamesTheTarget) {
    Dir.Remove("a.obj");
    // A folder with the target's name stands in the way, and a file cannot replace a folder.
    CreateDirectoryA((Dir / "a.obj").c_str(), nullptr);
    std::string failed;
    EXPECT_FALSE(CommitWorkerFiles(Folder, "a.asm\na.obj\n", Dir.Path() + "\\", failed));
    // a.asm comes first in the list and has a replaceable target, so the name reported must be
    // that of the entry that failed.
    EXPECT_EQ(failed, Dir / "a.obj");
    RemoveWorkerFolder(Folder);
    RemoveDirectoryA((Dir / "a.obj").c_str());
}

TEST_F(WorkerFolder, RemoveDeletesTheFolderAndLeavesTheOldOutputs) {
    RemoveWorkerFolder(Folder);
    EXPECT_EQ(GetFileAttributesA(Folder.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(Dir.Read("a.obj"), "old object");
    EXPECT_EQ(Dir.Read("a.asm"), "old source");
    // Removing a folder that is already gone has to pass quietly.
    RemoveWorkerFolder(Folder);
}

TEST(ParallelNames, OnlyTheFirstArgumentMakesAWorker) {
    // The program's path is quoted and two blanks follow it; neither may hide the first argument.
    EXPECT_TRUE(
        IsWorkerCommandLine("\"C:\\f\\ferrulecc.exe\"  --ferrule-compile-worker=8,12 a.cpp"));
    EXPECT_FALSE(IsWorkerCommandLine("ferrulecc.exe a.cpp --ferrule-compile-worker=8,12"));
    EXPECT_FALSE(IsWorkerCommandLine("ferrulecc.exe -parallel a.cpp"));
    // The blank inside the quotes does not end the program's name, and the space, tab and space
    // after it are skipped.
    EXPECT_EQ(ArgumentsAfterProgram("\"C:\\a b\\x.exe\" \t -q a.cpp"), "-q a.cpp");
}

TEST(ParallelNames, WorkerCounts) {
    // 0 means no valid count. Digits alone are accepted, so signs, blanks and trailing letters
    // give 0; "016" is read as decimal 16, not as octal 14. The largest value accepted here is
    // 999999999, and one more gives 0 though an int could hold it.
    const std::pair<const char*, int> cases[] = {
        {"1", 1},  {"4", 4},  {"016", 16}, {"999999999", 999999999}, {"0", 0}, {"", 0}, {"-1", 0},
        {"+2", 0}, {"2x", 0}, {" 2", 0},   {"1000000000", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseWorkerCount(c.first), c.second) << c.first;
    // The number depends on the machine, so only its lower bound can be checked.
    EXPECT_GE(ProcessorCount(), 1);
}
