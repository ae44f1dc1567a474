// Benchmark-only: the least work a check of unchanged objects can do. Every
// object is opened and read once, whole, with one ReadFile; its dependency
// records are walked in memory; the date of every distinct recorded file is
// asked once (one attribute query, no open) and compared with the recorded
// one. No option text is compared and nothing is compiled.
//
//   automakefloor.exe object...
//
// Prints "objects: N", "up-to-date: M", "dates: K" (distinct files asked);
// exit code 0 when every object could be read and records a dependency.
#include "../DosStamp.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

std::unordered_map<std::string, int32_t> Dates;

int32_t DateOf(const std::string& Name) {
    auto found = Dates.find(Name);
    if (found != Dates.end())
        return found->second;
    WIN32_FILE_ATTRIBUTE_DATA data;
    int32_t date = -1;
    if (GetFileAttributesExA(Name.c_str(), GetFileExInfoStandard, &data) &&
        !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        date = DosStamp(data.ftLastWriteTime);
    return Dates.emplace(Name, date).first->second;
}

bool ReadWhole(const char* Name, std::vector<uint8_t>& Bytes) {
    HANDLE h = CreateFileA(Name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    Bytes.resize(GetFileSize(h, nullptr));
    DWORD got = 0;
    bool ok = ReadFile(h, Bytes.data(), DWORD(Bytes.size()), &got, nullptr) && got == Bytes.size();
    CloseHandle(h);
    return ok;
}

// Walks the records to the end of the dependency list. -1: unreadable or no
// dependency; 0: stale; 1: every recorded date matches.
int Judge(const std::vector<uint8_t>& B) {
    int dependencies = 0;
    for (size_t at = 0; at + 3 <= B.size();) {
        size_t body = at + 3, end = body + (B[at + 1] | B[at + 2] << 8);
        if (end > B.size())
            break;
        // Comment record of the dependency class: date (4), name length, name.
        if (B[at] == 0x88 && end - body >= 8 && B[body + 1] == 0xE9) {
            size_t field = body + 2;
            int32_t date = int32_t(B[field] | B[field + 1] << 8 | B[field + 2] << 16 |
                                   uint32_t(B[field + 3]) << 24);
            size_t length = B[field + 4];
            if (length == 0)
                break; // end of the list
            if (field + 5 + length > end)
                return -1;
            ++dependencies;
            if (DateOf(std::string(reinterpret_cast<const char*>(&B[field + 5]), length)) != date)
                return 0;
        }
        at = end;
    }
    return dependencies > 0 ? 1 : -1;
}

} // namespace

int main(int argc, char** argv) {
    int upToDate = 0, unreadable = 0;
    std::vector<uint8_t> bytes;
    for (int i = 1; i < argc; ++i) {
        int verdict = ReadWhole(argv[i], bytes) ? Judge(bytes) : -1;
        upToDate += verdict == 1;
        unreadable += verdict < 0;
    }
    std::printf("objects: %d\nup-to-date: %d\ndates: %zu\n", argc - 1, upToDate, Dates.size());
    return unreadable == 0 ? 0 : 1;
}
