// Micro-benchmarks of the driver's hot paths, timed by a small harness (the
// machine has no Windows build of a benchmark library). Prints ns per
// operation, the best of several rounds; asserts nothing.
#include "Utils.h"
#include "host/CompilerCallbacks.h"
#include "host/LibraryGuard.h"
#include "omf/OmfReader.h"
#include "session/Bcc32Compiler.h"
#include "session/RunReport.h"
#include "streams/FileStreams.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Best time per operation over Rounds rounds of Ops operations each.
double NsPerOp(int Rounds, long Ops, const std::function<void()>& Round) {
    // Larger than any real round, so the first round replaces it; with Rounds at 0 it would be
    // returned as it stands.
    double best = 1e300;
    for (int r = 0; r < Rounds; ++r) {
        auto start = std::chrono::steady_clock::now();
        Round();
        std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        // Ops only divides: Round must do that many operations itself on each call. Whatever setup
        // Round does is timed too. The minimum is kept because other work on the machine can only
        // make a round slower.
        best = std::min(best, took.count() / double(Ops));
    }
    return best;
}

void Report(const char* Name, double Ns) {
    std::printf("| %s | %.1f |\n", Name, Ns);
}

// The name depends on the index alone, so a longer list begins with the whole of a shorter one.
// Index 9 gives folder2\header9.h, as 9 % 7 is 2.
std::vector<std::string> FileNames(int Count) {
    std::vector<std::string> names;
    for (int i = 0; i < Count; ++i)
        names.push_back("C:\\project\\include\\folder" + std::to_string(i % 7) + "\\header" +
                        std::to_string(i) + ".h");
    return names;
}

// Results are stored here because a write to a volatile cannot be dropped, which keeps the
// optimizer from removing the loops that compute them.
volatile long Sink;

void BenchHash() {
    auto names = FileNames(3000);
    std::vector<std::string> misses = FileNames(6000);
    // The first 3000 names equal those in names; what remains, header3000 to header5999, has the
    // same shape but is in neither table.
    misses.erase(misses.begin(), misses.begin() + 3000);
    auto hash = std::make_unique<TStringIntegerHash>();
    std::unordered_map<std::string, int32_t> map;
    for (size_t i = 0; i < names.size(); ++i) {
        hash->Add(HashString(names[i]), names[i], int32_t(i));
        map.emplace(names[i], int32_t(i));
    }
    // Each pass of the loops below looks up one hit and one miss: 3000 names make 6000 operations.
    long ops = long(names.size()) * 2;
    Report("TStringIntegerHash lookup (half hits)", NsPerOp(20, ops, [&] {
               int32_t v = 0;
               long found = 0;
               for (size_t i = 0; i < names.size(); ++i) {
                   // The hash is computed inside the timed loop on purpose: std::unordered_map
                   // hashes the key within count, so both rows include that cost.
                   found += hash->Find(HashString(names[i]), names[i], v);
                   found += hash->Find(HashString(misses[i]), misses[i], v);
               }
               Sink = found;
           }));
    Report("std::unordered_map lookup (half hits)", NsPerOp(20, ops, [&] {
               long found = 0;
               for (size_t i = 0; i < names.size(); ++i) {
                   found += map.count(names[i]);
                   found += map.count(misses[i]);
               }
               Sink = found;
           }));
}

// Only joins the path; creating and deleting the file is left to the caller.
std::string TempFile(const char* Name) {
    return GetTempDir() + "\\" + Name;
}

// The object list's name set: each name of a run asked for, then added, as
// the compile loop does; printable ASCII names and names under a folder with
// an accented letter.
void BenchObjectNames(const char* Label, const std::string& Folder) {
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i)
        names.push_back(Folder + "\\obj\\unit" + std::to_string(i) + ".obj");
    Report(Label, NsPerOp(5, long(names.size()), [&] {
               TSameTextNames set;
               long found = 0;
               for (const std::string& name : names) {
                   found += set.Contains(name);
                   set.Add(name);
               }
               Sink = found;
           }));
}

