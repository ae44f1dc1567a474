/*
 * Drives the file callbacks through Library, against a session whose source and header lie in a
 * scratch folder. An open for reading is answered from the remembered names, the memory cache or
 * the disk, and the reads that follow count lines and bytes. Output is collected in a buffer and
 * reaches its file on close, which is also where assembler output is recognised. Caching depends
 * on FCompiling and on the bytes the entries already hold, so tests set these before the first
 * open. Later tests cover the line feed counters and the counts kept for the run report.
 */
#include "CallbackSession.h"

#include <algorithm>

#include "streams/FileStreams.h"

using namespace ferrule::test;

namespace {

class FileCallbacks : public CallbackTest {
protected:
    // The header lies in inc, so "a.h" directly beside main.cpp does not exist, and several tests
    // rely on that miss. Compile also sets FCompiling, without which nothing is cached.
    void SetUp() override {
        Scratch.Write("main.cpp", "#include \"a.h\"\n");
        Scratch.Write("inc\\a.h", "int a;\n");
        Session.Compile(Path("main.cpp"), Path("main.obj"));
    }
};

TEST_F(FileCallbacks, HeaderSharedBySourcesIsReadFromDiskOnce) {
    EXPECT_EQ(Library::Slurp(Path("inc\\a.h")), "int a;\n");
    // The cached header must survive the change to another source. The file is deleted next, so
    // the second open can succeed only from memory.
    Session.Compile(Path("second.cpp"));
    Scratch.Remove("inc\\a.h");
    int32_t handle = Library::OpenRead(Path("inc\\a.h"));
    ASSERT_NE(handle, -1) << "served from memory";
    // An entry served from memory has no system file handle behind it.
    EXPECT_EQ(OpenFileOf(handle)->Handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Library::ReadAll(handle), "int a;\n");
    Library::Close(handle);
}

TEST_F(FileCallbacks, NameLookedUpInVainStaysMissing) {
    EXPECT_EQ(Library::OpenRead(Path("b.h")), -1);
    // The file now exists, but the miss was remembered, so the second open fails without seeing
    // it.
    Scratch.Write("b.h", "int b;\n");
    EXPECT_EQ(Library::OpenRead(Path("b.h")), -1);
    EXPECT_NE(Session.FileAccess().Known(Path("b.h")), TFileAccess::TKnown::Unknown);
}

TEST_F(FileCallbacks, NamesDifferingInCaseAreSeparateEntries) {
    EXPECT_EQ(Library::OpenRead(Path("b.h")), -1);
    Scratch.Write("b.h", "int b;\n");
    EXPECT_EQ(Library::Slurp(Path("B.H")), "int b;\n");

    EXPECT_EQ(Library::Slurp(Path("inc\\a.h")), "int a;\n");
    Scratch.Remove("inc\\a.h");
    EXPECT_EQ(Library::Slurp(Path("INC\\A.H")), "<missing>");
    EXPECT_EQ(Library::Slurp(Path("inc\\a.h")), "int a;\n");
}

TEST_F(FileCallbacks, SourceBeingCompiledIsNeverCached) {
    EXPECT_EQ(Library::Slurp(Path("main.cpp")), "#include \"a.h\"\n");
    EXPECT_FALSE(IsCached("main.cpp"));
    // The changed content would not show up if the first reading had left an entry behind.
    Scratch.Write("main.cpp", "changed\n");
    EXPECT_EQ(Library::Slurp(Path("main.cpp")), "changed\n");
}

TEST_F(FileCallbacks, NothingIsCachedOutsideTheCompileLoop) {
    Session.FCompiling = false;
    EXPECT_EQ(Library::Slurp(Path("inc\\a.h")), "int a;\n");
    EXPECT_FALSE(IsCached("inc\\a.h"));
}

// The same text as UTF-16 little-endian with its byte-order mark.
std::string Utf16LE(const std::string& Ascii) {
    std::string bytes = "\xFF\xFE";
    // Each ASCII byte is followed by a zero byte, so "a" becomes FF FE 61 00. The braces below
    // matter: they build a string of the two characters, while parentheses would mean a count and
    // a fill character.
    for (char c : Ascii)
        bytes += std::string{c, '\0'};
    return bytes;
}

// Where a file is read: as the source being compiled (never cached), as a
// header too large for the cache, outside the compile loop, or from the cache.
struct EncodedCase {
    const char* Name;
    const char* File;
    bool CacheFull; // the run's entries hold all the cache may hold
    bool Compiling;
};

class EncodedFiles : public FileCallbacks, public testing::WithParamInterface<EncodedCase> {};

TEST_P(EncodedFiles, AreDecodedWhereverTheyAreRead) {
    const EncodedCase& c = GetParam();
    const std::string text = "int f() { return 1; }\r\n";
    Scratch.Write(c.File, Utf16LE(text));
    // SetUp has already set FCompiling through Compile, so the case's value must be written after
    // it and before the file is opened.
    Session.FCompiling = c.Compiling;
    // Reserving the whole limit leaves no room for even one byte, so the header has to be read
    // from its file each time.
    if (c.CacheFull)
        Session.FileAccess().ReserveCachedBytes(CachedBytesLimit);
    // The addition binds before the comparison, so the content is compared with a UTF-8 byte-order
    // mark followed by the plain text. The result must be the same for all four places.
    EXPECT_TRUE(Library::Slurp(Path(c.File)) == "\xEF\xBB\xBF" + text);
}

INSTANTIATE_TEST_SUITE_P(
    Places, EncodedFiles,
    testing::Values(EncodedCase{"SourceBeingCompiled", "main.cpp", false, true},
                    EncodedCase{"HeaderBeyondTheCachesBound", "big.h", true, true},
                    EncodedCase{"HeaderOutsideTheCompileLoop", "a.h", false, false},
                    EncodedCase{"CachedHeader", "a.h", false, true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(FileCallbacks, FoundFileIsRememberedWithItsDate) {
    // The time must be set before the first open, because the date is remembered from then on.
    Scratch.SetTime("inc\\a.h", 2020, 1, 1, 10);
    std::string name = Path("inc\\a.h");
    Library::Close(Library::OpenRead(name));
    int32_t date = 0;
    EXPECT_EQ(Session.FileAccess().Known(name), TFileAccess::TKnown::Exists);
    EXPECT_TRUE(Session.FileAccess().KnownDate(name, date));
    EXPECT_EQ(date, FileTimeStamp(name));
    // The date callback must agree with both the remembered date and the file's own stamp.
    EXPECT_EQ(CompilerCallbacks.OnFileDate(name.c_str()), date);
}

TEST_F(FileCallbacks, FolderOrUnopenableFileIsRememberedMissing) {
    // A folder exists under this name, yet it can't be read as a file, so the name counts as
    // missing.
    CreateDirectoryA(Path("dir.h").c_str(), nullptr);
    EXPECT_EQ(Library::OpenRead(Path("dir.h")), -1);
    EXPECT_EQ(Session.FileAccess().Known(Path("dir.h")), TFileAccess::TKnown::Missing);

    Scratch.Write("locked.h", "x");
    // A share mode of 0 refuses any other open while this handle is held. After it is closed the
    // file could be read, but the failure was remembered, so the last open still gives -1.
    HANDLE locked =
        CreateFileA(Path("locked.h").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(Library::OpenRead(Path("locked.h")), -1);
    CloseHandle(locked);
    EXPECT_EQ(Library::OpenRead(Path("locked.h")), -1);
}

TEST_F(FileCallbacks, KnownFileThatVanishedBecomesMissing) {
    std::string name = Path("gone.h");
    // As the parser's directory search leaves a file it found.
    Session.FileAccess().RememberFound(name, FILETIME{});
    EXPECT_EQ(Library::OpenRead(name), -1);
    EXPECT_EQ(Session.FileAccess().Known(name), TFileAccess::TKnown::Missing);
}

struct SizeCase {
    const char* Name;
    int64_t Size;
    int64_t Held; // by the run's entries before
    bool Cached;
};

TEST(FileCacheBound, TakesFilesUpToTheirLimitWhileTheRunsEntriesStayWithinTheirs) {
    // An empty file is not cached, and both limits are inclusive: 100 bytes beside
    // CachedBytesLimit - 100 fill the bound exactly, and 101 pass it by one. The last size is 2^32
    // + 100, whose low 32 bits are just 100, so it would be accepted if the size were cut to 32
    // bits.
    const SizeCase cases[] = {
        {"Empty", 0, 0, false},
        {"OneByte", 1, 0, true},
        {"BeyondTheOldLimit", 524288 * 3, 0, true},
        {"AtTheFileLimit", CachedFileLimit, 0, true},
        {"AboveTheFileLimit", CachedFileLimit + 1, 0, false},
        {"FillsTheBound", 100, CachedBytesLimit - 100, true},
        {"WouldPassTheBound", 101, CachedBytesLimit - 100, false},
        {"BoundReached", 1, CachedBytesLimit, false},
        {"FourGigabytesAndMore", (int64_t(1) << 32) + 100, 0, false},
    };
    for (const SizeCase& c : cases)
        EXPECT_EQ(FitsTheFileCache(c.Size, c.Held), c.Cached) << c.Name;
}

TEST_F(FileCallbacks, CachesAHeaderOfSeveralMegabytesAndCountsWhatTheEntriesHold) {
    const std::string content(3 << 20, 'x');
    Scratch.Write("big.h", content);
    // Compared inside EXPECT_TRUE, so that a failure does not print megabytes of text.
    EXPECT_TRUE(Library::Slurp(Path("big.h")) == content);
    EXPECT_TRUE(IsCached("big.h"));
    EXPECT_EQ(Session.FileAccess().CachedBytes(), int64_t(content.size()));
    // Served from memory: what changed on disk is not seen.
    Scratch.Write("big.h", content + "y");
    EXPECT_EQ(Library::Slurp(Path("big.h")).size(), content.size());
    EXPECT_TRUE(Library::Slurp(Path("inc\\a.h")) == "int a;\n");
    // The small header adds its 7 bytes to the 3145728 of big.h. Reading big.h a second time added
    // nothing.
    EXPECT_EQ(Session.FileAccess().CachedBytes(), int64_t(content.size() + 7));
}

TEST_F(FileCallbacks, BeyondTheBoundHeadersAreReadFromDiskAtEveryOpening) {
    // Leaves room for five bytes. The six bytes of six.h do not fit, so its changed text is seen
    // at the next opening. The five of five.h fit and bring the total exactly to the limit, so one
    // refused file does not stop later ones from being cached.
    Session.FileAccess().ReserveCachedBytes(CachedBytesLimit - 5);
    Scratch.Write("six.h", "int b;");
    EXPECT_EQ(Library::Slurp(Path("six.h")), "int b;");
    EXPECT_FALSE(IsCached("six.h"));
    Scratch.Write("six.h", "int bb;");
    EXPECT_EQ(Library::Slurp(Path("six.h")), "int bb;");
    Scratch.Write("five.h", "int c");
    EXPECT_EQ(Library::Slurp(Path("five.h")), "int c");
    EXPECT_TRUE(IsCached("five.h")) << "a file that still fits is cached";
    EXPECT_EQ(Session.FileAccess().CachedBytes(), CachedBytesLimit);
}

struct InfoCase {
    const char* Content;
    int32_t Result;
};

class FileInfo : public FileCallbacks, public testing::WithParamInterface<InfoCase> {};

TEST_P(FileInfo, GivesDateAndSizeAndFailsBelowTwoBytes) {
    const std::string content = GetParam().Content;
    Scratch.Write("m.h", content);
    Scratch.SetTime("m.h", 2020, 1, 1, 10);
    Session.FCompiling = false; // read from disk, not from the cache
    int32_t handle = Library::OpenRead(Path("m.h"));
    // The size starts at -5 so that the 0 of the empty file is known to have been written. Date
    // and size are filled in even when the result is -1.
    int32_t date = 0, size = -5;
    EXPECT_EQ(Library::FileInfo(handle, date, size), GetParam().Result);
    EXPECT_EQ(size, int32_t(content.size()));
    EXPECT_EQ(date, FileTimeStamp(Path("m.h")));
    Library::Close(handle);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FileInfo,
                         testing::Values(InfoCase{"", -1}, InfoCase{"x", -1}, InfoCase{"xy", 0}));

TEST_F(FileCallbacks, FileInfoOfAFileServedFromMemoryHasNoDate) {
    // This first reading puts the header into the cache, so the open below is served from memory.
    // The size is still known there, but the date comes back as -1.
    Library::Slurp(Path("inc\\a.h"));
    int32_t handle = Library::OpenRead(Path("inc\\a.h"));
    int32_t date = 0, size = 0;
    EXPECT_EQ(Library::FileInfo(handle, date, size), 0);
    EXPECT_EQ(date, -1);
    EXPECT_EQ(size, 7);
    Library::Close(handle);
}

TEST_F(FileCallbacks, SeekMovesInTheServedContent) {
    for (int pass = 0; pass < 2; ++pass) { // from disk, then from memory
        int32_t handle = Library::OpenRead(Path("inc\\a.h"));
        char got[3] = {};
        // The content has 7 bytes. Seeking to 4 and reading 3 reaches the end, 3 back from the end
        // is 4 again, and 1 back from there is 3. The origins 0, 1 and 2 mean the start, the
        // current position and the end.
        EXPECT_EQ(Library::Seek(handle, 4, 0), 4);
        EXPECT_EQ(Library::Read(handle, got, 3), 3);
        EXPECT_EQ(std::string(got, 3), "a;\n") << pass;
        EXPECT_EQ(Library::Seek(handle, -3, 2), 4);
        EXPECT_EQ(Library::Seek(handle, -1, 1), 3);
        Library::Close(handle);
    }
}

// ---- Output files -------------------------------------------------------------

TEST_F(FileCallbacks, OutputGoesThroughTheBufferAndReachesTheFileOnClose) {
    // The old content is longer than the new, so anything left of it would show that the file was
    // not cut to nothing on opening.
    Scratch.Write("main.obj", "old content that is longer");
    int32_t handle = Library::OpenWrite(Path("main.obj"));
    ASSERT_NE(handle, -1);
    EXPECT_TRUE(OpenFileOf(handle)->IsOutput);
    EXPECT_EQ(Library::Write(handle, "abc"), 3);
    EXPECT_EQ(Library::Write(handle, "de"), 2);
    // Moving by 0 from the current position asks where the output stands. The answer 5 includes
    // bytes that may still be in the buffer.
    EXPECT_EQ(Library::Seek(handle, 0, 1), 5);
    Library::Close(handle);
    EXPECT_EQ(Scratch.Read("main.obj"), "abcde");
    EXPECT_TRUE(Session.Fatals.empty());
}

TEST_F(FileCallbacks, OutputThatCannotBeCreatedIsAFatalErrorAgainstTheSource) {
    // Gives the source a current line, so that the check of m.Line proves it is not used for this
    // message.
    Session.Current->Line = 12;
    EXPECT_EQ(Library::OpenWrite(Path("no\\such\\dir\\x.obj")), -1);
    ASSERT_EQ(Session.Messages.size(), 1u);
    const ReportedMessage& m = Session.Messages[0];
    EXPECT_EQ(m.Kind, 3);
    EXPECT_EQ(m.FileName, Path("main.cpp"));
    // A fault of the output, not of the line the compile reached; the
    // system's reason in the text, its sentence's full stop dropped.
    EXPECT_EQ(m.Line, NoMessageLine);
    EXPECT_EQ(m.Context, 0);
    // The system's wording depends on its language, so the expected text is fetched from the
    // system and not written out.
    const std::string reason = SystemErrorText(ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(m.Text, "F1013 Cannot create file " + Path("no\\such\\dir\\x.obj") + " (" +
                          reason.substr(0, reason.find_last_not_of('.') + 1) + ")");
    EXPECT_TRUE(Session.FAborted);
    EXPECT_EQ(Session.FFatalCount, 1);
    // A fatal error raises both counters, the fatal one and the general one.
    EXPECT_EQ(Session.FErrorCount, 1);
}

// A failed write goes through ShowFatal and not through ShowMessage. It therefore aborts the run
// without raising the error count, unlike an output that can't be created.
TEST_F(FileCallbacks, WriteThatWritesNothingAbortsTheRun) {
    int32_t handle = Library::OpenRead(Path("main.cpp")); // a read-only handle
    EXPECT_EQ(Library::Write(handle, "x"), 0);
    EXPECT_EQ(Session.Fatals, std::vector<std::string>{"Cannot write to file"});
    EXPECT_TRUE(Session.FAborted);
    EXPECT_EQ(Session.FErrorCount, 0);
    Library::Close(handle);
}

TEST_F(FileCallbacks, OutputWhoseLastBlockCannotBeWrittenAbortsTheRun) {
    Scratch.Write("ro.obj", "");
    HANDLE readOnly = CreateFileA(Path("ro.obj").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    // Builds an output by hand around a handle that permits reading only. The buffer accepts the
    // three bytes, so Write reports 3, and the failure appears only when the close tries to write
    // them out.
    auto* file = new TOpenFile(Path("ro.obj"), true, new TBufferedWriteStream(readOnly), readOnly);
    file->IsOutput = true;
    EXPECT_EQ(Library::Write(HandleOf(file), "abc"), 3);
    Library::Close(HandleOf(file));
    EXPECT_EQ(Session.Fatals, std::vector<std::string>{"Cannot write to file"});
}

TEST_F(FileCallbacks, HandleValuesThatAreNoFileAreIgnored) {
    // 0xFFFFFFFF is the -1 of a failed open seen as unsigned. Such values must be turned away
    // before they are treated as a TOpenFile, and they must not raise the fatal error that an
    // empty write to a real file does.
    for (uint32_t handle : {0u, 1u, 0xF0000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(CompilerCallbacks.OnWrite(3, "abc", handle), 0) << handle;
        EXPECT_EQ(CompilerCallbacks.OnSeek(0, 5, handle), 0) << handle;
        CompilerCallbacks.OnClose(handle);
    }
    EXPECT_TRUE(Session.Fatals.empty());
    EXPECT_FALSE(Session.FAborted);
}

// ---- Closing assembler output -------------------------------------------------

struct AsmCase {
    const char* Name;
    const char* FileName;
    bool IsOutput;
    bool AsmOnly;
    bool Compiling;
    bool Assembled;
};

class AssemblerOutput : public CallbackTest, public testing::WithParamInterface<AsmCase> {};

TEST_P(AssemblerOutput, IsRecognisedOnClose) {
    const AsmCase& c = GetParam();
    Session.Compile("C:\\src\\a.cpp", "C:\\obj\\a.obj");
    Session.FCompiling = c.Compiling;
    Session.FAsmOnly = c.AsmOnly;
    // No stream and no system handle are needed, because the decision rests on the name, the
    // output flag and the session. The paths need not exist.
    TOpenFile file(c.FileName, false, nullptr, INVALID_HANDLE_VALUE);
    file.IsOutput = c.IsOutput;
    EXPECT_EQ(IsAssemblerOutput(Session, file), c.Assembled);
}

// The rows after the first two each break one condition. The extension is compared without regard
// to case but as a whole, so .asmx does not match, and an object file is not taken for assembler
// source even when its name differs in case from the session's.
INSTANTIATE_TEST_SUITE_P(
    Rules, AssemblerOutput,
    testing::Values(AsmCase{"Asm", "C:\\obj\\a.asm", true, false, true, true},
                    AsmCase{"AnyCase", "C:\\obj\\a.AsM", true, false, true, true},
                    AsmCase{"AsmOnly", "C:\\obj\\a.asm", true, true, true, false},
                    AsmCase{"NotOutput", "C:\\obj\\a.asm", false, false, true, false},
                    AsmCase{"NotCompiling", "C:\\obj\\a.asm", true, false, false, false},
                    AsmCase{"ObjectFile", "C:\\obj\\a.obj", true, false, true, false},
                    AsmCase{"ObjectFileNamedAsm", "C:\\OBJ\\A.OBJ", true, false, true, false},
                    AsmCase{"OtherExtension", "C:\\obj\\a.asmx", true, false, true, false}),
    [](const testing::TestParamInfo<AsmCase>& info) { return std::string(info.param.Name); });

TEST_F(FileCallbacks, ClosedAssemblerOutputIsComplete) {
    int32_t handle = Library::OpenWrite(Path("main.asm"));
    EXPECT_EQ(Library::Write(handle, "  .model flat\n"), 14);
    Library::Close(handle);
    EXPECT_EQ(Scratch.Read("main.asm"), "  .model flat\n");
}

// ---- Reading and line counting ------------------------------------------------

class LineCounting : public FileCallbacks {
protected:
    void SetUp() override {
        // The base SetUp must run first because it creates main.cpp and the header. The Compile
        // below then makes long.cpp the current source.
        FileCallbacks::SetUp();
        for (int i = 0; i < 45000; ++i)
            Text += "int x" + std::to_string(i) + ";\n";
        Scratch.Write("long.cpp", Text);
        Session.Compile(Path("long.cpp"));
        Session.FConsoleOutput = false;
    }

    std::string Text;
};

TEST_F(LineCounting, CountsEveryReadAndReportsProgressEvery20000LineFeeds) {
    Session.FVerbose = true;
    int32_t handle = Library::OpenRead(Path("long.cpp"));
    char buffer[4096];
    std::string content;
    for (int32_t n; (n = Library::Read(handle, buffer, sizeof buffer)) > 0;) {
        content.append(buffer, n);
        // The count must be right after each read, not only at the end of the file. The assertion
        // stops at the first read that differs.
        ASSERT_EQ(Session.FCurrentLines, std::count(content.begin(), content.end(), '\n'));
    }
    Library::Close(handle);
    EXPECT_TRUE(content == Text);
    EXPECT_EQ(Session.FCurrentLines, 45000);
    // The end of the file, 45000, is within the session's step of the last.
    ASSERT_EQ(Session.Progress.size(), 2u);
    const std::string name = Path("long.cpp") + ":";
    // Takes the number behind "path:" in a recorded entry. The prefix is cut by its length because
    // the path itself contains a colon after the drive letter.
    auto shown = [&](size_t i) { return std::stoi(Session.Progress[i].substr(name.size())); };
    EXPECT_GT(shown(0), 20000);
    EXPECT_LT(shown(0), 20000 + 500) << "one read holds fewer than 500 lines";
    EXPECT_GT(shown(1), shown(0) + 20000);

    Library::Slurp(Path("inc\\a.h"));
    EXPECT_EQ(Session.FCurrentLines, 45001) << "headers add to the file's lines";
}

TEST_F(LineCounting, CountsWithoutProgressDisplayToo) {
    Library::Slurp(Path("long.cpp"));
    EXPECT_EQ(Session.FCurrentLines, 45000);
    EXPECT_TRUE(Session.Progress.empty());
}

TEST_F(LineCounting, CountsAFileNotReadToItsEnd) {
    // A read that fills the buffer exactly does not tell the end of the file.
    Session.FVerbose = true;
    int32_t handle = Library::OpenRead(Path("long.cpp"));
    char buffer[4096];
    // Only this one block is read, so the expected count is that of the buffer and not of the
    // 45000 lines in the file.
    ASSERT_EQ(Library::Read(handle, buffer, sizeof buffer), int32_t(sizeof buffer));
    Library::Close(handle);
    EXPECT_EQ(Session.FCurrentLines, std::count(buffer, buffer + sizeof buffer, '\n'));
}

TEST_F(LineCounting, ReadAfterAnAbortRaises) {
    int32_t handle = Library::OpenRead(Path("long.cpp"));
    // Set after the open, so the handle is valid and it is the read that raises. The handle must
    // still be closed afterwards.
    Session.FAborted = true;
    char buffer[16];
    try {
        Library::Read(handle, buffer, sizeof buffer);
        ADD_FAILURE() << "no abort";
    } catch (const EOperationAborted& abort) {
        EXPECT_STREQ(abort.what(), "Operation aborted");
    }
    Library::Close(handle);
}

using TLineFeedCounter = uint32_t (*)(const void*, uint32_t);

// The parameter is the counting function itself, so each form runs through the same tests.
class LineFeedCounter : public testing::TestWithParam<TLineFeedCounter> {};

TEST_P(LineFeedCounter, CountsBytesEqualToTen) {
    const TLineFeedCounter count = GetParam();
    EXPECT_EQ(count("", 0), 0u);
    EXPECT_EQ(count("\n", 1), 1u);
    EXPECT_EQ(count("a\r\nb\n\n\rc", 8), 3u);
    // The length decides, not the content: the third line feed lies beyond it and is not counted.
    EXPECT_EQ(count("\n\n\n", 2), 2u);
}

TEST_P(LineFeedCounter, CountsExactlyInLongBuffersAtEveryAlignment) {
    const TLineFeedCounter count = GetParam();
    // Bytes that differ from a line feed in one bit or only in the high one,
    // and one just above a line feed, where a borrow would count it too.
    const std::string mixed = std::string("\n\x0B\x8A\x08\x00\xFF\n\n\x1A\x0A\xF5\x2A", 12);
    std::string text;
    // Pieces of 1 to 12 bytes follow one another, so the pattern keeps shifting against word and
    // block borders. The 2000 pieces give 12984 bytes.
    for (int i = 0; i < 2000; ++i)
        text += mixed.substr(0, 1 + i % 12);
    // Sixteen start offsets cover each alignment a 16-byte block can have. The short lengths
    // include an empty buffer and ones below a whole block, and 41 leaves a remainder behind full
    // blocks.
    for (size_t offset = 0; offset < 16; ++offset)
        for (size_t length : {size_t(0), size_t(3), size_t(15), size_t(41), text.size() - offset}) {
            const char* start = text.data() + offset;
            EXPECT_EQ(count(start, uint32_t(length)),
                      uint32_t(std::count(start, start + length, '\n')))
                << offset << " " << length;
        }
    // Only line feeds: more than the 255 words or blocks whose sums share a
    // byte.
    std::string feeds(64 * 255 * 2 + 7, '\n');
    // The buffer has 32647 bytes, all line feeds. A one-byte sum holds at most 255, so a counter
    // that empties its sums too late would wrap and give too few. The odd 7 bytes also exercise
    // the tail.
    EXPECT_EQ(count(feeds.data(), uint32_t(feeds.size())), uint32_t(feeds.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, LineFeedCounter,
    testing::Values(CountLineFeedsPlain, CountLineFeedsSse2, CountLineFeeds), [](const auto& Info) {
        // The names follow the order in Values above, so a new form must be added in both places.
        return std::string(Info.index == 0 ? "Plain" : Info.index == 1 ? "Sse2" : "Chosen");
    });

// ---- What the run report counts ---------------------------------------------

TEST_F(FileCallbacks, CountsOpensAndMissesByWhereTheyWereAnswered) {
    EXPECT_EQ(Library::Slurp(Path("main.cpp")), "#include \"a.h\"\n");
    EXPECT_EQ(Library::Slurp(Path("inc\\a.h")), "int a;\n");
    EXPECT_EQ(Library::Slurp(Path("inc\\a.h")), "int a;\n");
    EXPECT_EQ(Library::Slurp(Path("a.h")), "<missing>");
    EXPECT_EQ(Library::Slurp(Path("a.h")), "<missing>");
    EXPECT_EQ(Library::Slurp(Path("a.h")), "<missing>");

    // The source and the first reading of the header come from disk, and the second reading of the
    // header from the cache. Of the three misses only the first asks the system, and the other two
    // are answered by the remembered name.
    EXPECT_EQ(Session.FCounters.OpensFromDisk, 2);
    EXPECT_EQ(Session.FCounters.OpensFromCache, 1);
    EXPECT_EQ(Session.FCounters.OpensGenerated, 0);
    EXPECT_EQ(Session.FCounters.MissesFromSystem, 1);
    EXPECT_EQ(Session.FCounters.MissesFromCache, 2);
    // The source from its handle, the header once into the cache; the header
    // twice from the cache.
    EXPECT_EQ(Session.FCounters.BytesFromDisk, 15 + 7);
    EXPECT_EQ(Session.FCounters.BytesFromMemory, 2 * 7);
}

TEST_F(FileCallbacks, CountsSourceWithTextInFrontAsAnInjectedOpen) {
    Session.FForceIncludeText = "#include \"f.h\"\r\n";
    // A search backwards from position 0 can match only at the very start, so this checks that the
    // text begins with the injected line.
    EXPECT_EQ(Library::Slurp(Path("main.cpp")).rfind("#include \"f.h\"\r\n", 0), 0u);
    // Such an open is counted once, as generated, and not as an open from disk as well.
    EXPECT_EQ(Session.FCounters.OpensGenerated, 1);
    EXPECT_EQ(Session.FCounters.OpensFromDisk, 0);
}

TEST_F(FileCallbacks, CountsOutputFilesWritesAndBytes) {
    int32_t handle = Library::OpenWrite(Path("main.obj"));
    ASSERT_NE(handle, -1);
    EXPECT_EQ(Library::Write(handle, "abc"), 3);
    EXPECT_EQ(Library::Write(handle, "de"), 2);
    Library::Close(handle);
    EXPECT_EQ(Session.FCounters.OutputFiles, 1);
    // Counts the calls of the write callback, here two, and not how often the buffer is written
    // out. The bytes add up to 3 + 2.
    EXPECT_EQ(Session.FCounters.OutputWrites, 2);
    EXPECT_EQ(Session.FCounters.OutputBytes, 5);
    EXPECT_EQ(Scratch.Read("main.obj"), "abcde");
}

struct LineCase {
    const char* Name;
    bool Verbose;
    bool Report;
    bool Compiling;
    // The lines expected in the report: 3 for the three line feeds of the header, or 0 outside the
    // compile loop.
    int64_t Counted;
};

void PrintTo(const LineCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class LinesForTheReport : public FileCallbacks, public testing::WithParamInterface<LineCase> {};

TEST_P(LinesForTheReport, AreCountedWhileCompilingWhateverIsShown) {
    const LineCase& c = GetParam();
    Scratch.Write("inc\\three.h", "a\nb\nc\n");
    // The switches must be set before Slurp, because the counting happens during its reads. Only
    // Compiling changes the result, while the verbose and report switches affect just what is
    // shown.
    Session.FVerbose = c.Verbose;
    Session.FReportConsole = c.Report;
    Session.FCompiling = c.Compiling;
    EXPECT_EQ(Library::Slurp(Path("inc\\three.h")), "a\nb\nc\n");
    EXPECT_EQ(Session.FCounters.LinesRead, c.Counted);
    // The summary's count is the report's, with or without -verbose.
    EXPECT_EQ(Session.FCurrentLines, c.Counted);
}

INSTANTIATE_TEST_SUITE_P(Switches, LinesForTheReport,
                         testing::Values(LineCase{"Neither", false, false, true, 3},
                                         LineCase{"Report", false, true, true, 3},
                                         LineCase{"Verbose", true, false, true, 3},
                                         LineCase{"Both", true, true, true, 3},
                                         LineCase{"NotCompiling", false, true, false, 0}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(FileCallbacks, AddsUpTheTimeInsideTheEntries) {
    EXPECT_EQ(Session.FCounters.CallbackTicks, 0u);
    Library::Slurp(Path("inc\\a.h"));
    uint64_t afterSlurp = Session.FCounters.CallbackTicks;
    EXPECT_GT(afterSlurp, 0u);
    // The date callback has to add its own time, even for a name that has already been opened. The
    // strict comparisons need a clock fine enough to advance within a single call.
    CompilerCallbacks.OnFileDate(Path("inc\\a.h").c_str());
    EXPECT_GT(Session.FCounters.CallbackTicks, afterSlurp);
}

} // namespace
