/*
 * Checks that TFileImageStream, which reads through an open handle, behaves like
 * TBufferedReadStream over the same file. One test walks both streams through a shared table of
 * seeks and reads and compares each answer. The other gives the image stream a size larger than
 * the file and checks that the real end wins.
 */
#include "StreamTestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace ferrule::test;

namespace {

// A ReadCount of 0 compares the seek's answer alone, as after the refused targets -1 and -94.
struct TStep {
    int64_t Offset;
    TSeekOrigin Origin;
    int32_t ReadCount;
};

// Every seek answers, and every read after it delivers, as over the file. (A
// refused seek leaves the buffered stream's position undefined: only absolute
// seeks follow one.)
TEST(FileImageStream, SeeksAndReadsAsTheFileDoes) {
    ScratchDir scratch;
    const std::string content = Pattern(20000);
    scratch.Write("a.obj", content);
    ScopedHandle handle(OpenForReading(scratch / "a.obj"));
    ASSERT_TRUE(handle.Valid());
    TFileImageStream image(handle.Get(), int64_t(content.size()));
    TBufferedReadStream file(scratch / "a.obj");
    EXPECT_EQ(image.Size(), int64_t(content.size()));
    const TStep steps[] = {
        {0, soCurrent, 16},        {-16, soEnd, 16},         {0, soCurrent, 100},
        {-17, soEnd, 0},           {-20001, soEnd, 0},       {5, soBeginning, 3},
        {-6, soCurrent, 4},        {-100, soCurrent, 0},     {19990, soBeginning, 40},
        {1000000, soBeginning, 4}, {-1000000, soCurrent, 4}, {10, soEnd, 4},
        {0, soBeginning, 20000},   {65535, soCurrent, 1},    {0, soEnd, 1},
        {-1, soBeginning, 0},      {12287, soBeginning, 2}};
    // The position carries over between rows: reading 3 bytes at 5 leaves 8, so the next seek by
    // -6 lands on 2.
    for (const TStep& step : steps) {
        ASSERT_EQ(image.Seek(step.Offset, step.Origin), file.Seek(step.Offset, step.Origin))
            << step.Offset << " from " << step.Origin;
        std::string a(step.ReadCount, '\0'), b(step.ReadCount, '\0');
        // Trimming to the returned count makes the comparison cover the number of bytes too: at
        // 19990 a read of 40 must give 10.
        a.resize(image.Read(a.data(), step.ReadCount));
        b.resize(file.Read(b.data(), step.ReadCount));
        ASSERT_TRUE(a == b) << step.Offset << " from " << step.Origin;
    }
}

TEST(FileImageStream, FileShorterThanGivenEndsWhereReadingDid) {
    ScratchDir scratch;
    scratch.Write("a.obj", "abc");
    ScopedHandle handle(OpenForReading(scratch / "a.obj"));
    TFileImageStream image(handle.Get(), 10);
    EXPECT_EQ(image.Size(), 3);
    char bytes[8];
    EXPECT_EQ(image.Read(bytes, 8), 3);
    // A seek before the start is refused and leaves the position.
    EXPECT_EQ(image.Seek(1, soBeginning), 1);
    EXPECT_EQ(image.Seek(-2, soCurrent), -1);
    // The position is still 1, so "bc" is left.
    EXPECT_EQ(image.Read(bytes, 8), 2);
}

} // namespace