void BenchWrites() {
    const int writes = 20000, size = 24; // record-sized writes, as a compiler does
    std::string path = TempFile("ferrule-micro-write.bin");
    char record[size] = {};
    // CREATE_ALWAYS empties an existing file, so every round starts from length zero. Opening and
    // closing are timed as well, spread over the 20000 writes.
    auto create = [&] {
        return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    Report("TBufferedWriteStream, 24-byte write", NsPerOp(5, writes, [&] {
               HANDLE h = create();
               {
                   // The inner block ends the stream before CloseHandle, so its destructor still
                   // meets an open handle.
                   TBufferedWriteStream stream(h);
                   for (int i = 0; i < writes; ++i)
                       stream.Write(record, size);
               }
               CloseHandle(h);
           }));
    Report("WriteFile, 24-byte write", NsPerOp(5, writes, [&] {
               HANDLE h = create();
               DWORD done;
               for (int i = 0; i < writes; ++i)
                   WriteFile(h, record, size, &done, nullptr);
               CloseHandle(h);
           }));
    DeleteFileA(path.c_str());
}

// An object file with dependency records on real (empty) headers, CodeBytes
// of code in 1 KiB LEDATA records behind the dependency list, and option
// records; and the dates the run would have cached for those headers.
struct TBenchObject {
    std::string Path;
    // The same text goes into the object's option records and later to IsObjectStale, so the
    // options give no reason for a stale verdict.
    std::string Options;
    // Keyed by the full path exactly as the dependency records spell it; BenchStale looks names up
    // by exact match.
    std::unordered_map<std::string, int32_t> Dates;
};

// Builds the whole object in memory and writes it in one call. The headers are created on the way,
// since their dates must be known before their records can be built. A second call empties the
// same headers again, so an object has to be measured before the next one is written.
TBenchObject WriteObject(int Count, size_t CodeBytes, const char* Name) {
    TBenchObject result;
    result.Options = " -c -I\"C:\\inc\" -DFOO=1 -w-par";
    std::string folder = TempFile("ferrule-micro-deps");
    CreateDirectoryA(folder.c_str(), nullptr);
    // A record is its type, a 16-bit length with the low byte first, the body and a checksum. The
    // length counts the checksum, hence the + 1: the 6-byte body of the first record below gives
    // length 7 and 10 bytes in all. A body may have at most 65534 bytes.
    auto record = [](uint8_t type, const std::string& body) {
        std::string r(1, char(type));
        uint16_t length = uint16_t(body.size() + 1);
        r += char(length & 0xFF);
        r += char(length >> 8);
        r += body;
        uint8_t sum = 0;
        for (char c : r)
            sum = uint8_t(sum + uint8_t(c));
        // The checksum brings the sum of all bytes of the record to 0 modulo 256: a sum of 0xF0
        // gets the byte 0x10.
        return r + char(uint8_t(-sum));
    };
    std::string object = record(0x80, std::string(1, char(5)) + "a.cpp");
    for (int i = 0; i < Count; ++i) {
        std::string name = folder + "\\h" + std::to_string(i) + ".h";
        HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        CloseHandle(h);
        // Read after the handle is closed, and one value goes to both the map and the record, so
        // the two dates agree.
        int32_t date = result.Dates[name] = FileTimeStamp(name);
        std::string body = {char(0), char(0xE9)};
        body.append(reinterpret_cast<const char*>(&date), 4);
        // The length has a single byte, so the path must not exceed 255 characters.
        body += char(name.size());
        body += name;
        object += record(0x88, body);
    }
    // A name length of zero ends the dependency list.
    object += record(0x88, std::string{char(0), char(0xE9), char(0)});
    object += record(0x96, std::string(1, char(4)) + "CODE");
    // Rounds up to whole records: 65536 gives 64 of them, 0 gives none.
    for (size_t done = 0; done < CodeBytes; done += 1024)
        object += record(0xA0, std::string(1024, char(0x90)));
    object += record(0x8A, std::string(1, char(0)));
    // The size is taken before the append, so it is the offset at which the option records begin.
    object += BuildOptionRecords(result.Options, int64_t(object.size()));
    result.Path = folder + "\\" + Name;
    HANDLE h =
        CreateFileA(result.Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD done;
    WriteFile(h, object.data(), DWORD(object.size()), &done, nullptr);
    CloseHandle(h);
    return result;
}

void BenchStale(const char* Label, size_t CodeBytes, const char* Name) {
    const TBenchObject object = WriteObject(300, CodeBytes, Name);
    // Answers from the map alone, so header dates cost no disk access while timing; an unknown
    // name gives -1.
    TFileDateFunction cached = [&](const std::string& name) {
        auto it = object.Dates.find(name);
        return it == object.Dates.end() ? -1 : it->second;
    };
    // One stale verdict among the 500 timed calls keeps this set, and the line printed after the
    // row then warns that the time is not that of an up-to-date check.
    bool stale = false;
    Report(Label, NsPerOp(10, 50, [&] {
               for (int i = 0; i < 50; ++i)
                   stale |= IsObjectStale(object.Path, object.Options, cached);
           }));
    std::printf("(that object was judged %s)\n", stale ? "stale: check the bench" : "up to date");
}

int32_t FERRULE_CALLBACK PlainEntry(int32_t Value) {
    return Value + 1;
}

// What the library boundary adds to every callback: a call of the entry as
// the library makes it, through the table's boundary, inside a guarded call.
void BenchBoundary() {
    const long calls = 1000000;
    // The target is read through a volatile pointer, so the compiler cannot know which function is
    // called and has to keep the indirect call.
    int32_t(FERRULE_CALLBACK* volatile plain)(int32_t) = PlainEntry;
    int32_t(FERRULE_CALLBACK* volatile bounded)(int32_t) = &TCallbackBoundary<PlainEntry>::Enter;
    auto call = [&](int32_t(FERRULE_CALLBACK * Entry)(int32_t)) {
        // Both rows run inside one guarded call per round, so its cost cancels out and the
        // difference between the rows is that of the boundary.
        CallLibrary([&] {
            int32_t sum = 0;
            for (long i = 0; i < calls; ++i)
                sum += Entry(int32_t(i));
            Sink = sum;
        });
    };
    Report("callback entry, plain", NsPerOp(5, calls, [&] { call(plain); }));
    Report("callback entry, behind the library boundary",
           NsPerOp(5, calls, [&] { call(bounded); }));
}

// What timing every callback costs: an entry that returns at once, called
// directly and through the table (which reads the cycle counter twice), and
// the two clocks the timing could have used.
void BenchCallbackTiming() {
    TCompiler session(false);
    const long calls = 1000000;
    // Handle 1 is no file: the entry returns without touching anything.
    Report("OnSeek on no file, called directly", NsPerOp(10, calls, [&] {
               long sum = 0;
               for (long i = 0; i < calls; ++i)
                   sum += OnSeek(0, 0, 1);
               Sink = sum;
           }));
    // The difference from the row above is what the table adds to a callback, timing and boundary
    // together.
    Report("OnSeek on no file, through the table (timed, behind the boundary)",
           NsPerOp(10, calls, [&] {
               long sum = 0;
               for (long i = 0; i < calls; ++i)
                   sum += CompilerCallbacks.OnSeek(0, 0, 1);
               Sink = sum;
           }));
    Report("CycleTicks (the cycle counter)", NsPerOp(10, calls, [&] {
               uint64_t sum = 0;
               // The sum is unsigned, so it may wrap without harm; it exists only to keep the
               // calls.
               for (long i = 0; i < calls; ++i)
                   sum += CycleTicks();
               Sink = long(sum);
           }));
    Report("QueryPerformanceCounter", NsPerOp(10, calls, [&] {
               LARGE_INTEGER now;
               int64_t sum = 0;
               for (long i = 0; i < calls; ++i) {
                   QueryPerformanceCounter(&now);
                   sum += now.QuadPart;
               }
               Sink = long(sum);
           }));
}

// Line counting of every read over header text: lines of 40 bytes, timed per
// KiB.
void BenchLineFeeds() {
    std::string text;
    while (text.size() < (1u << 20))
        text += "    int member_of_some_struct_here; //\n";
    const long kib = long(text.size() / 1024);
    for (const auto& form :
         {std::make_pair("plain", CountLineFeedsPlain), std::make_pair("SSE2", CountLineFeedsSse2)})
        Report(
            (std::string("CountLineFeeds (") + form.first + "), per KiB of 40-byte lines").c_str(),
            NsPerOp(20, kib,
                    [&] { Sink = long(form.second(text.data(), uint32_t(text.size()))); }));
}

} // namespace

int main() {
    std::printf("| operation | ns per op (best round) |\n|---|---|\n");
    BenchHash();
    BenchObjectNames("TSameTextNames, 3000 ASCII names (ask, then add)", "C:\\project");
    BenchObjectNames("TSameTextNames, 3000 names with an accented folder (ask, then add)",
                     "C:\\proj\xE9t");
    BenchWrites();
    BenchStale("IsObjectStale, 300 dependencies, cached dates (per object)", 0, "bench.obj");
    BenchStale("IsObjectStale, 300 dependencies and 64 KiB of code records (per object)", 65536,
               "bench-code.obj");
    BenchBoundary();
    BenchCallbackTiming();
    BenchLineFeeds();
    return 0;
}
