/*
 * Checks a read stream that fetches a file in blocks and serves reads and seeks from the block it
 * holds. The fixture opens a file of 20000 bytes, one full block and a part of a second, and
 * compares what is read with the known content. The position of the underlying handle tells
 * whether a seek stayed inside the block or went to the file. Two further tests cover a missing
 * file and the sharing mode.
 */
#include "StreamTestFiles.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ferrule::test;

namespace {

constexpr int32_t Block = 12288;

class BufferedRead : public testing::Test {
protected:
    void SetUp() override {
        Content = Pattern(20000);
        Scratch.Write("a.obj", Content);
        Stream = std::make_unique<TBufferedReadStream>(Scratch / "a.obj");
    }

    std::string Read(int32_t Count) {
        std::string buffer(Count, '\0');
        // Cuts the string to the count the stream returned, so a short read shows as a shorter
        // string and the end of the file as an empty one.
        buffer.resize(Stream->Read(buffer.data(), Count));
        return buffer;
    }
    int64_t FilePointer() const { return HandlePosition(Stream->Handle()); }

    // Members are destroyed in reverse order, so the stream goes before the folder that holds its
    // file.
    ScratchDir Scratch;
    std::string Content;
    std::unique_ptr<TBufferedReadStream> Stream;
};

TEST_F(BufferedRead, HandsOutEveryByteOnceInTheReadSizes) {
    std::vector<size_t> sizes;
    std::string all;
    for (int i = 0; i < 6; ++i) {
        std::string part = Read(4096);
        sizes.push_back(part.size());
        all += part;
    }
    // Three reads use up the first block of 12288 bytes. The fourth ends at 16384, which leaves
    // 3616 for the fifth and nothing for the sixth.
    EXPECT_EQ(sizes, (std::vector<size_t>{4096, 4096, 4096, 4096, 3616, 0}));
    EXPECT_TRUE(all == Content);
}

TEST_F(BufferedRead, SmallReadsAcrossBlockEnds) {
    const int32_t sizes[] = {1, 2, 3, 4, 8, 5};
    std::string all, part;
    // One round of sizes takes 23 bytes. After 869 rounds and four more reads 19997 bytes are out,
    // so the read of 8 gets the last 3 and the next one, empty, ends the loop.
    for (int i = 0; !(part = Read(sizes[i % 6])).empty(); ++i)
        all += part;
    EXPECT_TRUE(all == Content);
}

TEST_F(BufferedRead, ReadOfNothingChangesNothing) {
    EXPECT_EQ(Read(0), "");
    EXPECT_EQ(Stream->Seek(0, soCurrent), 0);
    EXPECT_EQ(Read(3), Content.substr(0, 3));
}

TEST_F(BufferedRead, SeekBackInsideTheBlockLeavesTheFileAlone) {
    Read(100);
    ASSERT_EQ(FilePointer(), Block);
    EXPECT_EQ(Stream->Seek(-10, soCurrent), 90);
    EXPECT_EQ(FilePointer(), Block);
    EXPECT_EQ(Read(10), Content.substr(90, 10));
    // From position 90 + 10 = 100 this goes to 12287, the last byte of the block.
    EXPECT_EQ(Stream->Seek(Block - 100 - 1, soCurrent), Block - 1);
    EXPECT_EQ(FilePointer(), Block);
}

TEST_F(BufferedRead, SeekBeforeTheBlockGoesToTheFile) {
    Read(Block + 100); // the second block starts at Block
    // 12388 - 200 = 12188 lies before the second block, so the handle itself has to move.
    EXPECT_EQ(Stream->Seek(-200, soCurrent), Block - 100);
    EXPECT_EQ(FilePointer(), Block - 100);
    EXPECT_EQ(Read(300), Content.substr(Block - 100, 300));
}

TEST_F(BufferedRead, SeekPastTheBlockGoesToTheFile) {
    Read(10);
    // 10 + 12288 = 12298 lies beyond the block held.
    EXPECT_EQ(Stream->Seek(Block, soCurrent), Block + 10);
    EXPECT_EQ(Read(4), Content.substr(Block + 10, 4));
}

TEST_F(BufferedRead, SeekFromStartAndEnd) {
    Read(50);
    EXPECT_EQ(Stream->Seek(5, soBeginning), 5);
    EXPECT_EQ(Read(4), Content.substr(5, 4));
    EXPECT_EQ(Stream->Seek(-3, soEnd), 19997);
    EXPECT_EQ(Read(10), Content.substr(19997));
    EXPECT_EQ(Read(10), "");
    EXPECT_EQ(Stream->Size(), 20000);
}

TEST_F(BufferedRead, ReadingResumesAfterASeekFromTheEnd) {
    EXPECT_EQ(Read(30000).size(), 20000u);
    EXPECT_EQ(Stream->Seek(0, soBeginning), 0);
    EXPECT_TRUE(ReadAll(*Stream) == Content);
}

TEST(BufferedReadOpen, MissingFileRaisesAndTakesNoBuffer) {
    ScratchDir scratch;
    // Hold every buffer of the pool, so that any acquisition adds one.
    std::vector<void*> taken;
    // Free buffers are handed out without changing the count, so a higher count means that none
    // was left.
    for (size_t before = BufferPool().ReadBufferCount(); BufferPool().ReadBufferCount() == before;)
        taken.push_back(BufferPool().AcquireReadBuffer());
    size_t held = BufferPool().ReadBufferCount();
    EXPECT_THROW(TBufferedReadStream(scratch / "missing.obj"), EFileOpenError);
    EXPECT_EQ(BufferPool().ReadBufferCount(), held);
    for (void* buffer : taken)
        BufferPool().ReleaseReadBuffer(buffer);
}

TEST(BufferedReadOpen, OthersMayReadButNotWrite) {
    ScratchDir scratch;
    scratch.Write("a.obj", "x");
    TBufferedReadStream stream(scratch / "a.obj");
    ScopedHandle reader(OpenForReading(scratch / "a.obj"));
    EXPECT_TRUE(reader.Valid());
    // The request shares both reading and writing, so a refusal comes from the way the file is
    // already open.
    ScopedHandle writer(CreateFileA((scratch / "a.obj").c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr));
    EXPECT_FALSE(writer.Valid());
}

} // namespace
