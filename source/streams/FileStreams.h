// The streams through which the driver moves file data: the stream interface,
// plain handle, file and memory streams, the pool of large page buffers, the
// buffered output and object-file input streams, the stream that puts text in
// front of a source, and the whole-file cache of headers.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class EStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "<Operation> is not supported": Operation is "Read", "Write", "Seek" or "SetSize".
class ENotSupportedError : public EStreamError {
public:
    explicit ENotSupportedError(const std::string& Operation);
};

// A file stream could not open its file.
class EFileOpenError : public EStreamError {
public:
    explicit EFileOpenError(const std::string& FileName);
};

enum TSeekOrigin : uint16_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// The stream interface. Every operation a stream does not override raises the
// not-supported error; Size works through Seek.
class TStream {
public:
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;
    virtual ~TStream() = default;

    // Seeks to the current position, to the end, and back again.
    virtual int64_t Size();
    virtual void SetSize32(int32_t NewSize);
    virtual void SetSize(int64_t NewSize);
    // Bytes read; 0 at the end.
    virtual int32_t Read(void* Buffer, int32_t Count);
    // Bytes written; 0 when nothing could be written.
    virtual int32_t Write(const void* Buffer, int32_t Count);
    // Widens Offset and calls the 64-bit Seek.
    virtual int64_t Seek32(int32_t Offset, TSeekOrigin Origin);
    virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin);
};

// A stream over an operating-system file handle that it never closes.
class THandleStream : public TStream {
public:
    explicit THandleStream(HANDLE Handle) : FHandle(Handle) {}

    HANDLE Handle() const { return FHandle; }

    void SetSize(int64_t NewSize) override;
    // A failed read reads as the end of the file.
    int32_t Read(void* Buffer, int32_t Count) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    // -1 when the operating system refuses the move.
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

protected:
    HANDLE FHandle;
};

// A handle stream that opens a file for reading by name (others may read, not
// write) and closes it when destroyed.
class TFileStream : public THandleStream {
public:
    explicit TFileStream(const std::string& FileName);
    ~TFileStream() override;
};

// The bytes of a file, read whole, read and sought as the file itself would
// be: a seek may go past the end, where reads give nothing, and one before
// the start gives -1 and leaves the position.
class TFileImageStream : public TStream {
public:
    // Reads the open file whole, from its start; raises when it cannot.
    TFileImageStream(HANDLE Handle, int64_t FileSize);

    int64_t Size() override { return static_cast<int64_t>(FBytes.size()); }
    int32_t Read(void* Buffer, int32_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

private:
    std::string FBytes;
    int64_t FPosition = 0;
};

// A read-only stream over a byte string that it owns.
class TMemoryStream : public TStream {
public:
    explicit TMemoryStream(std::string Data) : FData(std::move(Data)) {}

    int64_t Size() override { return static_cast<int64_t>(FData.size()); }
    int32_t Read(void* Buffer, int32_t Count) override;
    // Clamped to 0 .. Size.
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

private:
    std::string FData;
    int64_t FPosition = 0;
};

// ---- Buffer pool -------------------------------------------------------------

// Process-wide pool of page buffers taken from the operating system, outside
// the heap, and reused from file to file. At most three free buffers of each
// size are kept.
class TBufferPool {
public:
    static constexpr size_t WriteBufferSize = 524288; // 512 KiB
    static constexpr size_t ReadBufferSize = 12288;   // 12 KiB
    static constexpr size_t KeptFreeBuffers = 3;

    TBufferPool();
    // Returns every buffer to the operating system, handed out or not.
    ~TBufferPool();
    TBufferPool(const TBufferPool&) = delete;
    TBufferPool& operator=(const TBufferPool&) = delete;

