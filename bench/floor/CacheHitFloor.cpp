// Benchmark-only: the least work a run whose every source is a hit in the
// local store can do: each source read whole and hashed (its bytes decide
// its key), one stored entry read whole (the result that carries the
// object), and that object written to the output folder, on four threads.
// No other part of a key is computed, nothing is checked or rewritten, no
// message is shown.
//
//   cachehitfloor.exe <output folder> <store folder> source...
//
// Source i takes the i-th result entry of the store (by name). Prints
// "hits: N"; exit code 0 when every source had an entry and all went well.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

bool ReadWhole(const std::string& Name, std::string& Bytes) {
    HANDLE file = CreateFileA(Name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size;
    DWORD got = 0;
    bool ok = GetFileSizeEx(file, &size) != 0;
    if (ok) {
        Bytes.resize(size_t(size.QuadPart));
        ok = Bytes.empty() ||
             (ReadFile(file, &Bytes[0], DWORD(Bytes.size()), &got, nullptr) && got == Bytes.size());
    }
    CloseHandle(file);
    return ok;
}

bool WriteWhole(const std::string& Name, const std::string& Bytes) {
    HANDLE file = CreateFileA(Name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, Bytes.data(), DWORD(Bytes.size()), &written, nullptr) &&
                    written == Bytes.size();
    return CloseHandle(file) && ok;
}

std::vector<std::string> ResultEntries(const std::string& Store) {
    std::vector<std::string> entries;
    WIN32_FIND_DATAA found;
    HANDLE folders = FindFirstFileA((Store + "\\ac\\*").c_str(), &found);
    if (folders == INVALID_HANDLE_VALUE)
        return entries;
    do {
        const std::string folder = Store + "\\ac\\" + found.cFileName;
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || found.cFileName[0] == '.')
            continue;
        WIN32_FIND_DATAA entry;
        HANDLE files = FindFirstFileA((folder + "\\*").c_str(), &entry);
        if (files == INVALID_HANDLE_VALUE)
            continue;
        do
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                entries.push_back(folder + "\\" + entry.cFileName);
        while (FindNextFileA(files, &entry));
        FindClose(files);
    } while (FindNextFileA(folders, &found));
    FindClose(folders);
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::string BaseName(const std::string& Path) {
    const size_t slash = Path.find_last_of("\\/");
    std::string name = Path.substr(slash == std::string::npos ? 0 : slash + 1);
    return name.substr(0, name.find_last_of('.'));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: cachehitfloor <output folder> <store folder> source...\n");
        return 2;
    }
    const std::string output = argv[1];
    const std::vector<std::string> entries = ResultEntries(argv[2]);
    const int sources = argc - 3;
    if (int(entries.size()) < sources) {
        std::fprintf(stderr, "the store holds %zu results for %d sources\n", entries.size(),
                     sources);
        return 1;
    }
    BCRYPT_ALG_HANDLE sha256 = nullptr;
    if (BCryptOpenAlgorithmProvider(&sha256, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
        return 1;
    std::atomic<int> next{0}, hits{0};
    auto work = [&] {
        std::string source, entry;
        unsigned char digest[32];
        for (int i; (i = next++) < sources;) {
            BCRYPT_HASH_HANDLE hash = nullptr;
            const bool hashed = ReadWhole(argv[3 + i], source) &&
                                BCryptCreateHash(sha256, &hash, nullptr, 0, nullptr, 0, 0) == 0 &&
                                BCryptHashData(hash, reinterpret_cast<PUCHAR>(&source[0]),
                                               ULONG(source.size()), 0) == 0 &&
                                BCryptFinishHash(hash, digest, sizeof digest, 0) == 0;
            if (hash)
                BCryptDestroyHash(hash);
            if (hashed && ReadWhole(entries[size_t(i)], entry) &&
                WriteWhole(output + "\\" + BaseName(argv[3 + i]) + ".obj", entry))
                ++hits;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 1; t < 4; ++t)
        threads.emplace_back(work);
    work();
    for (std::thread& thread : threads)
        thread.join();
    std::printf("hits: %d\n", hits.load());
    return hits == sources ? 0 : 1;
}
