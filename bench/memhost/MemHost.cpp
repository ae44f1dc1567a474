// Benchmark-only host of the compiler library: the limit case. It compiles
// every source twice in one process. The first pass reads from the disk and
// keeps every file the library opens (and every name it looked up in vain);
// the second pass, which alone is timed, serves all of them from memory and
// discards the objects. Its time is the compiler's own work with free file
// access. With --objects=DIR both passes write the objects into DIR instead,
// the way the driver writes them: an existing object opened as it is, the
// library's writes gathered in 512 KiB blocks, each full block and the rest at
// the close written with one WriteFile; before the first of them the file is
// cut, to its final length when the whole object is still in the block at the
// close, else to nothing.
//
//   memhost.exe [--objects=DIR] [-Idir | -Dname[=value] | other options]... source...
//
// Prints "compile-ms: N" for the timed pass; exit code 0 when every source
// compiled in both passes.
#include "../DosStamp.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

extern "C" {
// Load-time imports of the compiler library.
__declspec(dllimport) void __stdcall CppInitialize(const void* Callbacks);
__declspec(dllimport) void __stdcall SetTotalLines(int Lines);
__declspec(dllimport) int __stdcall CppCompile(const char* Source, const char* Options, int Zero,
                                               unsigned char* Flag, void* Data);
}