    void* AcquireWriteBuffer() { return FWriteBuffers.Acquire(); }
    void ReleaseWriteBuffer(void* Address) { FWriteBuffers.Release(Address); }
    void* AcquireReadBuffer() { return FReadBuffers.Acquire(); }
    void ReleaseReadBuffer(void* Address) { FReadBuffers.Release(Address); }

    // Buffers the pool holds, in use or free.
    size_t WriteBufferCount() const { return FWriteBuffers.Buffers.size(); }
    size_t ReadBufferCount() const { return FReadBuffers.Buffers.size(); }

private:
    // One size of buffers: two parallel lists, the buffer and whether it is
    // handed out.
    struct TBufferSet {
        explicit TBufferSet(size_t Size) : BufferSize(Size) {}
        void* Acquire();
        void Release(void* Address);
        void FreeAll();

        size_t BufferSize;
        std::vector<void*> Buffers;
        std::vector<bool> Used;
    };

    TBufferSet FWriteBuffers;
    TBufferSet FReadBuffers;
};

// The pool, created on first call and freed at process end.
TBufferPool& BufferPool();

// ---- Buffered streams ----------------------------------------------------------

// Write-only stream that gathers small writes into one 512 KiB pool buffer.
// The handle stays open; its owner destroys the stream before closing it.
//
// With Replacing, the handle's file may still hold an older version, opened
// without truncation: rewriting an object of the same size then frees and
// allocates no disk blocks. Before the first bytes reach the file it is cut:
// to its final length when Finish finds everything still in the buffer, else
// to nothing. No older byte is ever left behind the new ones.
class TBufferedWriteStream : public THandleStream {
public:
    explicit TBufferedWriteStream(HANDLE Handle, bool Replacing = false);
    // Flushes; a failure here goes unreported (call Finish first to know).
    ~TBufferedWriteStream() override;

    // Writes the buffered bytes to the handle; false when the operating system
    // took fewer than all of them (they are dropped).
    bool Flush();
    // The last flush of the file: false when it, or cutting a replaced file
    // to its length, failed.
    bool Finish();
    // Drops the buffered bytes unwritten: for an output that is thrown away.
    void Discard() { FBuffered = 0; }
    // The file's bytes while none has reached the file yet (the buffer holds
    // them all); false once some have.
    bool Whole(std::string& Bytes) const;

    // Count above the buffer size goes straight to the handle after a flush.
    // 0 when a flush or a direct write fails.
    int32_t Write(const void* Buffer, int32_t Count) override;
    // Only Seek(0, soCurrent), which gives the bytes accepted so far.
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t NewSize) override;
    int32_t Read(void* Buffer, int32_t Count) override;

private:
    bool WriteToHandle(const void* Buffer, int32_t Count);
    // Cuts a replaced file to Length once, before its first write.
    bool CutReplacedFile(int64_t Length);

    int32_t FBuffered;
    char* FBuffer;
    int64_t FPosition;
    bool FReplacing;
};

// Read-only stream over a file opened by name, served in 12 KiB blocks from a
// pool buffer; seeks inside the buffered window move no data.
class TBufferedReadStream : public TFileStream {
public:
    explicit TBufferedReadStream(const std::string& FileName);
    ~TBufferedReadStream() override;

    int32_t Read(void* Buffer, int32_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    void SetSize(int64_t NewSize) override;

private:
    static constexpr int32_t BufferSize = static_cast<int32_t>(TBufferPool::ReadBufferSize);
    void EmptyBuffer() { FBufferPos = FBufferEnd = BufferSize; }

    // Invariant: FPosition is the file offset of FBuffer[FBufferPos].
    // FBufferPos == FBufferEnd == BufferSize is the empty state; an FBufferEnd
    // below BufferSize means the last refill reached the end of the file.
    int32_t FBufferEnd;
    int32_t FBufferPos;
    char* FBuffer;
    int64_t FPosition;
};

// ---- Injected source stream -------------------------------------------------

enum TSourceEncoding : uint8_t {
    seNone = 0,
    seUtf8 = 1,
    seUtf16BE = 2,
    seUtf16LE = 3,
    seUtf32BE = 4,
    seUtf32LE = 5,
};

// Read-only stream over an open file that delivers Text first and the file
// after it. A UTF-8 file gets Text in UTF-8 behind its byte-order mark; a
// UTF-16 or UTF-32 file is read whole by the constructor and delivered as
// UTF-8 with the mark in front. The handle stays open.
class TInjectStream : public THandleStream {
public:
    // Text is in the ANSI code page, possibly empty.
    TInjectStream(HANDLE Handle, const std::string& Text);

