/*
 * Checks that all views of a run get the same reading of each file, even when the file changes
 * later. Find looks a name up in the shared region and, when it is not there, reads the file and
 * publishes the result; readNow tells which happened. Create makes the region and Open joins it
 * through a duplicated handle, so several views inside one process play the part of the workers.
 * Once a reading is in the table, neither a change on disk nor a later offer replaces it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "session/SharedFiles.h"

using namespace ferrule::test;

namespace {

// What Find gives for Name: "<none>", or the kind and bytes, with "(read)"
// when this call read the file.
std::string Found(TSharedFiles& Files, const std::string& Name) {
    TSharedFileEntry entry;
    bool readNow = false;
    if (!Files.Find(Name, entry, readNow))
        return "<none>";
    const char* kinds[] = {"", "bytes", "missing", "unshared"};
    return std::string(kinds[int(entry.Kind)]) + " '" + std::string(entry.Data, entry.Size) + "'" +
           (readNow ? " (read)" : "");
}

// A handle of the run's region, as a worker inherits it.
HANDLE WorkerCopy(const TSharedFiles& Run) {
    // DUPLICATE_SAME_ACCESS makes the access argument of 0 irrelevant. The copy is a handle of its
    // own for the same mapping, so it stays valid when the run closes its handle.
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), Run.WorkerHandle(), GetCurrentProcess(), &copy, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    return copy;
}

class SharedFiles : public testing::Test {
protected:
    ScratchDir Scratch;
};

TEST_F(SharedFiles, TheRunSeesEachFileAsItWasWhenFirstLookedAt) {
    auto run = TSharedFiles::Create(1 << 20);
    ASSERT_TRUE(run);
    Scratch.Write("a.h", "int a;\n");
    Scratch.Write("empty.h", "");
    Scratch.Write("inc\\x.h", "");
    // UTF-16 with its mark: held as the whole-file cache holds it, UTF-8.
    Scratch.Write("wide.h", std::string("\xFF\xFE"
                                        "x\0;\0",
                                        6));
    // The six bytes of wide.h are the mark FF FE and two 16-bit characters, which become the
    // 3-byte UTF-8 mark and "x;". The folder inc counts as missing, since it is not a file.
    const struct {
        const char* Name;
        std::string First, Later;
    } rows[] = {
        {"a.h", "bytes 'int a;\n' (read)", "bytes 'int a;\n'"},
        {"missing.h", "missing '' (read)", "missing ''"},
        {"inc", "missing '' (read)", "missing ''"},
        // Not held: every process reads it itself, as one process would.
        {"empty.h", "unshared '' (read)", "unshared ''"},
        {"wide.h", "bytes '\xEF\xBB\xBFx;' (read)", "bytes '\xEF\xBB\xBFx;'"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Found(*run, Scratch / row.Name), row.First) << row.Name;
    // One file changes, one appears and one vanishes; the second pass must still give the first
    // answers, now without "(read)".
    Scratch.Write("a.h", "int changed;\n");
    Scratch.Write("missing.h", "int now;\n");
    Scratch.Remove("wide.h");
    for (const auto& row : rows)
        EXPECT_EQ(Found(*run, Scratch / row.Name), row.Later) << row.Name;
    EXPECT_FALSE(run->Publish(Scratch / "a.h")) << "read twice";
}

TEST_F(SharedFiles, AWorkerPublishesWhatItReadsFirstForTheRun) {
    auto run = TSharedFiles::Create(1 << 20);
    ASSERT_TRUE(run);
    Scratch.Write("a.h", "int a;\n");
    Scratch.Write("b.h", "int b;\n");
    // Published before the worker opens, so the worker's first lookup of a.h finds it without
    // reading.
    run->Publish(Scratch / "a.h");
    auto worker = TSharedFiles::Open(WorkerCopy(*run));
    ASSERT_TRUE(worker);
    EXPECT_TRUE(run->Owns());
    EXPECT_FALSE(worker->Owns());
    EXPECT_EQ(Found(*worker, Scratch / "a.h"), "bytes 'int a;\n'");
    EXPECT_EQ(Found(*worker, Scratch / "b.h"), "bytes 'int b;\n' (read)");
    EXPECT_EQ(Found(*worker, Scratch / "c.h"), "missing '' (read)");
    EXPECT_EQ(Found(*worker, Scratch / "b.h"), "bytes 'int b;\n'");
    // The run and another worker see the first worker's readings.
    Scratch.Write("b.h", "int changed;\n");
    Scratch.Write("c.h", "int now;\n");
    auto other = TSharedFiles::Open(WorkerCopy(*run));
    ASSERT_TRUE(other);
    for (TSharedFiles* files : {run.get(), other.get()}) {
        EXPECT_EQ(Found(*files, Scratch / "b.h"), "bytes 'int b;\n'");
        EXPECT_EQ(Found(*files, Scratch / "c.h"), "missing ''");
    }
    // The worker's view lives on without the run's object.
    run.reset();
    EXPECT_EQ(Found(*worker, Scratch / "b.h"), "bytes 'int b;\n'");
}

TEST_F(SharedFiles, ProcessesThatPublishAtOnceSeeOneReadingOfEachFile) {
    auto run = TSharedFiles::Create(4 << 20);
    ASSERT_TRUE(run);
    constexpr int Files = 200, Publishers = 4;
    for (int i = 0; i < Files; ++i)
        Scratch.Write("h" + std::to_string(i) + ".h", "int h" + std::to_string(i) + ";\n");
    std::vector<std::shared_ptr<TSharedFiles>> views{run};
    for (int p = 1; p < Publishers; ++p)
        views.push_back(TSharedFiles::Open(WorkerCopy(*run)));
    // Each view looks at every file (a few not there), all at once; the
    // file is rewritten meanwhile, so two readings could differ.
    std::vector<std::vector<std::string>> seen(Publishers, std::vector<std::string>(Files + 20));
    std::vector<int> readHere(Publishers, 0);
    std::vector<std::thread> threads;
    for (int p = 0; p < Publishers; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < Files + 20; ++i) {
                TSharedFileEntry entry;
                bool readNow = false;
                // 7 and 220 share no factor, so each view visits every name once, in steps of 7
                // from a start of its own, h0 to h3. Names h200 to h219 are never written and stay
                // missing.
                const std::string name =
                    Scratch / ("h" + std::to_string((i * 7 + p) % (Files + 20)) + ".h");
                EXPECT_TRUE(views[p]->Find(name, entry, readNow));
                seen[p][(i * 7 + p) % (Files + 20)] = std::string(entry.Data, entry.Size);
                readHere[p] += readNow;
            }
        });
    // Not while a view reads it: that one keeps its bytes then.
    for (int i = 0; i < Files; i += 2) {
        // Share mode 0 makes this open fail while another handle is on the file; such a file is
        // passed over, so the loop never waits for a view.
        HANDLE file = CreateFileA((Scratch / ("h" + std::to_string(i) + ".h")).c_str(),
                                  GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        if (file != INVALID_HANDLE_VALUE) {
            WriteFile(file, "int changed;\n", 13, &written, nullptr);
            CloseHandle(file);
        }
    }
    for (std::thread& thread : threads)
        thread.join();
    int reads = 0;
    for (int p = 0; p < Publishers; ++p) {
        reads += readHere[p];
        EXPECT_EQ(seen[p], seen[0]) << "view " << p;
    }
    // Which view reads a name depends on timing, but the total does not: 200 files and 20 missing
    // names make 220.
    EXPECT_EQ(reads, Files + 20) << "one reading published per name";
}

TEST_F(SharedFiles, WhatTheRunReadBeforeTheTableIsWhatItHolds) {
    auto run = TSharedFiles::Create(1 << 20);
    ASSERT_TRUE(run);
    Scratch.Write("a.h", "int now;\n");
    const std::string before = "int before;\n";
    TSharedFileEntry entry;
    entry.Kind = TSharedFileKind::Bytes;
    entry.Data = before.data();
    entry.Size = uint32_t(before.size());
    // Hands over bytes already in memory without reading the file, so the lookups below show no
    // "(read)".
    run->Offer(Scratch / "a.h", entry);
    // A default entry is of the missing kind.
    run->Offer(Scratch / "gone.h", TSharedFileEntry());
    Scratch.Write("gone.h", "int back;\n");
    EXPECT_EQ(Found(*run, Scratch / "a.h"), "bytes 'int before;\n'");
    EXPECT_EQ(Found(*run, Scratch / "gone.h"), "missing ''");
    // An offer comes second to what the table holds.
    run->Offer(Scratch / "gone.h", entry);
    EXPECT_EQ(Found(*run, Scratch / "gone.h"), "missing ''");
}

TEST_F(SharedFiles, AFullTableLeavesEachReadingToItsProcess) {
    // Room for the header and buckets, and a small entry.
    auto run = TSharedFiles::Create(70000);
    ASSERT_TRUE(run);
    Scratch.Write("small.h", "int s;\n");
    Scratch.Write("large.h", std::string(8000, 'x'));
    EXPECT_EQ(Found(*run, Scratch / "small.h"), "bytes 'int s;\n' (read)");
    // The 8000 bytes do not fit in what is left of the 70000, so Find returns false and the caller
    // has to read the file itself.
    EXPECT_EQ(Found(*run, Scratch / "large.h"), "<none>");
    auto worker = TSharedFiles::Open(WorkerCopy(*run));
    ASSERT_TRUE(worker);
    // Once the table is full not even a missing name is recorded, while small.h, added before, is
    // still found.
    EXPECT_EQ(Found(*worker, Scratch / "other.h"), "<none>");
    EXPECT_EQ(Found(*worker, Scratch / "small.h"), "bytes 'int s;\n'");
}

TEST(SharedFileRegion, OfNoBytesTheSystemRefuses) {
    // A failed creation comes back as a null pointer, which is why the other tests assert on the
    // result before using it.
    EXPECT_EQ(TSharedFiles::Create(0), nullptr);
}

} // namespace
