// What a store folder holds on disk, for tests that compare the store's
// figures with the truth.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TListedFile {
    std::string Path;
    int64_t Size;
};

// Every file below the store's ac and cas folders.
std::vector<TListedFile> ListStoreFiles(const std::string& Folder);
int64_t ListedBytes(const std::string& Folder);
// The files of ListStoreFiles that are writers' temporary files.
size_t TemporaryFileCount(const std::string& Folder);