    int32_t Read(void* Buffer, int32_t Count) override;
    // Any target from 0 up; negative targets become 0.
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    void SetSize(int64_t NewSize) override;

    TSourceEncoding Encoding() const { return FEncoding; }
    // Length of the delivered content after a UTF-16 or UTF-32 conversion
    // (the whole content then); 0 otherwise.
    int32_t ConvertedSize() const { return FConvertedSize; }

private:
    void DetectEncoding();
    int32_t ReadHead(int32_t Count);
    void HandleTo(int64_t FileOffset);

    // Bytes delivered before the file part.
    std::string FPrefix;
    int64_t FPosition = 0;
    // Bytes of the file read while looking for a byte-order mark; unread ones are 0.
    int32_t FHeadCount = 0;
    uint8_t FHead[4] = {0, 0, 0, 0};
    TSourceEncoding FEncoding = seNone;
    int32_t FConvertedSize = 0;
    // File offset where the file part begins.
    int64_t FFileStart = 0;
};

// A read stream over a file the compiler opens. A file that begins with a
// UTF-16 or UTF-32 byte-order mark is decoded to UTF-8 through an injected
// source stream with no text, so that the compiler never sees its raw bytes;
// any other file (ANSI, UTF-8) is read from the handle as it is. The handle
// stays open; the caller owns the stream.
TStream* CreateSourceReadStream(HANDLE Handle);

// ---- File cache ---------------------------------------------------------------

class TFileCacheReaderStream;

// The whole content of one file, read once and served from memory for the run,
// as an injected source stream with no text delivers it (UTF-16 and UTF-32
// converted to UTF-8).
class TFileCache {
public:
    // Reads the file behind Handle, whose size is Size bytes; the caller
    // closes Handle afterwards.
    TFileCache(HANDLE Handle, int32_t Size);
    // Serves Size bytes at Data, which Keeper holds (memory shared by the
    // processes of a run); nothing is copied.
    TFileCache(const char* Data, int32_t Size, std::shared_ptr<const void> Keeper);
    // Frees the content and every reader still open on it.
    ~TFileCache();
    TFileCache(const TFileCache&) = delete;
    TFileCache& operator=(const TFileCache&) = delete;

    const char* Data() const { return FData; }
    int32_t Size() const { return FSize; }
    size_t ReaderCount() const { return FReaders.size(); }

private:
    friend class TFileCacheReaderStream;

    const char* FData = nullptr;
    int32_t FSize;
    // What holds FData: this entry's own bytes, or a keeper's.
    std::unique_ptr<char[]> FOwned;
    std::shared_ptr<const void> FKeeper;
    // Open readers; owned: the ones left at destruction are freed.
    std::vector<TFileCacheReaderStream*> FReaders;
};

// One opening of a cached file, with its own position.
class TFileCacheReaderStream : public TStream {
public:
    explicit TFileCacheReaderStream(TFileCache* Cache);
    ~TFileCacheReaderStream() override;

    int32_t Read(void* Buffer, int32_t Count) override;
    // Uses the low 32 bits of Offset; the position is kept within 0 .. Size.
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

private:
    friend class TFileCache;

    TFileCache* FCache; // not owned; null once the entry has gone
    int32_t FPosition;
};

TFileCacheReaderStream* CreateReader(TFileCache* Entry);
