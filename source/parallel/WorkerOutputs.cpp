#include "parallel/WorkerOutputs.h"

#include <windows.h>

#include <vector>

#include "session/FileNames.h"

namespace {

std::vector<std::string> FilesOf(const std::string& Folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((Folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

} // namespace

std::string WorkerFolderName(const std::string& ObjName, int Serial) {
    return ChangeFileExt(ObjName, "") + ".~" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(Serial);
}

std::string InWorkerFolder(const std::string& Folder, const std::string& Name) {
    return Folder + "\\" + ExtractFileName(Name);
}

bool CommitWorkerFolder(const std::string& Folder, const std::string& Into, std::string& Failed) {
    for (const std::string& name : FilesOf(Folder)) {
        const std::string target = Into + name;
        if (!MoveFileExA((Folder + "\\" + name).c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING)) {
            Failed = target;
            return false;
        }
    }
    RemoveDirectoryA(Folder.c_str());
    return true;
}

void RemoveWorkerFolder(const std::string& Folder) {
    for (const std::string& name : FilesOf(Folder))
        DeleteFileA((Folder + "\\" + name).c_str());
    RemoveDirectoryA(Folder.c_str());
}
