#include "StreamTestFiles.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ferrule::test;

namespace {

constexpr int32_t Buffer = 524288;

struct WriteCase {
    const char* Name;
    std::vector<int32_t> Writes;
    // Bytes on disk after each write, before the stream is destroyed.
    std::vector<int64_t> OnDisk;
};

class BufferedWrite : public testing::TestWithParam<WriteCase> {
protected:
    ScratchDir Scratch;
};

TEST_P(BufferedWrite, ReachesTheFileInOrderAndOnlyWhenTheBufferIsFull) {
    const WriteCase& c = GetParam();
    ScopedHandle file(CreateForWriting(Scratch / "out.obj"));
    ASSERT_TRUE(file.Valid());
    std::string expected;
    {
        TBufferedWriteStream stream(file.Get());
        for (size_t i = 0; i < c.Writes.size(); ++i) {
            std::string data = Pattern(c.Writes[i], static_cast<unsigned>(i * 7));
            EXPECT_EQ(stream.Write(data.data(), c.Writes[i]), c.Writes[i]);
            expected += data;
            EXPECT_EQ(HandleFileSize(file.Get()), c.OnDisk[i]) << "after write " << i;
            // The whole file from the buffer exactly while none of it is on disk.
            std::string whole;
            EXPECT_EQ(stream.Whole(whole), c.OnDisk[i] == 0) << "after write " << i;
            if (c.OnDisk[i] == 0) {
                EXPECT_TRUE(whole == expected) << "after write " << i;
            }
        }
        EXPECT_EQ(stream.Seek(0, soCurrent), static_cast<int64_t>(expected.size()));
    }
    EXPECT_TRUE(ReadFromStart(file.Get()) == expected);
}

// A full buffer is kept until more bytes come. When the next write does not fit, the buffered
// bytes go out first and the new ones are not split: 300000 + 300000 exceeds 524288, so 300000 are
// on disk and 300000 wait. A write larger than the buffer leaves nothing waiting.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, BufferedWrite,
    testing::Values(
        WriteCase{"ExactlyOneBuffer", {Buffer}, {0}},
        WriteCase{"LargerThanTheBufferGoesStraightThrough", {10, Buffer + 1}, {0, 10 + Buffer + 1}},
        WriteCase{"SecondWriteFlushesTheFirst", {300000, 300000}, {0, 300000}},
        WriteCase{"OneByteOverAFullBuffer", {Buffer, 1}, {0, Buffer}},
        WriteCase{"ManySmallWrites", {100, 200, 300}, {0, 0, 0}}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.Name); });

// A replacing stream over a file that holds an older version, opened without
// truncation: afterwards the file holds the new bytes and nothing else.
struct ReplaceCase {
    const char* Name;
    size_t OldSize;
    std::vector<int32_t> Writes;
    bool Finish; // else only destroyed
    // Bytes on disk after the last write, before Finish or destruction.
    int64_t OnDiskBeforeTheEnd;
};

class ReplacingWrite : public testing::TestWithParam<ReplaceCase> {
protected:
    ScratchDir Scratch;
};

