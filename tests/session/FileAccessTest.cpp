/*
 * Checks how the file access answers the compiler's opens and what it records of them. Each open
 * may be answered by a generated text, a text put in front of a file, the run's cache or the disk,
 * and FakeTexts steers which of these applies. Between BeginRecord and EndRecord the access notes
 * what was opened and what was missed, and the tests turn those records into short lines to
 * compare with a table. The last tests check that recording leaves the run's counters alone, and
 * that a second access reads through shared files what the first one read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "session/FileAccess.h"
#include "session/RunReport.h"
#include "session/SharedFiles.h"
#include "streams/FileStreams.h"

using namespace ferrule::test;
using Strings = std::vector<std::string>;

namespace {

// The session's part: a generated source without a file, a source with text
// in front, and the cache taking any other file while Caching.
struct FakeTexts : TSourceTexts {
    // Names are compared exactly as asked for, so the fixture sets full paths.
    bool GeneratedText(const std::string& Name, std::string& Text) override {
        if (Name != GeneratedName)
            return false;
        Text = Generated;
        return true;
    }
    bool GeneratedStamp(const std::string&, TFileStamp&) override { return false; }
    bool InjectedText(const std::string& Name, std::string& Text) override {
        if (Name != InjectedName)
            return false;
        Text = Injected;
        return true;
    }
    // A source with text in front stays out of the cache even while Caching is on.
    bool MayCache(const std::string& Name) override { return Caching && Name != InjectedName; }

    std::string GeneratedName, Generated = "#include \"all.h\"\r\n";
    std::string InjectedName, Injected = "#include \"f.h\"\r\n";
    bool Caching = true;
};

// A scratch folder with two include folders, b.h only in the second.
class FileAccessRecord : public testing::Test {
protected:
    FileAccessRecord() {
        Scratch.Write("inc1\\a.h", "int a;\n");
        Scratch.Write("inc2\\b.h", "int b;\n");
        Scratch.Write("main.cpp", "int main;\n");
        // This file is never written to the folder, so its content can come from nowhere but the
        // generated text.
        Texts.GeneratedName = Scratch / "all.h.cpp";
        Texts.InjectedName = Scratch / "main.cpp";
    }

    // Opens as the library does, reads whole and closes; "<missing>" when
    // the open fails.
    std::string Read(const std::string& Relative) { return Read(Files, Relative); }
    std::string Read(TFileAccess& Access, const std::string& Relative) {
        // The caller owns both the stream and the handle. A null stream means that the file was
        // not found.
        TFileAccess::TOpening opened = Access.OpenRead(Scratch / Relative);
        if (!opened.Stream)
            return "<missing>";
        std::string text, buffer(4096, '\0');
        // Reads until a count of zero or less, so a failed read ends the text just as the end of
        // the file does.
        for (int32_t n; (n = opened.Stream->Read(buffer.data(), 4096)) > 0;)
            text.append(buffer.data(), n);
        // The stream goes before the handle; an opening without a file handle has
        // INVALID_HANDLE_VALUE there and nothing to close.
        delete opened.Stream;
        if (opened.Handle != INVALID_HANDLE_VALUE)
            CloseHandle(opened.Handle);
        return text;
    }

    std::string Relative(const std::string& Name) const {
        const std::string folder = Scratch.Path() + "\\";
        // Searching backwards from position 0 can match just at the start, so this is a prefix
        // test. A name outside the folder is marked instead of being cut.
        return Name.rfind(folder, 0) == 0 ? Name.substr(folder.size()) : "<outside> " + Name;
    }

    // One line per opening: the name, where its bytes came from, and what
    // stands for them.
    std::string Describe(const TFileRead& Read) const {
        std::string line = Relative(Read.Name);
        // Used for the two sources that involve the disk. The recorded time must equal the file's
        // present one, and a time of zero counts as wrong, so two failed lookups cannot pass as a
        // match.
        const auto onDisk = [&] {
            const TFileStamp stamp = FileStamp(Read.Name);
            return " +" + std::to_string(Read.Size) +
                   (Read.WriteTime == stamp.WriteTime && stamp.WriteTime != 0 ? "" : " wrong time");
        };
        switch (Read.Source) {
        case TReadSource::Cache:
            return line + " cache " + std::string(Read.Entry->Data(), Read.Entry->Size());
        case TReadSource::Generated:
            return line + " generated " + Read.Text;
        case TReadSource::Injected:
            // The size is that of the file alone: main.cpp gives +10 for "int main;\n", without
            // the text in front of it.
            return line + " injected " + Read.Text + onDisk();
        case TReadSource::Disk:
            return line + " disk" + onDisk();
        }
        return line + " ?";
    }

    ScratchDir Scratch;
    TRunCounters Counters;
    FakeTexts Texts;
    // Works on the two members above while it lives: tests change Texts.Caching after construction
    // and still see the effect. It is therefore declared after them.
    TFileAccess Files{Counters, Texts};
};

struct RecordCase {
    const char* Name;
    // False sends ordinary files to the disk at each open.
    bool Caching;
    // Opened before the record begins, then while it runs.
    Strings Before, During;
    // Described as above, and the names missed relative to the folder.
    Strings Opened, Missed;
};

void PrintTo(const RecordCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class RecordedReads : public FileAccessRecord, public testing::WithParamInterface<RecordCase> {};

TEST_P(RecordedReads, AreWhatTheCompileOpenedAndLookedForInVain) {
    const RecordCase& c = GetParam();
    // Set before the first read, so the earlier openings follow the same rule as the recorded
    // ones.
    Texts.Caching = c.Caching;
    // Fills the run's tables without being recorded; the record must then hold just what During
    // asks for.
    for (const std::string& name : c.Before)
        Read(name);
    Files.BeginRecord();
    for (const std::string& name : c.During)
        Read(name);
    const TCompileReads record = Files.EndRecord();
    Strings opened, missed;
    for (const TFileRead& read : record.Opened)
        opened.push_back(Describe(read));
    for (const std::string& name : record.Missed)
        missed.push_back(Relative(name));
    EXPECT_EQ(opened, c.Opened);
    EXPECT_EQ(missed, c.Missed);
}

// Opened and missed names are kept apart, each in the order first asked for, and in the caller's
// spelling, so inc1/a.h keeps its slash. Repeats are dropped with and without the cache. "+7" is
// the size of "int a;\n". A name already answered by an earlier compile still belongs to the
// record of the one that asks again.
INSTANTIATE_TEST_SUITE_P(
    Compiles, RecordedReads,
    testing::Values(
        RecordCase{"HeaderFound", true, {}, {"inc1\\a.h"}, {"inc1\\a.h cache int a;\n"}, {}},
        RecordCase{"MissedInOneFolderFoundInTheNext",
                   true,
                   {},
                   {"inc1\\b.h", "inc2\\b.h"},
                   {"inc2\\b.h cache int b;\n"},
                   {"inc1\\b.h"}},
        // Found, or missed, once per name however often the compile asks.
        RecordCase{"SameNamesAskedTwice",
                   true,
                   {},
                   {"inc1\\a.h", "inc1\\b.h", "inc1\\a.h", "inc1\\b.h"},
                   {"inc1\\a.h cache int a;\n"},
                   {"inc1\\b.h"}},
        RecordCase{"SameHeaderTwiceFromDisk",
                   false,
                   {},
                   {"inc1\\a.h", "inc1\\a.h"},
                   {"inc1\\a.h disk +7"},
                   {}},
        // An earlier compile's answers from the run's tables count as well.
        RecordCase{"AnsweredByAnEarlierCompile",
                   true,
                   {"inc1\\a.h", "inc1\\b.h"},
                   {"inc1\\b.h", "inc1\\a.h"},
                   {"inc1\\a.h cache int a;\n"},
                   {"inc1\\b.h"}},
        RecordCase{"NameKeptAsAsked", true, {}, {"inc1/a.h"}, {"inc1/a.h cache int a;\n"}, {}},
        RecordCase{"GeneratedSource",
                   true,
                   {},
                   {"all.h.cpp"},
                   {"all.h.cpp generated #include \"all.h\"\r\n"},
                   {}},
        RecordCase{"InjectedSource",
                   true,
                   {},
                   {"main.cpp"},
                   {"main.cpp injected #include \"f.h\"\r\n +10"},
                   {}},
        RecordCase{"SourceWithoutText", true, {}, {"inc2\\b.h"}, {"inc2\\b.h cache int b;\n"}, {}},
        RecordCase{"NothingOpened", true, {"inc1\\a.h", "inc1\\b.h"}, {}, {}, {}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(FileAccessRecord, ACachedFileIsItsBytesAsTheCompilerReceivedThem) {
    // UTF-16 little-endian with its mark: the compiler reads UTF-8.
    Scratch.Write("wide.h", std::string("\xFF\xFE"
                                        "x\0;\0",
                                        6));
    Files.BeginRecord();
    // The six bytes on disk, FF FE and two characters of two bytes each, reach the reader as five:
    // the UTF-8 mark EF BB BF, then x and the semicolon. The record must hold these, not the bytes
    // on disk.
    EXPECT_EQ(Read("wide.h"), "\xEF\xBB\xBFx;");
    const TCompileReads record = Files.EndRecord();
    ASSERT_EQ(record.Opened.size(), 1u);
    EXPECT_EQ(Describe(record.Opened[0]), "wide.h cache \xEF\xBB\xBFx;");
}

TEST_F(FileAccessRecord, RecordsOnlyBetweenBeginAndEnd) {
    EXPECT_FALSE(Files.Recording());
    Files.BeginRecord();
    EXPECT_TRUE(Files.Recording());
    Read("inc1\\a.h");
    Read("inc1\\b.h");
    EXPECT_EQ(Files.EndRecord().Opened.size(), 1u);
    EXPECT_FALSE(Files.Recording());
    // One hit and one miss outside a record; neither may turn up in the record begun next.
    Read("inc2\\b.h");
    Read("inc2\\a.h");
    Files.BeginRecord();
    const TCompileReads record = Files.EndRecord();
    EXPECT_TRUE(record.Opened.empty());
    EXPECT_TRUE(record.Missed.empty());
}

TEST_F(FileAccessRecord, RecordingLeavesTheRunsCountsAsTheyAre) {
    // Each call builds its own counters and access, so both runs start with empty tables and can
    // be compared.
    const auto countsOf = [this](bool Recorded) {
        TRunCounters counters;
        FakeTexts texts;
        texts.InjectedName = Scratch / "main.cpp";
        TFileAccess files(counters, texts);
        if (Recorded)
            files.BeginRecord();
        // main.cpp is counted as generated. The first a.h comes from disk and the second from the
        // cache; the first b.h is a miss asked of the system and the second a miss from the cache.
        for (const char* name : {"main.cpp", "inc1\\a.h", "inc1\\a.h", "inc1\\b.h", "inc1\\b.h"}) {
            TFileAccess::TOpening opened = files.OpenRead(Scratch / name);
            delete opened.Stream;
            if (opened.Handle != INVALID_HANDLE_VALUE)
                CloseHandle(opened.Handle);
        }
        return Strings{
            std::to_string(counters.OpensFromCache),   std::to_string(counters.OpensGenerated),
            std::to_string(counters.OpensFromDisk),    std::to_string(counters.MissesFromCache),
            std::to_string(counters.MissesFromSystem), std::to_string(counters.BytesFromDisk)};
    };
    EXPECT_EQ(countsOf(true), countsOf(false));
    // Pins the numbers themselves, since two equal but wrong lists would pass the line above. The
    // 7 bytes are those of a.h; the 10 of main.cpp are not counted.
    EXPECT_EQ(countsOf(true), (Strings{"1", "1", "1", "1", "1", "7"}));
}

// The run's own process shares what it read so far, and a worker's file
// access then reads the run's first readings, whatever the disk holds now.
TEST_F(FileAccessRecord, AWorkerReadsWhatTheRunReadFirst) {
    // The hit and the miss must both happen before ShareWith, because they are what the run has to
    // pass on.
    EXPECT_EQ(Read("inc1\\a.h"), "int a;\n");
    EXPECT_EQ(Read("inc1\\b.h"), "<missing>");
    const TFileStamp first = FileStamp(Scratch / "inc1\\a.h");
    auto run = TSharedFiles::Create(1 << 20);
    ASSERT_TRUE(run);
    Files.ShareWith(run);
    // Content, time and the missing file all change now, so an answer taken from the disk would
    // differ from the shared one in each of the checks below.
    Scratch.Write("inc1\\a.h", "int changed;\n");
    Scratch.SetTime("inc1\\a.h", 2020, 1, 1);
    Scratch.Write("inc1\\b.h", "int b1;\n");

    HANDLE handle = nullptr;
    // A second handle in the same process stands in for the one a worker process would use.
    DuplicateHandle(GetCurrentProcess(), run->WorkerHandle(), GetCurrentProcess(), &handle, 0,
                    FALSE, DUPLICATE_SAME_ACCESS);
    TRunCounters counters;
    FakeTexts texts;
    TFileAccess worker(counters, texts);
    worker.ShareWith(TSharedFiles::Open(handle));
    // The stamp has to come from the shared reading as well; the file on disk now carries the date
    // set above.
    EXPECT_EQ(worker.Stamp(Scratch / "inc1\\a.h").WriteTime, first.WriteTime);
    EXPECT_EQ(Read(worker, "inc1\\a.h"), "int a;\n");
    EXPECT_EQ(Read(worker, "inc1\\b.h"), "<missing>");
    // Published by the worker: read from disk once, for the run.
    EXPECT_EQ(Read(worker, "inc2\\b.h"), "int b;\n");
    EXPECT_EQ(Read(worker, "inc2\\b.h"), "int b;\n");
    EXPECT_EQ(Read("inc2\\b.h"), "int b;\n");
    // The worker's two cache opens are a.h and the second read of inc2\b.h, whose first read is
    // the one disk open with its 7 bytes. The miss of inc1\b.h came from the shared table, so the
    // system was not asked. The run's own read of inc2\b.h goes to other counters.
    EXPECT_EQ(
        (Strings{std::to_string(counters.OpensFromCache), std::to_string(counters.OpensFromDisk),
                 std::to_string(counters.MissesFromCache),
                 std::to_string(counters.MissesFromSystem),
                 std::to_string(counters.BytesFromDisk)}),
        (Strings{"2", "1", "1", "0", "7"}));
    // The worker's own cache holds none of the shared bytes.
    EXPECT_EQ(worker.CachedBytes(), 0);
}

} // namespace
