/*
 * Drives HostFiles against a fake host that keeps files in memory and records reads, closes and
 * progress events. The tests cover reading in pieces, the running line count, and the two ways a
 * read ends early: the host asks to stop, or it throws. The file is closed after a stop but not
 * after an exception.
 */
#include "SourceFiles.h"
#include "FakeHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace stage;
using namespace stage::test;
using testing::Each;
using testing::ElementsAre;

namespace {

class HostFilesTest : public testing::Test {
protected:
    // Members are built in this order, and the later ones take the earlier ones as arguments, so
    // the order must stay.
    FakeHost Host;
    Reporter Messages{Host, "a.c", TextEncoding::Utf8};
    HostFiles Files{Host, Messages};
};

struct ChunkCase {
    size_t Size;
    size_t Reads;
};

class ChunkedReads : public HostFilesTest, public testing::WithParamInterface<ChunkCase> {};

TEST_P(ChunkedReads, AskForPiecesUntilOneComesShort) {
    std::string text(GetParam().Size, 'x');
    Host.Files["a.c"] = text;
    std::string contents;
    ASSERT_TRUE(Files.ReadFile("a.c", contents));
    EXPECT_EQ(contents, text);
    EXPECT_EQ(Host.ReadCounts.size(), GetParam().Reads);
    EXPECT_THAT(Host.ReadCounts, Each(32768));
    EXPECT_EQ(Host.Closes, 1);
}

// A piece shorter than 32768 bytes ends the file. Exactly 32768 bytes fill one piece, so a second
// read is needed to find the end; 70000 bytes are two full pieces and one of 4464.
INSTANTIATE_TEST_SUITE_P(Sizes, ChunkedReads,
                         testing::Values(ChunkCase{0, 1}, ChunkCase{100, 1}, ChunkCase{32767, 1},
                                         ChunkCase{32768, 2}, ChunkCase{70000, 3}));

TEST_F(HostFilesTest, AMissingFileIsNotRead) {
    std::string contents;
    EXPECT_FALSE(Files.ReadFile("gone.h", contents));
    EXPECT_TRUE(Host.ReadCounts.empty());
    EXPECT_EQ(Host.Closes, 0);
}

TEST_F(HostFilesTest, DropsTheUtf8ByteOrderMark) {
    Host.Files["a.c"] = "\xEF\xBB\xBFint x;\n";
    std::string contents;
    ASSERT_TRUE(Files.ReadFile("a.c", contents));
    EXPECT_EQ(contents, "int x;\n");
}

TEST_F(HostFilesTest, ReportsReadingWithLineCounts) {
    Host.Files["a.c"] = "1\n2\n3\n";
    Host.Files["b.h"] = "4\n";
    std::string contents;
    Files.ReadFile("a.c", contents);
    Files.ReadFile("b.h", contents);
    // The first number is the total over all files, the second the lines of this file: b.h adds 1
    // to the 3 of a.c.
    EXPECT_THAT(Host.EventsOf("progress"), ElementsAre("progress 1 a.c 3 3", "progress 1 b.h 4 1"));
    EXPECT_EQ(Files.LinesRead(), 4);
}

TEST_F(HostFilesTest, StopsWhenTheHostSaysSo) {
    Host.Files["a.c"] = std::string(100000, '\n');
    Host.StopAtProgress = 0;
    std::string contents;
    Files.ReadFile("a.c", contents);
    EXPECT_TRUE(Files.Stopped());
    EXPECT_TRUE(Files.ShouldStop());
    // The whole file would take four reads of 32768 bytes, so a single read shows that the stop
    // takes effect after the first piece.
    EXPECT_EQ(Host.ReadCounts.size(), 1u);
    EXPECT_EQ(Host.Closes, 1);
    // A stop also silences the reporter, so this error must not reach the host.
    Messages.Report(MessageKind::Error, "E2901", "x", "a.c", 1);
    EXPECT_TRUE(Host.EventsOf("message").empty());
}

TEST_F(HostFilesTest, AHostExceptionUnwindsWithoutFurtherCalls) {
    Host.Files["a.c"] = "int x;";
    Host.ThrowOnRead = true;
    std::string contents;
    EXPECT_THROW(Files.ReadFile("a.c", contents), std::runtime_error);
    EXPECT_EQ(Host.Closes, 0);
}

} // namespace
