#include "parallel/WorkerPipe.h"

#include <algorithm>
#include <string>

#include "ByteCursor.h"

namespace {

// A pipe may take fewer bytes than asked, so the loop goes on from where the last write stopped. A
// write of zero bytes counts as failure, or the loop would never end.
bool WriteAll(HANDLE Pipe, const char* Data, size_t Size) {
    while (Size > 0) {
        DWORD written = 0;
        if (!WriteFile(Pipe, Data, static_cast<DWORD>(Size), &written, nullptr) || written == 0)
            return false;
        Data += written;
        Size -= written;
    }
    return true;
}

// What one read asks the pipe for, more when a larger record is cut.
constexpr size_t ReadChunkBytes = 64 * 1024;

} // namespace

void TRecordBatch::Add(const TWorkerRecord& Record) {
    const std::string bytes = EncodeRecord(Record);
    TByteWriter<std::string>(FFrames)
        .WriteU32(static_cast<uint32_t>(bytes.size()))
        .WriteBytes(bytes);
}

bool TRecordBatch::Flush(HANDLE Pipe) {
    const bool written = WriteAll(Pipe, FFrames.data(), FFrames.size());
    FFrames.clear();
    return written;
}

bool WriteRecord(HANDLE Pipe, const TWorkerRecord& Record) {
    TRecordBatch batch;
    batch.Add(Record);
    return batch.Flush(Pipe);
}

TFrame FrameAt(const char* Bytes, size_t Size, uint32_t& RecordSize) {
    if (Size < 4 || !TByteCursor(Bytes, 4).ReadU32(RecordSize))
        return TFrame::Incomplete;
    if (RecordSize > MaxRecordBytes)
        return TFrame::Bad;
    return Size - 4 >= RecordSize ? TFrame::Whole : TFrame::Incomplete;
}

bool TRecordReader::Read(TWorkerRecord& Record) {
    for (;;) {
        uint32_t size = 0;
        const size_t have = FBuffer.size() - FStart;
        switch (FrameAt(FBuffer.data() + FStart, have, size)) {
        case TFrame::Bad:
            return false;
        case TFrame::Whole: {
            const bool decoded = DecodeRecord(FBuffer.substr(FStart + 4, size), Record);
            FStart += 4 + size;
            return decoded;
        }
        case TFrame::Incomplete:
            break;
        }
        FBuffer.erase(0, FStart);
        FStart = 0;
        const size_t want = std::max(ReadChunkBytes, have >= 4 ? 4 + size - have : 0);
        FBuffer.resize(have + want);
        DWORD got = 0;
        const BOOL read = ReadFile(FPipe, &FBuffer[have], static_cast<DWORD>(want), &got, nullptr);
        FBuffer.resize(have + (read ? got : 0));
        if (!read || got == 0)
            return false;
    }
}
