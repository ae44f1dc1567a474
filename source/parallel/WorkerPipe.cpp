#include "parallel/WorkerPipe.h"

#include <string>

#include "ByteCursor.h"

namespace {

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

bool ReadAll(HANDLE Pipe, char* Data, size_t Size) {
    while (Size > 0) {
        DWORD read = 0;
        if (!ReadFile(Pipe, Data, static_cast<DWORD>(Size), &read, nullptr) || read == 0)
            return false;
        Data += read;
        Size -= read;
    }
    return true;
}

} // namespace

bool WriteRecord(HANDLE Pipe, const TWorkerRecord& Record) {
    const std::string bytes = EncodeRecord(Record);
    std::string frame;
    TByteWriter<std::string>(frame).WriteU32(static_cast<uint32_t>(bytes.size())).WriteBytes(bytes);
    return WriteAll(Pipe, frame.data(), frame.size());
}

bool ReadRecord(HANDLE Pipe, TWorkerRecord& Record) {
    char head[4];
    uint32_t size = 0;
    if (!ReadAll(Pipe, head, sizeof head) || !TByteCursor(head, sizeof head).ReadU32(size) ||
        size > MaxRecordBytes)
        return false;
    std::string bytes(size, '\0');
    return ReadAll(Pipe, &bytes[0], size) && DecodeRecord(bytes, Record);
}
