#include "parallel/WorkerOutputs.h"

#include <windows.h>

#include <vector>

#include "Utils.h"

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
    // Closed before the names are used, since an open search can keep RemoveDirectoryA from
    // removing the folder.
    FindClose(search);
    return names;
}

} // namespace

std::string WorkerFolderName(const std::string& ObjName, int Serial) {
    // For out\a.obj, serial 3 and process 812 this gives out\a.~812-3, so runs side by side do not
    // share a folder.
    return ChangeFileExt(ObjName, "") + ".~" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(Serial);
}

std::string InWorkerFolder(const std::string& Folder, const std::string& Name) {
    return Folder + "\\" + ExtractFileName(Name);
}

std::string LeftInWorkerFolder(const std::string& Folder, const std::string& ObjName) {
    std::string names;
    for (const std::string& output : {ObjName, ChangeFileExt(ObjName, ".asm")}) {
        const std::string name = ExtractFileName(output);
        // A look at attributes is answered without Wine's server, a listing
        // of the folder is not.
        if (GetFileAttributesA(InWorkerFolder(Folder, name).c_str()) != INVALID_FILE_ATTRIBUTES)
            names += name + "\n";
    }
    return names;
}

bool CommitWorkerFiles(const std::string& Folder, const std::string& Names, const std::string& Into,
                       std::string& Failed) {
    TStringList names;
    SplitString(names, Names, '\n');
    for (const std::string& name : names) {
        // A name part only: nothing moves from outside the folder.
        if (name.find_first_of("\\/:") != std::string::npos)
            continue;
        const std::string target = Into + name;
        if (!MoveFileExA((Folder + "\\" + name).c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING)) {
            const DWORD error = GetLastError();
            Failed = target;
            // For the caller's message: the move's reason, not the string's.
            SetLastError(error);
            return false;
        }
    }
    return true;
}

bool CommitAhead(const std::string& Folder, const std::string& Names, const std::string& ObjName) {
    const std::string name = ExtractFileName(ObjName);
    // A look at attributes costs no request to Wine's server; the move does
    // not replace what appeared since.
    return Names == name + "\n" && GetFileAttributesA(ObjName.c_str()) == INVALID_FILE_ATTRIBUTES &&
           MoveFileExA(InWorkerFolder(Folder, name).c_str(), ObjName.c_str(), 0);
}

void RemoveWorkerFolder(const std::string& Folder) {
    // No name is no folder, never the drive's root.
    if (Folder.empty())
        return;
    for (const std::string& name : FilesOf(Folder))
        DeleteFileA((Folder + "\\" + name).c_str());
    // Fails if anything is left inside, such as a subfolder, which FilesOf leaves out.
    RemoveDirectoryA(Folder.c_str());
}

// The thread may enter Run at once, so the lock, the wake-up, the queue and FEnd must be declared
// before FThread.
TFolderRemover::TFolderRemover() : FThread([this] { Run(); }) {
}

TFolderRemover::~TFolderRemover() {
    Finish();
}

void TFolderRemover::Finish() {
    {
        std::lock_guard<std::mutex> hold(FLock);
        FEnd = true;
    }
    FWake.notify_one();
    // A second call, as from the destructor after an explicit Finish, finds nothing to join.
    if (FThread.joinable())
        FThread.join();
}

void TFolderRemover::Add(std::string Folder) {
    {
        std::lock_guard<std::mutex> hold(FLock);
        FFolders.push_back(std::move(Folder));
    }
    FWake.notify_one();
}

void TFolderRemover::Run() {
    std::unique_lock<std::mutex> hold(FLock);
    for (;;) {
        FWake.wait(hold, [this] { return FEnd || !FFolders.empty(); });
        if (FFolders.empty())
            return;
        const std::string folder = std::move(FFolders.front());
        FFolders.pop_front();
        hold.unlock();
        // Committed, so empty but for what a compile left beyond its outputs.
        if (!RemoveDirectoryA(folder.c_str()))
            RemoveWorkerFolder(folder);
        hold.lock();
    }
}