namespace {

struct MemFile {
    std::string Contents;
    int32_t Date = -1;
};

// An open file: memory contents with a position, or the output sink.
struct Handle {
    const MemFile* File = nullptr; // null: output
    size_t Position = 0;
    size_t Written = 0;
    HANDLE Out = INVALID_HANDLE_VALUE; // output written to disk, or discarded
    std::vector<char> Block;           // output bytes not yet written
    bool Cut = false;                  // the file's older bytes are cut off
};

// The driver's write block size.
constexpr size_t WriteBlock = 524288;

std::unordered_map<std::string, MemFile> Files;
std::unordered_set<std::string> Missing;
bool ServeFromMemory = false;
std::string ObjectDir; // empty: objects are discarded
int Errors = 0;

// Reads a file from the disk into the table during the first pass.
const MemFile* Load(const std::string& Name) {
    auto found = Files.find(Name);
    if (found != Files.end())
        return &found->second;
    if (ServeFromMemory || Missing.count(Name))
        return nullptr;
    HANDLE h = CreateFileA(Name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Missing.insert(Name);
        return nullptr;
    }
    MemFile file;
    FILETIME written;
    if (GetFileTime(h, nullptr, nullptr, &written))
        file.Date = DosStamp(written);
    file.Contents.resize(GetFileSize(h, nullptr));
    DWORD got = 0;
    ReadFile(h, file.Contents.data(), DWORD(file.Contents.size()), &got, nullptr);
    file.Contents.resize(got);
    CloseHandle(h);
    return &Files.emplace(Name, std::move(file)).first->second;
}

Handle* AsHandle(int Value) {
    return reinterpret_cast<Handle*>(uintptr_t(unsigned(Value)));
}

// The callback table; every entry is stdcall with its argument list reversed.
int __stdcall OnOpenRead(const char* Name) {
    const MemFile* file = Load(Name);
    if (!file)
        return -1;
    auto* h = new Handle{};
    h->File = file;
    return int(reinterpret_cast<uintptr_t>(h));
}
void CutTo(Handle* H, size_t Length) {
    if (H->Cut)
        return;
    H->Cut = true;
    LARGE_INTEGER end, start;
    end.QuadPart = (long long)Length;
    start.QuadPart = 0;
    if (!SetFilePointerEx(H->Out, end, nullptr, FILE_BEGIN) || !SetEndOfFile(H->Out) ||
        !SetFilePointerEx(H->Out, start, nullptr, FILE_BEGIN))
        ++Errors;
}
void FlushBlock(Handle* H) {
    CutTo(H, 0);
    DWORD done = 0;
    if (!H->Block.empty() &&
        (!WriteFile(H->Out, H->Block.data(), DWORD(H->Block.size()), &done, nullptr) ||
         done != H->Block.size()))
        ++Errors;
    H->Block.clear();
}
int __stdcall OnOpenWrite(const char* Name) {
    auto* h = new Handle{};
    if (!ObjectDir.empty()) {
        h->Out = CreateFileA(Name, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
        if (h->Out == INVALID_HANDLE_VALUE) {
            delete h;
            return -1;
        }
        h->Block.reserve(WriteBlock);
    }
    return int(reinterpret_cast<uintptr_t>(h));
}
void __stdcall OnClose(int H) {
    Handle* h = AsHandle(H);
    if (h->Out != INVALID_HANDLE_VALUE) {
        if (h->Block.size() == h->Written)
            CutTo(h, h->Written);
        FlushBlock(h);
        CloseHandle(h->Out);
    }
    delete h;
}
int __stdcall OnSeek(int Origin, int Offset, int H) {
    Handle* h = AsHandle(H);
    size_t size = h->File ? h->File->Contents.size() : h->Written;
    long long base = Origin == 0 ? 0 : Origin == 1 ? (h->File ? h->Position : h->Written) : size;
    long long target = std::clamp<long long>(base + Offset, 0, (long long)size);
    if (h->File)
        h->Position = size_t(target);
    return int(target);
}
int __stdcall OnRead(int Count, void* Buffer, int H) {
    Handle* h = AsHandle(H);
    size_t n = std::min(size_t(std::max(Count, 0)), h->File->Contents.size() - h->Position);
    std::memcpy(Buffer, h->File->Contents.data() + h->Position, n);
    h->Position += n;
    return int(n);
}
int __stdcall OnWrite(int Count, const void* Buffer, int H) {
    Handle* h = AsHandle(H);
    h->Written += size_t(Count);
    if (h->Out == INVALID_HANDLE_VALUE)
        return Count;
    const char* bytes = static_cast<const char*>(Buffer);
    if (h->Block.size() + size_t(Count) > WriteBlock)
        FlushBlock(h);
    if (size_t(Count) > WriteBlock) {
        CutTo(h, 0);
        DWORD done = 0;
        if (!WriteFile(h->Out, bytes, DWORD(Count), &done, nullptr) || done != DWORD(Count))
            ++Errors;
    } else {
        h->Block.insert(h->Block.end(), bytes, bytes + Count);
    }
    return Count;
}
int __stdcall OnFileDate(const char* Name) {
    const MemFile* file = Load(Name);
    return file ? file->Date : -1;
}
int __stdcall OnFileInfo(int32_t* Size, int32_t* Date, int H) {
    Handle* h = AsHandle(H);
    *Date = h->File ? h->File->Date : -1;
    *Size = h->File ? int32_t(h->File->Contents.size()) : int32_t(h->Written);
    return *Size >= 2 ? 0 : -1;
}
void __stdcall Ignore1(int) {
}
void __stdcall Ignore0() {
}
int __stdcall Zero0() {
    return 0;
}
int __stdcall True0() {
    return 1;
}
void __stdcall OnContext(const char*, int, int, int, const char*, int, int) {
}
int __stdcall OnProgress(int, int, const char*, int) {
    return 0;
}
int __stdcall OnMessage(int, const char* Text, int, int, int, const char* File, int, int Kind) {
    if ((Kind & 0xFF) >= 2) {
        ++Errors;
        std::fprintf(stderr, "%s: %s\n", File ? File : "", Text ? Text : "");
    }
    return 0;
}

const void* const Callbacks[18] = {
    reinterpret_cast<const void*>(OnOpenRead), reinterpret_cast<const void*>(OnOpenWrite),
    reinterpret_cast<const void*>(OnClose),    reinterpret_cast<const void*>(OnSeek),
    reinterpret_cast<const void*>(OnRead),     reinterpret_cast<const void*>(OnWrite),
    reinterpret_cast<const void*>(OnFileDate), reinterpret_cast<const void*>(OnFileInfo),
    reinterpret_cast<const void*>(Ignore1),    reinterpret_cast<const void*>(Ignore0),
    reinterpret_cast<const void*>(Zero0),      reinterpret_cast<const void*>(OnContext),
    reinterpret_cast<const void*>(OnProgress), nullptr,
    reinterpret_cast<const void*>(Ignore0),    reinterpret_cast<const void*>(Ignore1),
    reinterpret_cast<const void*>(True0),      reinterpret_cast<const void*>(OnMessage),
};

bool CompilePass(const std::vector<std::string>& Sources, const std::string& Options) {
    bool ok = true;
    for (const std::string& source : Sources) {
        std::string object = source.substr(0, source.find_last_of('.')) + ".obj";
        if (!ObjectDir.empty())
            object = ObjectDir + "\\" + object.substr(object.find_last_of("\\/") + 1);
        std::string command = Options + " -o\"" + object + "\"";
        unsigned char flag = 1;
        SetTotalLines(0);
        ok &= (CppCompile(source.c_str(), command.c_str(), 0, &flag, nullptr) & 0xFF) != 0;
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    std::string options = "-c";
    std::vector<std::string> sources;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--objects=", 0) == 0)
            ObjectDir = arg.substr(10);
        else if (arg[0] == '-')
            options += " " + arg;
        else
            sources.push_back(arg);
    }
    CppInitialize(Callbacks);
    bool ok = CompilePass(sources, options);
    ServeFromMemory = true;
    auto start = std::chrono::steady_clock::now();
    ok &= CompilePass(sources, options);
    auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    std::printf("compile-ms: %.1f\nfiles: %zu\nmissing-names: %zu\n", ms.count(), Files.size(),
                Missing.size());
    return ok && Errors == 0 ? 0 : 1;
}
