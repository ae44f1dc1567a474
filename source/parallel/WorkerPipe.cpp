/*
 * Sends each encoded record as one frame, its length in four bytes and then its bytes, and on the
 * other end rebuilds the frame before DecodeRecord judges the content.
 */
#include "parallel/WorkerPipe.h"

#include <string>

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
    std::string frame(4, '\0');
    for (int i = 0; i < 4; ++i)
        frame[i] = static_cast<char>(bytes.size() >> (8 * i));
    frame += bytes;
    return WriteAll(Pipe, frame.data(), frame.size());
}

bool ReadRecord(HANDLE Pipe, TWorkerRecord& Record) {
    unsigned char head[4];
    if (!ReadAll(Pipe, reinterpret_cast<char*>(head), sizeof head))
        return false;
    const uint32_t size = head[0] | head[1] << 8 | head[2] << 16 | uint32_t(head[3]) << 24;
    // Checked before the buffer is allocated, so a garbled length cannot demand up to 4 GB.
    if (size > MaxRecordBytes)
        return false;
    std::string bytes(size, '\0');
    return ReadAll(Pipe, &bytes[0], size) && DecodeRecord(bytes, Record);
}
