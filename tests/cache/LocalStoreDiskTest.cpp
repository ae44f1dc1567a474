// A store on a disk that refuses writes. The folders come from
// StoreDiskFaults.sh, which mounts them (a small tmpfs, a read-only bind) and
// names them in the environment; run alone, these cases are skipped. A
// read-only attribute would not do: the tests run as root, whom Wine's
// read-only folders do not stop.
#include <gtest/gtest.h>

#include <windows.h>

#include "StoreFiles.h"
#include "Utils.h"
#include "cache/LocalStore.h"

namespace {

// The folder the script named in Variable; empty when it named none.
std::string MountedFolder(const char* Variable) {
    char value[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA(Variable, value, sizeof value);
    return length > 0 && length < sizeof value ? value : "";
}

TEST(LocalStoreDisk, AReadOnlyDiskRefusesToOpenWithTheReason) {
    const std::string folder = MountedFolder("FERRULE_TEST_READONLY_FOLDER");
    if (folder.empty())
        GTEST_SKIP() << "needs the read-only mount of StoreDiskFaults.sh";
    // A store to be made there, and one whose folders were made before the
    // disk became read-only.
    for (const std::string& store : {folder + "\\new", folder + "\\made"}) {
        TLocalStore local;
        std::string why;
        EXPECT_FALSE(local.Open(store, 0, why)) << store;
        EXPECT_NE(why, "") << store;
        EXPECT_EQ(why.find("System error"), std::string::npos) << why;
        std::printf("read-only %s: %s\n", store.c_str(), why.c_str());
    }
}

TEST(LocalStoreDisk, AFullDiskFailsTheWriteAndLeavesNoPartOfIt) {
    const std::string folder = MountedFolder("FERRULE_TEST_FULL_FOLDER");
    if (folder.empty())
        GTEST_SKIP() << "needs the small tmpfs of StoreDiskFaults.sh";
    TLocalStore store;
    std::string why;
    ASSERT_TRUE(store.Open(folder + "\\store", 0, why)) << why;
    // More than the disk holds.
    const std::string large(400 * 1024, 'L');
    EXPECT_FALSE(store.PutBlob(Sha256(large), large));
    EXPECT_EQ(store.Failure(), SystemErrorText(ERROR_DISK_FULL));
    std::string got;
    EXPECT_FALSE(store.GetBlob(Sha256(large), got));
    EXPECT_EQ(TemporaryFileCount(store.Folder()), 0u);
    EXPECT_EQ(store.Stats().Entries, 0);
    // The space of the failed write is free again: a small entry fits.
    ASSERT_TRUE(store.PutResult(Sha256("key"), "small"));
    ASSERT_TRUE(store.GetResult(Sha256("key"), got));
    EXPECT_EQ(got, "small");
}

} // namespace
