// Files and handles for the stream tests.
#pragma once

#include "TestSupport.h"
#include "streams/FileStreams.h"

#include <windows.h>

#include <initializer_list>
#include <string>

namespace ferrule::test {

// An operating-system handle closed when the object goes.
class ScopedHandle {
public:
    explicit ScopedHandle(HANDLE Handle) : FHandle(Handle) {}
    ~ScopedHandle() {
        if (FHandle != INVALID_HANDLE_VALUE)
            CloseHandle(FHandle);
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    HANDLE Get() const { return FHandle; }
    bool Valid() const { return FHandle != INVALID_HANDLE_VALUE; }

private:
    HANDLE FHandle;
};

inline HANDLE OpenForReading(const std::string& Path) {
    return CreateFileA(Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

inline HANDLE CreateForWriting(const std::string& Path) {
    return CreateFileA(Path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Where the operating system's file pointer of Handle stands.
inline int64_t HandlePosition(HANDLE Handle) {
    LARGE_INTEGER zero{}, position{};
    SetFilePointerEx(Handle, zero, &position, FILE_CURRENT);
    return position.QuadPart;
}

inline int64_t HandleFileSize(HANDLE Handle) {
    LARGE_INTEGER size{};
    GetFileSizeEx(Handle, &size);
    return size.QuadPart;
}

// The whole file behind Handle, read from its start.
inline std::string ReadFromStart(HANDLE Handle) {
    SetFilePointer(Handle, 0, nullptr, FILE_BEGIN);
    std::string text;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(Handle, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    return text;
}

inline std::string Bytes(std::initializer_list<int> Values) {
    std::string text;
    for (int value : Values)
        text += static_cast<char>(value);
    return text;
}

// Count bytes that differ from their neighbours and repeat only after 251.
inline std::string Pattern(size_t Count, unsigned Seed = 0) {
    std::string text(Count, '\0');
    for (size_t i = 0; i < Count; ++i)
        text[i] = static_cast<char>((i + Seed) % 251);
    return text;
}

// Everything Stream delivers from where it stands, in reads of Chunk bytes.
inline std::string ReadAll(TStream& Stream, int32_t Chunk = 4096) {
    std::string text, buffer(Chunk, '\0');
    for (int32_t n; (n = Stream.Read(buffer.data(), Chunk)) > 0;)
        text.append(buffer.data(), n);
    return text;
}

} // namespace ferrule::test
