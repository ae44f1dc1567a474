// The stream interface and the plain handle, file and memory streams.
#include "streams/FileStreams.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

ENotSupportedError::ENotSupportedError(const std::string& Operation)
    : EStreamError(Operation + " is not supported") {
}

EFileOpenError::EFileOpenError(const std::string& FileName)
    : EStreamError("Cannot open file \"" + FileName + "\"") {
}

// Measures by moving to the end and back, so it needs a working Seek and disturbs the position
// until the last call restores it.
int64_t TStream::Size() {
    int64_t position = Seek(0, soCurrent);
    int64_t size = Seek(0, soEnd);
    Seek(position, soBeginning);
    return size;
}

void TStream::SetSize32(int32_t NewSize) {
    SetSize(NewSize);
}

// The base versions of SetSize, Read, Write and Seek throw, so a derived stream overrides just the
// operations it supports.
void TStream::SetSize(int64_t) {
    throw ENotSupportedError("SetSize");
}

int32_t TStream::Read(void*, int32_t) {
    throw ENotSupportedError("Read");
}

int32_t TStream::Write(const void*, int32_t) {
    throw ENotSupportedError("Write");
}

int64_t TStream::Seek32(int32_t Offset, TSeekOrigin Origin) {
    return Seek(static_cast<int64_t>(Offset), Origin);
}

int64_t TStream::Seek(int64_t, TSeekOrigin) {
    throw ENotSupportedError("Seek");
}

// ---- THandleStream ------------------------------------------------------------

void THandleStream::SetSize(int64_t NewSize) {
    // SetEndOfFile cuts or extends the file at the current file pointer, so the seek has to come
    // first. The stream is left positioned at the new end.
    Seek(NewSize, soBeginning);
    SetEndOfFile(FHandle);
}

int32_t THandleStream::Read(void* Buffer, int32_t Count) {
    DWORD done = 0;
    // The Count test comes before the cast, because a negative count would turn into a huge DWORD.
    // A failed read returns 0, the same as the end of the file.
    if (Count <= 0 || !ReadFile(FHandle, Buffer, static_cast<DWORD>(Count), &done, nullptr))
        return 0;
    return static_cast<int32_t>(done);
}

int32_t THandleStream::Write(const void* Buffer, int32_t Count) {
    DWORD done = 0;
    if (Count <= 0 || !WriteFile(FHandle, Buffer, static_cast<DWORD>(Count), &done, nullptr))
        return 0;
    return static_cast<int32_t>(done);
}

int64_t THandleStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    LARGE_INTEGER distance, position;
    distance.QuadPart = Offset;
    // Origin is handed to Windows unchanged, so the values of TSeekOrigin must equal FILE_BEGIN,
    // FILE_CURRENT and FILE_END.
    if (!SetFilePointerEx(FHandle, distance, &position, Origin))
        return -1;
    return position.QuadPart;
}

// ---- TFileStream --------------------------------------------------------------

static HANDLE OpenForReading(const std::string& FileName) {
    HANDLE handle = CreateFileA(FileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileA reports failure with INVALID_HANDLE_VALUE, not null. The throw leaves the
    // constructor while its base is still being initialised, so the destructor does not run and no
    // bad handle is closed.
    if (handle == INVALID_HANDLE_VALUE)
        throw EFileOpenError(FileName);
    return handle;
}

TFileStream::TFileStream(const std::string& FileName) : THandleStream(OpenForReading(FileName)) {
}

// The handle was opened by this class's constructor, so it is closed here.
TFileStream::~TFileStream() {
    CloseHandle(FHandle);
}

// ---- TFileImageStream ---------------------------------------------------------

TFileImageStream::TFileImageStream(HANDLE Handle, int64_t FileSize) {
    // The upper limit also keeps the size passed to ReadFile below within a DWORD.
    if (FileSize < 0 || FileSize > INT32_MAX)
        throw EStreamError("Cannot read file");
    FBytes.resize(static_cast<size_t>(FileSize));
    size_t got = 0;
    DWORD done = 0;
    // One read normally; a file that shrank meanwhile ends where reading did.
    while (
        got < FBytes.size() &&
        ReadFile(Handle, &FBytes[got], static_cast<DWORD>(FBytes.size() - got), &done, nullptr) &&
        done > 0)
        got += done;
    FBytes.resize(got);
}

int32_t TFileImageStream::Read(void* Buffer, int32_t Count) {
    // Seek accepts positions behind the end, so this can be negative; such a read returns 0.
    int64_t available = static_cast<int64_t>(FBytes.size()) - FPosition;
    if (Count <= 0 || available <= 0)
        return 0;
    int32_t n = static_cast<int32_t>(std::min<int64_t>(Count, available));
    std::memcpy(Buffer, FBytes.data() + FPosition, n);
    FPosition += n;
    return n;
}

int64_t TFileImageStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    int64_t base = Origin == soCurrent ? FPosition
                   : Origin == soEnd   ? static_cast<int64_t>(FBytes.size())
                                       : 0;
    // A target before the start is refused and the old position kept.
    if (base + Offset < 0)
        return -1;
    FPosition = base + Offset;
    return FPosition;
}

// ---- TMemoryStream ------------------------------------------------------------

int32_t TMemoryStream::Read(void* Buffer, int32_t Count) {
    int64_t available = static_cast<int64_t>(FData.size()) - FPosition;
    if (Count <= 0 || available <= 0)
        return 0;
    int32_t n = static_cast<int32_t>(std::min<int64_t>(Count, available));
    std::memcpy(Buffer, FData.data() + FPosition, n);
    FPosition += n;
    return n;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    int64_t size = static_cast<int64_t>(FData.size());
    int64_t base = Origin == soCurrent ? FPosition : Origin == soEnd ? size : 0;
    // Out-of-range targets are pulled to the nearest end instead of being refused as in
    // TFileImageStream. With 10 bytes, offset 50 from the beginning gives 10, and -20 from the end
    // gives 0.
    FPosition = std::clamp<int64_t>(base + Offset, 0, size);
    return FPosition;
}
