// Writers of the same keys at once on one store: threads, processes, and
// processes killed at random points while they store. Every read must be a
// miss or bytes that one writer stored whole, and the figures of writers that
// ended normally must match the files.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "StoreFiles.h"
#include "TestSupport.h"
#include "cache/LocalStore.h"

namespace {

using ferrule::test::ScratchDir;

constexpr int KeyCount = 12;
const char ChildOption[] = "--store-child=";

TDigest ResultKey(int Key) {
    return Sha256("result " + std::to_string(Key));
}

// What Writer stores under Key in Round: a header naming the three, then
// bytes of a length and content that follow from them, so that a reader can
// tell a whole value from a mix or a cut of several.
std::string WriterValue(int Key, int Writer, int Round) {
    std::string value = "k" + std::to_string(Key) + " w" + std::to_string(Writer) + " r" +
                        std::to_string(Round) + "|";
    uint32_t state = uint32_t(Key) * 2654435761u ^ uint32_t(Writer) * 40503u ^ uint32_t(Round);
    const size_t length = 200 + state % 30000;
    for (size_t i = 0; i < length; ++i) {
        state = state * 1664525u + 1013904223u;
        value += static_cast<char>(state >> 24);
    }
    return value;
}

bool IsWriterValue(int Key, const std::string& Value) {
    int key = -1, writer = -1, round = -1;
    return std::sscanf(Value.c_str(), "k%d w%d r%d|", &key, &writer, &round) == 3 && key == Key &&
           Value == WriterValue(key, writer, round);
}

// Blobs are named by their bytes: every writer stores the same ones.
std::string BlobBytes(int Key) {
    return WriterValue(Key, 0, 0) + " as a blob";
}

// Counts the reads that are neither a miss nor whole.
struct TReadCount {
    int Hits = 0;
    int Bad = 0;

    void Result(TLocalStore& Store, int Key) {
        std::string value;
        if (Store.GetResult(ResultKey(Key), value)) {
            ++Hits;
            Bad += !IsWriterValue(Key, value);
        }
    }
    void Blob(TLocalStore& Store, int Key) {
        std::string bytes;
        if (Store.GetBlob(Sha256(BlobBytes(Key)), bytes)) {
            ++Hits;
            Bad += bytes != BlobBytes(Key);
        }
    }
    void Everything(TLocalStore& Store) {
        for (int key = 0; key < KeyCount; ++key) {
            Result(Store, key);
            Blob(Store, key);
        }
    }
};

// Stores every key in turn, reading another after each; Rounds 0: forever.
TReadCount WriteAndRead(TLocalStore& Store, int Writer, int Rounds) {
    TReadCount reads;
    for (int round = 1; Rounds == 0 || round <= Rounds; ++round)
        for (int key = 0; key < KeyCount; ++key) {
            Store.PutResult(ResultKey(key), WriterValue(key, Writer, round));
            Store.PutBlob(Sha256(BlobBytes(key)), BlobBytes(key));
            const int other = (key * 7 + round) % KeyCount;
            reads.Result(Store, other);
            reads.Blob(Store, other);
        }
    return reads;
}

// This test program as a writer: writer, rounds, limit and the store folder.
std::string ChildCommand(int Writer, int Rounds, int64_t Limit, const std::string& Folder) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    return "\"" + std::string(self) +
           "\" --gtest_filter=StoreChild.DISABLED_Writer --gtest_also_run_disabled_tests \"" +
           ChildOption + std::to_string(Writer) + "," + std::to_string(Rounds) + "," +
           std::to_string(Limit) + "," + Folder + "\"";
}

// Run by the tests below as a process of its own.
TEST(StoreChild, DISABLED_Writer) {
    const std::string line = GetCommandLineA();
    const size_t at = line.find(ChildOption);
    ASSERT_NE(at, std::string::npos);
    int writer = 0, rounds = 0;
    long long limit = 0;
    int used = 0;
    ASSERT_EQ(std::sscanf(line.c_str() + at + sizeof ChildOption - 1, "%d,%d,%lld,%n", &writer,
                          &rounds, &limit, &used),
              3);
    std::string folder = line.substr(at + sizeof ChildOption - 1 + used);
    folder = folder.substr(0, folder.find('"'));
    TLocalStore store;
    std::string why;
    ASSERT_TRUE(store.Open(folder, limit, why)) << why;
    EXPECT_EQ(WriteAndRead(store, writer, rounds).Bad, 0);
}

// Started with standard handles on NUL, so that it can be killed anywhere.
PROCESS_INFORMATION StartChild(const std::string& CommandLine) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE nul =
        CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
    PROCESS_INFORMATION process{};
    std::string line = CommandLine;
    const BOOL started = CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    CloseHandle(nul);
    EXPECT_TRUE(started) << CommandLine;
    return process;
}

