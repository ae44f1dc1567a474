/*
 * Checks which buffers the pool hands out, keeps and gives back to Windows. The tests acquire and
 * release buffers, then compare addresses and counts and ask VirtualQuery about the state of the
 * memory. Write and read buffers are counted separately.
 */
#include "streams/FileStreams.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

// Works on an address whose memory is gone, since VirtualQuery looks at the address space and does
// not read the buffer. The answer holds as long as no later allocation has taken the same address.
bool IsReleased(void* Buffer) {
    MEMORY_BASIC_INFORMATION info{};
    VirtualQuery(Buffer, &info, sizeof info);
    return info.State == MEM_FREE;
}

// BaseAddress is rounded down to a page, so its equality with Buffer shows that the buffer starts
// on a page boundary.
bool IsCommittedReadWrite(void* Buffer, size_t Size) {
    MEMORY_BASIC_INFORMATION info{};
    VirtualQuery(Buffer, &info, sizeof info);
    return info.State == MEM_COMMIT && info.Protect == PAGE_READWRITE &&
           info.BaseAddress == Buffer && info.RegionSize >= Size;
}

TEST(BufferPool, BuffersArePagesOfTheirSize) {
    TBufferPool pool;
    void* write = pool.AcquireWriteBuffer();
    void* read = pool.AcquireReadBuffer();
    EXPECT_TRUE(IsCommittedReadWrite(write, TBufferPool::WriteBufferSize));
    EXPECT_TRUE(IsCommittedReadWrite(read, TBufferPool::ReadBufferSize));
    EXPECT_EQ(pool.WriteBufferCount(), 1u);
    EXPECT_EQ(pool.ReadBufferCount(), 1u);
}

TEST(BufferPool, FirstFreeSlotIsReused) {
    TBufferPool pool;
    void* a = pool.AcquireWriteBuffer();
    void* b = pool.AcquireWriteBuffer();
    void* c = pool.AcquireWriteBuffer();
    pool.ReleaseWriteBuffer(c);
    pool.ReleaseWriteBuffer(b);
    // b lies in the earlier slot and so comes back before c. The third request finds no free slot
    // and adds a fourth buffer.
    EXPECT_EQ(pool.AcquireWriteBuffer(), b);
    EXPECT_EQ(pool.AcquireWriteBuffer(), c);
    EXPECT_NE(pool.AcquireWriteBuffer(), a);
    EXPECT_EQ(pool.WriteBufferCount(), 4u);
}

TEST(BufferPool, ReleaseKeepsThreeFreeBuffers) {
    TBufferPool pool;
    void* buffers[4];
    for (void*& buffer : buffers)
        buffer = pool.AcquireWriteBuffer();
    // The count is 4 at the first release and 3 from then on, so the other three buffers stay
    // committed for reuse.
    for (void* buffer : buffers)
        pool.ReleaseWriteBuffer(buffer);
    EXPECT_EQ(pool.WriteBufferCount(), 3u);
    // The first release found four buffers and gave its own back.
    EXPECT_TRUE(IsReleased(buffers[0]));
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(IsCommittedReadWrite(buffers[i], TBufferPool::WriteBufferSize)) << i;
}

TEST(BufferPool, BuffersInUseAreNeverGivenBack) {
    TBufferPool pool;
    void* buffers[5];
    for (void*& buffer : buffers)
        buffer = pool.AcquireReadBuffer();
    // Buffers in use count towards the limit: with five held, the released one goes back at once
    // although no other is free.
    pool.ReleaseReadBuffer(buffers[2]);
    EXPECT_EQ(pool.ReadBufferCount(), 4u);
    EXPECT_TRUE(IsReleased(buffers[2]));
    for (int i : {0, 1, 3, 4})
        EXPECT_TRUE(IsCommittedReadWrite(buffers[i], TBufferPool::ReadBufferSize)) << i;
}

TEST(BufferPool, SizesAreKeptApart) {
    TBufferPool pool;
    void* write = pool.AcquireWriteBuffer();
    pool.ReleaseWriteBuffer(write);
    EXPECT_NE(pool.AcquireReadBuffer(), write);
    EXPECT_EQ(pool.AcquireWriteBuffer(), write);
    EXPECT_EQ(pool.WriteBufferCount(), 1u);
    EXPECT_EQ(pool.ReadBufferCount(), 1u);
}

TEST(BufferPool, DestructionFreesBuffersStillHandedOut) {
    void* write;
    void* read;
    {
        // The inner scope ends the pool with one buffer in use and one free, and both must be gone
        // afterwards.
        TBufferPool pool;
        write = pool.AcquireWriteBuffer();
        read = pool.AcquireReadBuffer();
        pool.ReleaseReadBuffer(read);
    }
    EXPECT_TRUE(IsReleased(write));
    EXPECT_TRUE(IsReleased(read));
}

} // namespace
