// What the local store costs per operation under Wine: blobs of a given size
// (50 KB unless told) stored new, stored again, read, asked for and missed;
// results of 1 KB stored and read; the SHA-256 alone, and a lookup counted.
// Prints microseconds per operation, the best of several rounds; asserts
// nothing. Usage: storebench [folder] [blob bytes] [operations per round]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "cache/LocalStore.h"

namespace {

constexpr int Rounds = 5;

// Best time per operation over the rounds; Round(r) runs one round.
double MicrosecondsPerOp(int Ops, const std::function<void(int)>& Round) {
    double best = 1e300;
    for (int r = 0; r < Rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        Round(r);
        const std::chrono::duration<double, std::micro> took =
            std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / Ops);
    }
    return best;
}

void Report(const char* Name, double Microseconds) {
    std::printf("| %s | %.1f |\n", Name, Microseconds);
}

// Distinct bytes per index, so that every blob is a new one.
std::string Blob(size_t Size, int Index) {
    std::string bytes(Size, '\0');
    uint32_t state = 2166136261u ^ uint32_t(Index);
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

void RemoveTree(const std::string& Path) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((Path + "\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = data.cFileName;
            if (name == "." || name == "..")
                continue;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(Path + "\\" + name);
            else
                DeleteFileA((Path + "\\" + name).c_str());
        } while (FindNextFileA(find, &data));
        FindClose(find);
    }
    RemoveDirectoryA(Path.c_str());
}

// Runs the cases on a store in Folder.
int Bench(const std::string& Folder, size_t Size, int Ops) {
    TLocalStore store;
    std::string why;
    if (!store.Open(Folder, 0, why)) {
        std::fprintf(stderr, "storebench: %s: %s\n", Folder.c_str(), why.c_str());
        return 1;
    }
    std::vector<std::vector<std::string>> blobs(Rounds);
    std::vector<std::vector<TDigest>> digests(Rounds);
    for (int r = 0; r < Rounds; ++r)
        for (int i = 0; i < Ops; ++i) {
            blobs[r].push_back(Blob(Size, r * Ops + i));
            digests[r].push_back(Sha256(blobs[r].back()));
        }
    const std::string result(1000, 'r');

    std::printf("store %s, blobs of %zu bytes, %d per round, best of %d rounds\n\n",
                store.Folder().c_str(), Size, Ops, Rounds);
    std::printf("| operation | us per operation |\n|---|---|\n");
    Report("Sha256 of a blob", MicrosecondsPerOp(Ops, [&](int r) {
               for (const std::string& blob : blobs[r])
                   Sha256(blob);
           }));
    Report("PutBlob, new", MicrosecondsPerOp(Ops, [&](int r) {
               for (int i = 0; i < Ops; ++i)
                   store.PutBlob(digests[r][i], blobs[r][i]);
           }));
    Report("PutBlob, already stored", MicrosecondsPerOp(Ops, [&](int r) {
               for (int i = 0; i < Ops; ++i)
                   store.PutBlob(digests[r][i], blobs[r][i]);
           }));
    std::string got;
    Report("GetBlob, hit", MicrosecondsPerOp(Ops, [&](int r) {
               for (const TDigest& digest : digests[r])
                   store.GetBlob(digest, got);
           }));
    Report("HasBlob, stored", MicrosecondsPerOp(Ops, [&](int r) {
               for (const TDigest& digest : digests[r])
                   store.HasBlob(digest);
           }));
    Report("GetBlob, miss", MicrosecondsPerOp(Ops, [&](int r) {
               for (int i = 0; i < Ops; ++i)
                   store.GetBlob(Sha256(std::to_string(r * Ops + i)), got);
           }));
    Report("PutResult, 1 KB", MicrosecondsPerOp(Ops, [&](int r) {
               for (int i = 0; i < Ops; ++i)
                   store.PutResult(digests[r][i], result);
           }));
    Report("GetResult, 1 KB hit", MicrosecondsPerOp(Ops, [&](int r) {
               for (int i = 0; i < Ops; ++i)
                   store.GetResult(digests[r][i], got);
           }));
    Report("CountLookup", MicrosecondsPerOp(Ops, [&](int) {
               for (int i = 0; i < Ops; ++i)
                   store.CountLookup(true);
           }));
    const TCacheStats stats = store.Stats();
    std::printf("\nentries %lld, bytes %lld%s\n", static_cast<long long>(stats.Entries),
                static_cast<long long>(stats.Bytes), store.Failure().empty() ? "" : ", failed");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string folder = argc > 1 ? argv[1]
                                        : std::string(temp) + "ferrule-storebench-" +
                                              std::to_string(GetCurrentProcessId());
    const size_t size = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 50000;
    const int ops = argc > 3 ? std::atoi(argv[3]) : 200;

    const int status = Bench(folder, size, ops);
    // A folder of its own goes with the run.
    if (argc <= 1)
        RemoveTree(folder);
    return status;
}
