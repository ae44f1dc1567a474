// Buffered output (object and assembler files) and buffered input (object
// files read by the dependency check).
#include "streams/FileStreams.h"

#include <cstring>

namespace {

constexpr int32_t WriteBufferSize = static_cast<int32_t>(TBufferPool::WriteBufferSize);

// The object reader asks mostly for 1, 2, 4 and 8 bytes: fixed-size copies
// compile to single moves instead of a call of the general routine.
inline void CopySmall(void* To, const char* From, int32_t Count) {
    switch (Count) {
    case 1:
        std::memcpy(To, From, 1);
        break;
    case 2:
        std::memcpy(To, From, 2);
        break;
    case 3:
        std::memcpy(To, From, 2);
        std::memcpy(static_cast<char*>(To) + 2, From + 2, 1);
        break;
    case 4:
        std::memcpy(To, From, 4);
        break;
    case 8:
        std::memcpy(To, From, 8);
        break;
    default:
        std::memcpy(To, From, Count);
    }
}

} // namespace

// ---- TBufferedWriteStream -----------------------------------------------------

TBufferedWriteStream::TBufferedWriteStream(HANDLE Handle, bool Replacing)
    : THandleStream(Handle), FBuffered(0),
      FBuffer(static_cast<char*>(BufferPool().AcquireWriteBuffer())), FPosition(0),
      FReplacing(Replacing) {
}

TBufferedWriteStream::~TBufferedWriteStream() {
    // Flushed before the buffer goes back to the pool, which may hand it to another stream.
    Flush();
    BufferPool().ReleaseWriteBuffer(FBuffer);
}

bool TBufferedWriteStream::CutReplacedFile(int64_t Length) {
    if (!FReplacing)
        return true;
    // Cleared first so that the cut happens once: a second one would remove bytes already written.
    FReplacing = false;
    // The end is set at Length, and the new bytes go in from the start.
    LARGE_INTEGER end, start;
    // With 1000 old bytes and Length 600, the file is ended at 600 and the pointer returns to 0
    // for the new bytes.
    end.QuadPart = Length;
    start.QuadPart = 0;
    return SetFilePointerEx(FHandle, end, nullptr, FILE_BEGIN) && SetEndOfFile(FHandle) &&
           SetFilePointerEx(FHandle, start, nullptr, FILE_BEGIN);
}

bool TBufferedWriteStream::WriteToHandle(const void* Buffer, int32_t Count) {
    // A write before Finish: the final length is not known yet.
    if (!CutReplacedFile(0))
        return false;
    const char* data = static_cast<const char*>(Buffer);
    while (Count > 0) {
        int32_t done = THandleStream::Write(data, Count);
        if (done <= 0)
            return false;
        data += done;
        Count -= done;
    }
    return true;
}

bool TBufferedWriteStream::Flush() {
    if (FBuffered <= 0)
        return true;
    bool written = WriteToHandle(FBuffer, FBuffered);
    FBuffered = 0;
    return written;
}

bool TBufferedWriteStream::Whole(std::string& Bytes) const {
    // FPosition counts the bytes accepted, FBuffered those still here. After a flush of 100 bytes
    // and a write of 20 they are 120 and 20, and the start is no longer at hand.
    if (FBuffered != FPosition)
        return false;
    Bytes.assign(FBuffer, static_cast<size_t>(FBuffered));
    return true;
}

bool TBufferedWriteStream::Finish() {
    // Nothing has reached the file yet exactly when the buffer holds it all.
    if (FBuffered == FPosition && !CutReplacedFile(FPosition)) {
        // Dropped so that the destructor's flush does not write them over a file that could not be
        // cut.
        FBuffered = 0;
        return false;
    }
    // After a cut to the final length, the cut to 0 in WriteToHandle does nothing, as FReplacing
    // is already false.
    return Flush();
}

int32_t TBufferedWriteStream::Write(const void* Buffer, int32_t Count) {
    if (Count <= 0)
        return 0;
    // The sum is taken in 64 bits, since a large Count could overflow 32. With 524000 bytes
    // buffered, 300 more make 524300, above 524288, so the buffer is written out first; an exact
    // fit stays buffered.
    if (static_cast<int64_t>(FBuffered) + Count > WriteBufferSize && !Flush())
        return 0;
    // Such a Count has forced the flush above, so the buffer is empty and a direct write keeps the
    // bytes in order.
    if (Count > WriteBufferSize) {
        if (!WriteToHandle(Buffer, Count))
            return 0;
    } else {
        std::memcpy(FBuffer + FBuffered, Buffer, Count);
        FBuffered += Count;
    }
    FPosition += Count;
    return Count;
}

int64_t TBufferedWriteStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    if (Offset != 0 || Origin != soCurrent)
        throw ENotSupportedError("Seek");
    return FPosition;
}

void TBufferedWriteStream::SetSize(int64_t) {
    throw ENotSupportedError("SetSize");
}

int32_t TBufferedWriteStream::Read(void*, int32_t) {
    throw ENotSupportedError("Read");
}

// ---- TBufferedReadStream ------------------------------------------------------

TBufferedReadStream::TBufferedReadStream(const std::string& FileName)
    : TFileStream(FileName), FBufferEnd(BufferSize), FBufferPos(BufferSize),
      FBuffer(static_cast<char*>(BufferPool().AcquireReadBuffer())), FPosition(0) {
}

TBufferedReadStream::~TBufferedReadStream() {
    BufferPool().ReleaseReadBuffer(FBuffer);
}

int32_t TBufferedReadStream::Read(void* Buffer, int32_t Count) {
    if (Count <= 0)
        return 0;
    int32_t available = FBufferEnd - FBufferPos;
    if (available >= Count) {
        CopySmall(Buffer, FBuffer + FBufferPos, Count);
        FBufferPos += Count;
        FPosition += Count;
        return Count;
    }
    if (available > 0) {
        std::memcpy(Buffer, FBuffer + FBufferPos, available);
        FBufferPos += available;
        FPosition += available;
    } else {
        available = 0;
    }
    // A short block was the last of the file: no further read is tried until a seek empties the
    // buffer.
    if (FBufferEnd < BufferSize)
        return available;
    FBufferPos = 0;
    FBufferEnd = THandleStream::Read(FBuffer, BufferSize);
    // With 8 bytes left and 20 asked for, 8 were copied above and the inner call gives the other
    // 12 from the new block, or fewer at the end of the file.
    return available + Read(static_cast<char*>(Buffer) + available, Count - available);
}

int64_t TBufferedReadStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    if (Origin == soCurrent) {
        int64_t target = static_cast<int64_t>(FBufferPos) + Offset;
        if (target >= 0 && target < FBufferEnd) {
            FBufferPos = static_cast<int32_t>(target);
            FPosition += Offset;
            return FPosition;
        }
        // The handle stands at the end of the block read, not at FPosition, so the move is made
        // absolute: from 100, an Offset of 20000 becomes 20100 from the start.
        Offset += FPosition;
        Origin = soBeginning;
    }
    // The old block does not match the handle's new place. Emptying also clears the mark of a
    // short last block, so reading can go on after the end was reached.
    EmptyBuffer();
    FPosition = THandleStream::Seek(Offset, Origin);
    return FPosition;
}

int32_t TBufferedReadStream::Write(const void*, int32_t) {
    throw ENotSupportedError("Write");
}

void TBufferedReadStream::SetSize(int64_t) {
    throw ENotSupportedError("SetSize");
}
