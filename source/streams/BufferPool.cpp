// The process-wide pool of large input/output buffers.
#include "streams/FileStreams.h"

#include <new>

// The first free buffer is reused with whatever its last user left in it; only when all are taken
// is a new one allocated.
void* TBufferPool::TBufferSet::Acquire() {
    for (size_t i = 0; i < Used.size(); ++i) {
        if (!Used[i]) {
            Used[i] = true;
            return Buffers[i];
        }
    }
    void* buffer = VirtualAlloc(nullptr, BufferSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!buffer)
        throw std::bad_alloc();
    Buffers.push_back(buffer);
    Used.push_back(true);
    return buffer;
}

// Trimming counts used and free buffers together. With five buffers of which 0, 3 and 4 are free,
// 4 and 3 are returned to the system and 0 stays.
void TBufferPool::TBufferSet::Release(void* Address) {
    for (size_t i = 0; i < Buffers.size(); ++i) {
        if (Buffers[i] == Address)
            Used[i] = false;
    }
    if (Buffers.size() <= KeptFreeBuffers)
        return;
    // The most recently added free buffers go back first.
    for (size_t i = Buffers.size(); i-- > 0 && Buffers.size() > KeptFreeBuffers;) {
        if (Used[i])
            continue;
        VirtualFree(Buffers[i], 0, MEM_RELEASE);
        // Both lists lose the same index to stay parallel, and walking downwards keeps the indexes
        // still to visit valid.
        Buffers.erase(Buffers.begin() + i);
        Used.erase(Used.begin() + i);
    }
}

void TBufferPool::TBufferSet::FreeAll() {
    for (void* buffer : Buffers)
        VirtualFree(buffer, 0, MEM_RELEASE);
    Buffers.clear();
    Used.clear();
}

TBufferPool::TBufferPool() : FWriteBuffers(WriteBufferSize), FReadBuffers(ReadBufferSize) {
}

TBufferPool::~TBufferPool() {
    FWriteBuffers.FreeAll();
    FReadBuffers.FreeAll();
}

TBufferPool& BufferPool() {
    static TBufferPool pool;
    return pool;
}
