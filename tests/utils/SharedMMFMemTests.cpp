/*
 * Checks that named shared memory regions are created, shared, refused and released as callers
 * expect. The functions keep a process-wide record of open regions: a name in it cannot be opened
 * again, and an address in it can be closed. Tests therefore take a fresh name from UniqueName and
 * confirm the outcome through plain Windows file mappings or a further call. The SharedMemory
 * fixture empties the record after each test, so no region is carried into the next one.
 */
#include "SharedMMFMem.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Names no other test or process uses.
std::string UniqueName() {
    // The process id keeps parallel runs apart and the counter keeps calls within one run apart,
    // so a test for a missing region starts without one.
    static int counter = 0;
    return "Local\\ferrule_test_" + std::to_string(GetCurrentProcessId()) + "_" +
           std::to_string(++counter);
}

class SharedMemory : public testing::Test {
protected:
    ~SharedMemory() override { CloseAllSharedMemory(); }
};

} // namespace

TEST_F(SharedMemory, CreatesAMissingRegionThatOthersSee) {
    std::string name = UniqueName();
    void* address = nullptr;
    EXPECT_EQ(OpenSharedMemory(address, name, 4096, FILE_MAP_ALL_ACCESS), 0);
    ASSERT_NE(address, nullptr);
    static_cast<char*>(address)[0] = 'x';

    // Opening the name through Windows directly proves that the region is visible under exactly
    // this name, not just through the address returned above.
    HANDLE other = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
    ASSERT_NE(other, nullptr);
    auto* view = static_cast<const char*>(MapViewOfFile(other, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view[0], 'x');
    UnmapViewOfFile(view);
    CloseHandle(other);
}

TEST_F(SharedMemory, OpensARegionThatExistedBefore) {
    std::string name = UniqueName();
    HANDLE mine =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
    ASSERT_NE(mine, nullptr);
    auto* view = static_cast<char*>(MapViewOfFile(mine, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    view[0] = 7;

    void* address = nullptr;
    EXPECT_EQ(OpenSharedMemory(address, name, 4096, FILE_MAP_ALL_ACCESS), SharedMemoryExisted);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(static_cast<char*>(address)[0], 7);

    // The handle in mine keeps the region alive after this close, so the name can still be mapped
    // below.
    EXPECT_TRUE(CloseSharedMemory(address));
    void* again = MapSharedMemory(name, FILE_MAP_ALL_ACCESS);
    ASSERT_NE(again, nullptr);
    static_cast<char*>(again)[0] = 9;
    EXPECT_EQ(view[0], 9);
    UnmapViewOfFile(view);
    CloseHandle(mine);
}

TEST_F(SharedMemory, MappingAMissingRegionCreatesNothing) {
    std::string name = UniqueName();
    EXPECT_EQ(MapSharedMemory(name, FILE_MAP_ALL_ACCESS), nullptr);
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str()), nullptr);
    // Nothing was registered either: the name can be opened.
    void* address = nullptr;
    EXPECT_EQ(OpenSharedMemory(address, name, 16, FILE_MAP_ALL_ACCESS), 0);
    EXPECT_NE(address, nullptr);
}

TEST_F(SharedMemory, ASecondOpenOfTheSameNameIsRefused) {
    std::string name = UniqueName();
    void* first = nullptr;
    OpenSharedMemory(first, name, 16, FILE_MAP_ALL_ACCESS);
    // Starts as a non-null address, so that the null check after the exception shows that the
    // failed open reset it.
    void* second = &first;
    try {
        OpenSharedMemory(second, name, 16, FILE_MAP_ALL_ACCESS);
        FAIL() << "no error";
    } catch (const ESharedMemError& error) {
        EXPECT_STREQ(error.what(), ("Shared MMF name \"" + name + "\" already opened.").c_str());
    }
    EXPECT_EQ(second, nullptr);
    EXPECT_THROW(MapSharedMemory(name, FILE_MAP_ALL_ACCESS), ESharedMemError);
    // Names are told apart by case.
    void* upper = nullptr;
    std::string upperName = name;
    upperName.back() = 'X';
    EXPECT_NO_THROW(OpenSharedMemory(upper, upperName, 16, FILE_MAP_ALL_ACCESS));
}

TEST_F(SharedMemory, CloseByAddressUnmapsAndForgetsTheRegion) {
    std::string name = UniqueName();
    void* address = nullptr;
    OpenSharedMemory(address, name, 16, FILE_MAP_ALL_ACCESS);
    // CloseSharedMemory sets its argument to null, so the old address is kept here for the queries
    // below.
    void* copy = address;
    EXPECT_TRUE(CloseSharedMemory(address));
    EXPECT_EQ(address, nullptr);
    MEMORY_BASIC_INFORMATION info;
    ASSERT_NE(VirtualQuery(copy, &info, sizeof info), 0u);
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_FREE));
    // The last handle went with it: the region is gone, and the name free.
    EXPECT_EQ(MapSharedMemory(name, FILE_MAP_ALL_ACCESS), nullptr);
    EXPECT_FALSE(CloseSharedMemory(copy));
}

TEST_F(SharedMemory, CloseOfAnAddressOfNoRegionIsFalse) {
    char local = 0;
    void* address = &local;
    // An address that is not on record is left as it was, whereas null counts as already closed
    // and gives true.
    EXPECT_FALSE(CloseSharedMemory(address));
    EXPECT_EQ(address, &local);
    void* none = nullptr;
    EXPECT_TRUE(CloseSharedMemory(none));
}

TEST_F(SharedMemory, CloseAllReleasesEveryRegion) {
    std::string names[] = {UniqueName(), UniqueName(), UniqueName()};
    void* addresses[3] = {};
    for (int i = 0; i < 3; ++i)
        OpenSharedMemory(addresses[i], names[i], 16, FILE_MAP_ALL_ACCESS);
    CloseAllSharedMemory();
    for (int i = 0; i < 3; ++i) {
        // Null covers both halves of the release: a name still on record would throw, and a region
        // still alive would be mapped.
        EXPECT_EQ(MapSharedMemory(names[i], FILE_MAP_ALL_ACCESS), nullptr) << names[i];
        EXPECT_FALSE(CloseSharedMemory(addresses[i]));
    }
}
