#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "session/SharedFiles.h"

using namespace ferrule::test;
using Strings = std::vector<std::string>;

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

// A read-only handle of the run's region, as a worker inherits it.
HANDLE WorkerCopy(const TSharedFiles& Run) {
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
    Scratch.Write("a.h", "int changed;\n");
    Scratch.Write("missing.h", "int now;\n");
    Scratch.Remove("wide.h");
    for (const auto& row : rows)
        EXPECT_EQ(Found(*run, Scratch / row.Name), row.Later) << row.Name;
    EXPECT_FALSE(run->Publish(Scratch / "a.h")) << "read twice";
}

TEST_F(SharedFiles, AWorkerMapsTheTableReadOnlyAndAsksTheRunForWhatItLacks) {
    auto run = TSharedFiles::Create(1 << 20);
    ASSERT_TRUE(run);
    Scratch.Write("a.h", "int a;\n");
    Scratch.Write("b.h", "int b;\n");
    run->Publish(Scratch / "a.h");
    HANDLE handle = WorkerCopy(*run);
    // The handle allows no view for writing.
    EXPECT_EQ(MapViewOfFile(handle, FILE_MAP_WRITE, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    Strings asked;
    auto worker = TSharedFiles::Open(handle, [&](const std::string& Name) {
        asked.push_back(Name);
        return run->Publish(Name);
    });
    ASSERT_TRUE(worker);
    EXPECT_FALSE(worker->IsWriter());
    EXPECT_EQ(Found(*worker, Scratch / "a.h"), "bytes 'int a;\n'");
    EXPECT_EQ(Found(*worker, Scratch / "b.h"), "bytes 'int b;\n' (read)");
    EXPECT_EQ(Found(*worker, Scratch / "c.h"), "missing '' (read)");
    EXPECT_EQ(Found(*worker, Scratch / "b.h"), "bytes 'int b;\n'");
    EXPECT_EQ(asked, (Strings{Scratch / "b.h", Scratch / "c.h"}));
    // The worker's view lives on without the run's object.
    run.reset();
    EXPECT_EQ(Found(*worker, Scratch / "b.h"), "bytes 'int b;\n'");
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
    run->Offer(Scratch / "a.h", entry);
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
    EXPECT_EQ(Found(*run, Scratch / "large.h"), "<none>");
    Strings asked;
    auto worker = TSharedFiles::Open(WorkerCopy(*run), [&](const std::string& Name) {
        asked.push_back(Name);
        return true;
    });
    ASSERT_TRUE(worker);
    EXPECT_EQ(Found(*worker, Scratch / "other.h"), "<none>");
    EXPECT_EQ(Found(*worker, Scratch / "small.h"), "bytes 'int s;\n'");
    EXPECT_TRUE(asked.empty()) << "asked after the table was full";
}

TEST(SharedFileRegion, OfNoBytesTheSystemRefuses) {
    EXPECT_EQ(TSharedFiles::Create(0), nullptr);
}

} // namespace
