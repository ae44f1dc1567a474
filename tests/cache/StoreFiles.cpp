#include "StoreFiles.h"

#include <windows.h>

#include "Utils.h"
#include "cache/LocalStoreFormat.h"

namespace {

void Walk(const std::string& Path, std::vector<TListedFile>& Files) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((Path + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string name = data.cFileName;
        if (name == "." || name == "..")
            continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            Walk(Path + "\\" + name, Files);
        else
            Files.push_back({Path + "\\" + name, int64_t(data.nFileSizeLow)});
    } while (FindNextFileA(find, &data));
    FindClose(find);
}

} // namespace

std::vector<TListedFile> ListStoreFiles(const std::string& Folder) {
    std::vector<TListedFile> files;
    Walk(Folder + "\\ac", files);
    Walk(Folder + "\\cas", files);
    return files;
}

int64_t ListedBytes(const std::string& Folder) {
    int64_t bytes = 0;
    for (const TListedFile& file : ListStoreFiles(Folder))
        bytes += file.Size;
    return bytes;
}

size_t TemporaryFileCount(const std::string& Folder) {
    size_t count = 0;
    for (const TListedFile& file : ListStoreFiles(Folder))
        count += IsTemporaryName(ExtractFileName(file.Path));
    return count;
}
