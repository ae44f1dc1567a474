#include "session/SharedFiles.h"

#include <algorithm>

#include "Utils.h"
#include "session/FileAccess.h"
#include "streams/FileStreams.h"

namespace {

// Enough for the names of a large run's headers and their misses: a chain
// stays short with some tens of thousands of names.
constexpr uint32_t Buckets = 1 << 14;
constexpr uint32_t RoomForNames = 8 << 20;

} // namespace

uint32_t TSharedFiles::DefaultSize() {
    return uint32_t(CachedBytesLimit) + RoomForNames;
}

TSharedFiles::TSharedFiles(HANDLE Mapping, void* View, uint32_t Size)
    : FMapping(Mapping), FView(View),
      FWriter(Mapping ? std::make_unique<TSharedFileWriter>(View, Size, Buckets)
                      : std::make_unique<TSharedFileWriter>(View, Size)) {
}

std::shared_ptr<TSharedFiles> TSharedFiles::Create(uint32_t Size) {
    // No name: only a process handed a handle reaches it. (Under Wine 8 one
    // of 72 MiB is created in 0.2 ms.)
    HANDLE mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, Size, nullptr);
    if (!mapping)
        return nullptr;
    void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
    if (!view) {
        CloseHandle(mapping);
        return nullptr;
    }
    std::shared_ptr<TSharedFiles> files(new TSharedFiles(mapping, view, Size));
    if (!files->FWriter->IsValid() ||
        !DuplicateHandle(GetCurrentProcess(), mapping, GetCurrentProcess(), &files->FWorkerHandle,
                         FILE_MAP_READ | FILE_MAP_WRITE, FALSE, 0))
        return nullptr;
    return files;
}

std::shared_ptr<TSharedFiles> TSharedFiles::Open(HANDLE Region) {
    void* view = MapViewOfFile(Region, FILE_MAP_WRITE, 0, 0, 0);
    // The view keeps the region.
    CloseHandle(Region);
    MEMORY_BASIC_INFORMATION mapped;
    if (!view || VirtualQuery(view, &mapped, sizeof mapped) != sizeof mapped) {
        if (view)
            UnmapViewOfFile(view);
        return nullptr;
    }
    const uint32_t size = uint32_t(std::min<SIZE_T>(mapped.RegionSize, UINT32_MAX));
    std::shared_ptr<TSharedFiles> files(new TSharedFiles(nullptr, view, size));
    return files->FWriter->IsValid() ? files : nullptr;
}

TSharedFiles::~TSharedFiles() {
    if (FView)
        UnmapViewOfFile(FView);
    if (FWorkerHandle)
        CloseHandle(FWorkerHandle);
    if (FMapping)
        CloseHandle(FMapping);
}

bool TSharedFiles::Find(const std::string& Name, TSharedFileEntry& Entry, bool& ReadNow) {
    ReadNow = false;
    if (FWriter->Find(Name, Entry))
        return true;
    if (FWriter->Full())
        return false;
    ReadNow = Publish(Name);
    return FWriter->Find(Name, Entry);
}

bool TSharedFiles::Publish(const std::string& Name) {
    TSharedFileEntry known, added;
    if (FWriter->Find(Name, known))
        return false;
    bool missing;
    {
        // A folder's listing answers without the system.
        std::lock_guard<std::mutex> hold(FLock);
        missing = FSearch.IsSurelyMissing(Name);
    }
    TReading reading;
    if (!missing) {
        reading = Read(Name);
        // Another process or thread may have published it meanwhile.
        if (FWriter->Find(Name, known))
            return false;
        if (reading.Entry.Kind == TSharedFileKind::Bytes &&
            !FitsTheFileCache(reading.Entry.Size, FWriter->ContentBytes()))
            reading.Entry = {TSharedFileKind::Unshared, nullptr, 0, reading.Entry.WriteTime};
    }
    // Of two readings of one file added at once, the first added is what the
    // run sees.
    return FWriter->Add(Name, reading.Entry, &added) && FWriter->Find(Name, known) &&
           known.Data == added.Data;
}

void TSharedFiles::Offer(const std::string& Name, const TSharedFileEntry& Entry) {
    TSharedFileEntry known;
    if (!FWriter->Find(Name, known))
        FWriter->Add(Name, Entry);
}

TSharedFiles::TReading TSharedFiles::Read(const std::string& Name) {
    TReading reading;
    TSharedFileEntry& entry = reading.Entry;
    WIN32_FILE_ATTRIBUTE_DATA data;
    // As the file access of one process tells a missing name: by its
    // attributes; a folder is no file.
    if (!GetFileAttributesExA(Name.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return reading;
    HANDLE handle = CreateFileA(Name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return reading;
    entry.Kind = TSharedFileKind::Unshared;
    entry.WriteTime = FileTimeValue(data.ftLastWriteTime);
    LARGE_INTEGER size;
    if (GetFileSizeEx(handle, &size) && FitsTheFileCache(size.QuadPart, 0)) {
        // Read as the whole-file cache reads it: UTF-16 and UTF-32 as UTF-8.
        reading.Bytes = std::make_unique<TFileCache>(handle, int32_t(size.QuadPart));
        if (FitsTheFileCache(reading.Bytes->Size(), 0)) {
            entry.Kind = TSharedFileKind::Bytes;
            entry.Data = reading.Bytes->Data();
            entry.Size = uint32_t(reading.Bytes->Size());
        }
    }
    CloseHandle(handle);
    return reading;
}