TEST_P(ReplacingWrite, LeavesOnlyTheNewBytes) {
    const ReplaceCase& c = GetParam();
    Scratch.Write("out.obj", Pattern(c.OldSize, 99));
    ScopedHandle file(CreateFileA((Scratch / "out.obj").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file.Valid());
    std::string expected;
    {
        TBufferedWriteStream stream(file.Get(), true);
        for (size_t i = 0; i < c.Writes.size(); ++i) {
            std::string data = Pattern(c.Writes[i], static_cast<unsigned>(i * 7));
            EXPECT_EQ(stream.Write(data.data(), c.Writes[i]), c.Writes[i]);
            expected += data;
        }
        EXPECT_EQ(HandleFileSize(file.Get()), c.OnDiskBeforeTheEnd);
        // Without Finish the destructor at the end of this scope has to write the buffered bytes
        // and cut the file.
        if (c.Finish) {
            EXPECT_TRUE(stream.Finish());
        }
    }
    EXPECT_TRUE(ReadFromStart(file.Get()) == expected);
}

// Writes of 100 and 200 bytes fit the buffer, so the old size stands until the end and then
// becomes 300. With nothing written the file ends up empty. In FullBlockBeforeTheEnd the 10 bytes
// push out the full buffer, and the size drops from 900000 to 524288 at once.
INSTANTIATE_TEST_SUITE_P(
    OlderVersions, ReplacingWrite,
    testing::Values(ReplaceCase{"LongerOldFile", 5000, {100, 200}, true, 5000},
                    ReplaceCase{"ShorterOldFile", 10, {100, 200}, true, 10},
                    ReplaceCase{"SameSize", 300, {100, 200}, true, 300},
                    ReplaceCase{"NothingWritten", 5000, {}, true, 5000},
                    ReplaceCase{"DestroyedWithoutFinish", 5000, {100, 200}, false, 5000},
                    // The first block goes out before the length is known:
                    // the older bytes are cut off before it.
                    ReplaceCase{"FullBlockBeforeTheEnd", 900000, {Buffer, 10}, true, Buffer},
                    ReplaceCase{"DirectWrite", 900000, {Buffer + 1}, true, Buffer + 1}),
    [](const testing::TestParamInfo<ReplaceCase>& info) { return std::string(info.param.Name); });

// Gives the streams a handle opened for reading, so that writing through it and cutting the file
// fail.
class BufferedWriteFailure : public testing::Test {
protected:
    void SetUp() override {
        Scratch.Write("readonly.obj", "");
        ReadOnly = OpenForReading(Scratch / "readonly.obj");
        ASSERT_NE(ReadOnly, INVALID_HANDLE_VALUE);
    }
    // Runs after the test body, so a stream declared there is destroyed while the handle is still
    // open.
    void TearDown() override { CloseHandle(ReadOnly); }

    ScratchDir Scratch;
    HANDLE ReadOnly = INVALID_HANDLE_VALUE;
};

TEST_F(BufferedWriteFailure, FlushReportsAHandleThatTakesNothing) {
    TBufferedWriteStream stream(ReadOnly);
    // Succeeds because the bytes only go into the buffer; the handle is first used by the flush.
    EXPECT_EQ(stream.Write("abc", 3), 3);
    EXPECT_FALSE(stream.Flush());
    EXPECT_TRUE(stream.Flush()) << "the failed bytes are dropped, not retried";
}

TEST_F(BufferedWriteFailure, FinishReportsAFileThatCannotBeCut) {
    TBufferedWriteStream stream(ReadOnly, true);
    // Accepted into the buffer, so the failure does not show before Finish.
    EXPECT_EQ(stream.Write("abc", 3), 3);
    EXPECT_FALSE(stream.Finish());
    EXPECT_TRUE(stream.Finish()) << "the bytes are dropped, not retried";
}

TEST_F(BufferedWriteFailure, WritesNeedingTheHandleReturnZero) {
    TBufferedWriteStream stream(ReadOnly);
    std::string big(Buffer + 1, 'x');
    // Too large for the buffer, so it goes straight to the handle and fails. The next write fits
    // exactly and is accepted, and the single byte after it forces the flush that fails.
    EXPECT_EQ(stream.Write(big.data(), Buffer + 1), 0);
    EXPECT_EQ(stream.Write(big.data(), Buffer), Buffer);
    EXPECT_EQ(stream.Write(big.data(), 1), 0) << "the flush before it failed";
    // Failed writes do not move the position, while the accepted bytes still count although the
    // flush lost them.
    EXPECT_EQ(stream.Seek(0, soCurrent), Buffer);
}

TEST(BufferedWriteBuffer, GoesBackToThePool) {
    ScratchDir scratch;
    ScopedHandle file(CreateForWriting(scratch / "a.obj"));
    // Leaves at least one free buffer in the pool before the count is taken, so the five streams
    // below can reuse it. A stream that kept its buffer would raise the count.
    delete new TBufferedWriteStream(file.Get());
    size_t held = BufferPool().WriteBufferCount();
    for (int i = 0; i < 5; ++i)
        delete new TBufferedWriteStream(file.Get());
    EXPECT_EQ(BufferPool().WriteBufferCount(), held);
}

} // namespace
