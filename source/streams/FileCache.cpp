// Whole-file cache entries and the readers that serve them.
#include "streams/FileStreams.h"

#include <algorithm>
#include <cstring>

TFileCache::TFileCache(HANDLE Handle, int32_t Size) : FSize(Size) {
    FReaders.reserve(10);
    TInjectStream source(Handle, std::string());
    if (source.ConvertedSize() > 0)
        FSize = source.ConvertedSize();
    if (FSize <= 0) {
        FSize = 0;
        return;
    }
    // Not zeroed: every byte kept is read.
    FOwned.reset(new char[FSize]);
    FData = FOwned.get();
    // A file that shrank since its size was taken keeps what it still holds.
    int32_t filled = 0;
    while (filled < FSize) {
        int32_t done = source.Read(FOwned.get() + filled, FSize - filled);
        if (done <= 0)
            break;
        filled += done;
    }
    FSize = filled;
}

TFileCache::TFileCache(const char* Data, int32_t Size, std::shared_ptr<const void> Keeper)
    : FData(Data), FSize(Size), FKeeper(std::move(Keeper)) {
}

TFileCache::~TFileCache() {
    for (TFileCacheReaderStream* reader : FReaders) {
        reader->FCache = nullptr;
        delete reader;
    }
}

TFileCacheReaderStream::TFileCacheReaderStream(TFileCache* Cache) : FCache(Cache), FPosition(0) {
    FCache->FReaders.push_back(this);
}

TFileCacheReaderStream::~TFileCacheReaderStream() {
    if (!FCache)
        return;
    auto& readers = FCache->FReaders;
    // A reader deleted before its entry leaves the list, so the entry does not delete it a second
    // time.
    readers.erase(std::find(readers.begin(), readers.end(), this));
}

int32_t TFileCacheReaderStream::Read(void* Buffer, int32_t Count) {
    if (FPosition < 0 || Count < 0 || !FCache)
        return 0;
    int32_t n = FCache->FSize - FPosition;
    if (n <= 0)
        return 0;
    n = std::min(n, Count);
    std::memcpy(Buffer, FCache->FData + FPosition, n);
    FPosition += n;
    return n;
}

int64_t TFileCacheReaderStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    const int32_t size = FCache ? FCache->FSize : 0;
    // Only the low 32 bits count; the sum is taken wide so that it cannot overflow.
    const int64_t offset = static_cast<int32_t>(Offset);
    int64_t position = FPosition;
    switch (Origin) {
    case soBeginning:
        position = offset;
        break;
    case soCurrent:
        position += offset;
        break;
    case soEnd:
        position = size + offset;
        break;
    }
    // With a size of 100, seeking 50 on from position 90 stops at 100, where reads give 0.
    FPosition = static_cast<int32_t>(std::clamp<int64_t>(position, 0, size));
    return FPosition;
}

// The entry lists the new reader and frees it at its own destruction unless it was deleted
// earlier.
TFileCacheReaderStream* CreateReader(TFileCache* Entry) {
    return new TFileCacheReaderStream(Entry);
}