void ExpectFiguresMatchTheFiles(TLocalStore& Store) {
    const TCacheStats stats = Store.Stats();
    EXPECT_EQ(stats.Entries, 2 * KeyCount);
    EXPECT_EQ(stats.Bytes, ListedBytes(Store.Folder()));
    EXPECT_EQ(TemporaryFileCount(Store.Folder()), 0u);
}

TEST(LocalStoreAtOnce, ThreadsWritingTheSameKeysReadOnlyWholeEntries) {
    ScratchDir scratch;
    TLocalStore shared, own;
    std::string why;
    ASSERT_TRUE(shared.Open(scratch / "store", 0, why)) << why;
    ASSERT_TRUE(own.Open(scratch / "store", 0, why)) << why;
    // Two threads share one store object, a third has its own.
    std::vector<TReadCount> reads(3);
    std::vector<std::thread> threads;
    for (int writer = 0; writer < 3; ++writer)
        threads.emplace_back([&, writer] {
            reads[writer] = WriteAndRead(writer < 2 ? shared : own, writer + 1, 8);
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int writer = 0; writer < 3; ++writer) {
        EXPECT_EQ(reads[writer].Bad, 0) << "writer " << writer;
        EXPECT_GT(reads[writer].Hits, 0) << "writer " << writer;
    }
    TReadCount after;
    after.Everything(shared);
    EXPECT_EQ(after.Bad, 0);
    EXPECT_EQ(after.Hits, 2 * KeyCount);
    // The figures take in what each store object stored at its flush.
    own.Flush();
    ExpectFiguresMatchTheFiles(shared);
    EXPECT_EQ(shared.Failure(), "");
    EXPECT_EQ(own.Failure(), "");
}

TEST(LocalStoreAtOnce, ProcessesWritingTheSameKeysReadOnlyWholeEntries) {
    ScratchDir scratch;
    const std::string folder = scratch / "store";
    TLocalStore store;
    std::string why;
    ASSERT_TRUE(store.Open(folder, 0, why)) << why;
    std::vector<ferrule::test::ProgramResult> children(2);
    std::vector<std::thread> runs;
    for (int writer = 0; writer < 2; ++writer)
        runs.emplace_back([&, writer] {
            children[writer] =
                ferrule::test::RunProgram(ChildCommand(writer + 1, 10, 0, folder), scratch.Path());
        });
    // Reads all the while, as a third run would.
    TReadCount reads;
    for (DWORD start = GetTickCount(); GetTickCount() - start < 1500;)
        reads.Everything(store);
    for (std::thread& run : runs)
        run.join();
    for (const auto& child : children) {
        EXPECT_EQ(child.ExitCode, 0u) << child.Out << child.Err;
        EXPECT_NE(child.Out.find("[  PASSED  ] 1 test"), std::string::npos) << child.Out;
    }
    EXPECT_EQ(reads.Bad, 0);
    reads.Everything(store);
    EXPECT_EQ(reads.Bad, 0);
    ExpectFiguresMatchTheFiles(store);
}

TEST(LocalStoreAtOnce, WritersKilledAnywhereLeaveOnlyMissesOrWholeEntries) {
    ScratchDir scratch;
    const std::string folder = scratch / "store";
    // A limit small enough that writers clean parts too, and are killed at it.
    const int64_t limit = 16 * 40000;
    TLocalStore store;
    std::string why;
    ASSERT_TRUE(store.Open(folder, limit, why)) << why;
    std::mt19937 random(20270103);
    TReadCount reads;
    for (int kill = 0; kill < 12; ++kill) {
        PROCESS_INFORMATION child = StartChild(ChildCommand(kill + 1, 0, limit, folder));
        ASSERT_NE(child.hProcess, nullptr);
        Sleep(std::uniform_int_distribution<DWORD>(100, 700)(random));
        TerminateProcess(child.hProcess, 9);
        WaitForSingleObject(child.hProcess, INFINITE);
        CloseHandle(child.hProcess);
        CloseHandle(child.hThread);
        reads.Everything(store);
        EXPECT_EQ(reads.Bad, 0) << "after kill " << kill;
    }
    EXPECT_GT(reads.Hits, 0) << "no writer stored anything before it was killed";
    // The store goes on: each entry stored again reads back whole.
    for (int key = 0; key < KeyCount; ++key) {
        ASSERT_TRUE(store.PutResult(ResultKey(key), WriterValue(key, 99, 1)));
        std::string value;
        ASSERT_TRUE(store.GetResult(ResultKey(key), value));
        EXPECT_EQ(value, WriterValue(key, 99, 1));
    }
    EXPECT_EQ(store.Failure(), "");
}

} // namespace
