#include "WholeFiles.h"

#include <windows.h>

namespace stage::util {
namespace {

// Reads in pieces until a read comes back empty, so the size is never asked
// for and a file that grows while read is taken as far as it went.
template <typename Buffer> bool ReadInto(const std::string& Name, Buffer& Contents) {
    HANDLE file = CreateFileA(Name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    char piece[32768];
    DWORD got = 0;
    bool ok;
    while ((ok = ReadFile(file, piece, sizeof piece, &got, nullptr) != 0) && got > 0)
        Contents.insert(Contents.end(), piece, piece + got);
    CloseHandle(file);
    return ok;
}

} // namespace

bool ReadWholeFile(const std::string& Name, std::string& Contents) {
    return ReadInto(Name, Contents);
}

bool ReadWholeFile(const std::string& Name, std::vector<uint8_t>& Contents) {
    return ReadInto(Name, Contents);
}

bool WriteWholeFile(const std::string& Name, const std::vector<uint8_t>& Bytes) {
    HANDLE file = CreateFileA(Name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok =
        WriteFile(file, Bytes.data(), static_cast<DWORD>(Bytes.size()), &written, nullptr) &&
        written == Bytes.size();
    return CloseHandle(file) && ok;
}

} // namespace stage::util
