// Named shared-memory regions: opened or created by name, mapped into the
// process, and kept in a registry until they are closed by address or at
// module shutdown.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

class ESharedMemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Result of OpenSharedMemory when the region existed before (the system's
// ERROR_ALREADY_EXISTS).
constexpr int SharedMemoryExisted = 183;

// Windows 9x and NT before version 5: no "Local\" namespace, and no "\" in
// the names of regions.
bool IsLegacyWindows();

// Opens the region Name, or creates it with Size bytes (backed by the paging
// file) when it does not exist and Size is not 0, and maps all of it with
// Access (FILE_MAP_...). Address is the view, null when Size is 0 and no such
// region exists. Returns SharedMemoryExisted when the region existed, else 0.
// A name this module already holds open raises ESharedMemError; a failure of
// the system raises its error.
int OpenSharedMemory(void*& Address, const std::string& Name, uint32_t Size, uint32_t Access);
// The view of an existing region; null when there is none. Creates nothing.
void* MapSharedMemory(const std::string& Name, uint32_t Access);
// Unmaps and closes the region mapped at Address and sets Address to null.
// True for a null Address; false when the address is not one of this module.
bool CloseSharedMemory(void*& Address);
// Unmaps and closes every region; runs at module shutdown as well.
void CloseAllSharedMemory();
