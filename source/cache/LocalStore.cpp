// A store folder holds, by names relative to it:
//   ac\<2 hex>\<64 hex>    results under their key, each with its own check
//   cas\<2 hex>\<64 hex>   blobs under the SHA-256 of their bytes
//   figures\<hex digit>    a part's bytes, entries, hits and misses
// (formats in LocalStoreFormat.h). A part is every entry, result or blob,
// whose name starts with one hex digit: sixteen parts, each changed under a
// named lock of its figures file, so that runs at once and the workers of a
// run count right. Entries are written under a temporary name beside their
// place and renamed over it, so a reader sees an old entry or a new one,
// never a part of one; a writer killed leaves a temporary file, which the
// part's next cleaning removes once it is old. Reads take no lock: a result
// that fails its check, or a blob whose bytes are not its name, is a miss,
// and the next store of it replaces it.
//
// A hit sets the entry's last-write time, which makes it the order of last
// use. A process adds what it stored to the parts' figures in one go (at
// Flush, its end, and whenever it stored another PendingShare-th of the
// limit); then, while the parts' figures added up pass the limit, each part
// past its share is listed, its least recently used entries removed until
// it holds 80% of its share, and its figures set from the listing. A figures record that is
// missing or damaged is counted afresh in the same way (its hits and misses
// start again at 0).
#include "cache/LocalStore.h"

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "FunctionCast.h"
#include "Utils.h"
#include "cache/LocalStoreFormat.h"

namespace {

constexpr int PartCount = 16;
const char ResultKind[] = "ac";
const char BlobKind[] = "cas";
const char* const Kinds[] = {ResultKind, BlobKind};
const char HexDigits[] = "0123456789abcdef";

// A holder of a part's lock that takes longer than this is taken for stuck;
// the figures it might then miscount are set right by the next cleaning.
constexpr uint32_t LockWaitMs = 10000;
// A temporary file this old belongs to a writer that died.
constexpr uint64_t TemporaryAgeLimit = 10ull * 60 * 10000000;
// A cleaning leaves room below the share, so that the next entries do not
// start it again at once.
constexpr int64_t KeepPercent = 80;
// A file larger than this is no entry this store wrote.
constexpr int64_t LargestEntry = int64_t(1) << 30;
// Under Wine, a rename over a file fails while any process has it open (a
// reader of the same entry): tried again for about half a second.
constexpr int RenameTries = 50;
constexpr DWORD RenamePauseMs = 10;
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class TFile {
public:
    TFile() = default;
    ~TFile() { Close(); }
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;

    void Reset(HANDLE Handle) {
        Close();
        FHandle = Handle;
    }
    HANDLE Get() const { return FHandle; }
    bool Valid() const { return FHandle != INVALID_HANDLE_VALUE; }
    void Close() {
        if (Valid())
            CloseHandle(FHandle);
        FHandle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE FHandle = INVALID_HANDLE_VALUE;
};

uint64_t TimeNow() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return FileTimeValue(now);
}

bool IsFolder(const std::string& Path) {
    const DWORD attributes = GetFileAttributesA(Path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// 0, or why Path cannot be a folder (a file in its place: ERROR_ALREADY_EXISTS).
DWORD CreateFolderTree(const std::string& Path) {
    const DWORD attributes = GetFileAttributesA(Path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ERROR_ALREADY_EXISTS;
    const std::string parent = ExtractFileDir(Path);
    if (!parent.empty() && parent != Path)
        if (const DWORD error = CreateFolderTree(parent))
            return error;
    if (CreateDirectoryA(Path.c_str(), nullptr))
        return 0;
    const DWORD error = GetLastError();
    // Another process may have made it meanwhile.
    return IsFolder(Path) ? 0 : error;
}

// The size of the file at Path; -1 when there is none.
int64_t FileSize(const std::string& Path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(Path.c_str(), GetFileExInfoStandard, &data))
        return -1;
    return int64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// The name of Path as the system's rename of an open file takes it.
std::wstring NtPath(const std::string& Path) {
    const std::string full = Path.compare(0, 2, "\\\\") == 0 ? "UNC\\" + Path.substr(2) : Path;
    std::wstring wide(full.size(), L'\0');
    const int length =
        MultiByteToWideChar(CP_ACP, 0, full.data(), int(full.size()), &wide[0], int(wide.size()));
    wide.resize(length > 0 ? size_t(length) : 0);
    return L"\\??\\" + wide;
}

// An entry written whole under a temporary name, then renamed over its place
// through its own handle: under Wine that costs about half of what a rename
// by name does, which opens the file again. Removed when not renamed.
class TNewEntry {
public:
    ~TNewEntry() {
        if (FFile.Valid() && !FRenamed) {
            FILE_DISPOSITION_INFO remove{TRUE};
            SetFileInformationByHandle(FFile.Get(), FileDispositionInfo, &remove, sizeof remove);
        }
    }

    // 0, or why Bytes could not be written whole as the new file Temporary.
    DWORD Write(const std::string& Temporary, const std::string& Bytes) {
        FFile.Reset(CreateFileA(Temporary.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!FFile.Valid())
            return GetLastError();
        for (size_t done = 0; done < Bytes.size();) {
            const DWORD slice = static_cast<DWORD>(std::min<size_t>(Bytes.size() - done, 1 << 24));
            DWORD written = 0;
            if (!WriteFile(FFile.Get(), Bytes.data() + done, slice, &written, nullptr))
                return GetLastError();
            if (written == 0)
                return ERROR_DISK_FULL;
            done += written;
        }
        return 0;
    }

    // 0, or why the file could not take Path's place: ERROR_ALREADY_EXISTS
    // when Path exists and Replace is false.
    DWORD RenameTo(const std::string& Path, bool Replace) {
        const std::wstring name = NtPath(Path);
        std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
        auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        rename->ReplaceIfExists = Replace;
        rename->RootDirectory = nullptr;
        rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
        std::copy(name.begin(), name.end(), rename->FileName);
        for (int attempt = 1;; ++attempt) {
            if (SetFileInformationByHandle(FFile.Get(), FileRenameInfo, rename,
                                           static_cast<DWORD>(buffer.size()))) {
                FRenamed = true;
                return 0;
            }
            const DWORD error = GetLastError();
            if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
                attempt == RenameTries)
                return error;
            Sleep(RenamePauseMs);
        }
    }

private:
    TFile FFile;
    bool FRenamed = false;
};

// An entry read whole and kept open, so that a hit marks this very file used.
class TEntryReader {
public:
    // False when the entry is missing, cannot be read, or is too large to be
    // one; Bytes then hold nothing of use.
    bool Read(const std::string& Path, std::string& Bytes) {
        // Attribute access marks it used; a store on a read-only disk is
        // still read without it.
        FFile.Reset(CreateFileA(Path.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, ShareAll,
                                nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!FFile.Valid() && GetLastError() == ERROR_ACCESS_DENIED)
            FFile.Reset(CreateFileA(Path.c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        LARGE_INTEGER size;
        if (!FFile.Valid() || !GetFileSizeEx(FFile.Get(), &size) || size.QuadPart > LargestEntry)
            return false;
        Bytes.resize(static_cast<size_t>(size.QuadPart));
        size_t done = 0;
        while (done < Bytes.size()) {
            DWORD read = 0;
            if (!ReadFile(FFile.Get(), &Bytes[done], static_cast<DWORD>(Bytes.size() - done), &read,
                          nullptr))
                return false;
            if (read == 0)
                break;
            done += read;
        }
        // A file cut meanwhile reads short: its check fails on what was read.
        Bytes.resize(done);
        return true;
    }

    void MarkUsed() {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        SetFileTime(FFile.Get(), nullptr, nullptr, &now);
    }

private:
    TFile FFile;
};

std::string PartPath(const std::string& Folder, int Part) {
    return Folder + "\\figures\\" + HexDigits[Part];
}

int PartOf(const TDigest& Digest) {
    return Digest.Bytes[0] >> 4;
}

// Lists the entries of Part, removes the temporary files that writers left
// when they died and, when the entries hold more than Share bytes (negative:
// no limit), the least recently used ones down to KeepPercent of it. Gives
// the bytes and entries left; the first removal that failed sets Error.
TPartFigures CountPart(const std::string& Folder, int Part, int64_t Share, DWORD& Error) {
    std::vector<TStoredFile> files;
    const uint64_t now = TimeNow();
    for (const char* kind : Kinds)
        for (char second : std::string(HexDigits, 16)) {
            const std::string folder = Folder + "\\" + kind + "\\" + HexDigits[Part] + second;
            WIN32_FIND_DATAA data;
            HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
            if (find == INVALID_HANDLE_VALUE)
                continue;
            do {
                if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    continue;
                const std::string name = data.cFileName;
                const uint64_t written = FileTimeValue(data.ftLastWriteTime);
                if (IsEntryName(name))
                    files.push_back({folder + "\\" + name,
                                     int64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow,
                                     written});
                else if (IsTemporaryName(name) && written + TemporaryAgeLimit < now)
                    DeleteFileA((folder + "\\" + name).c_str());
            } while (FindNextFileA(find, &data));
            FindClose(find);
        }
    std::vector<bool> removed(files.size());
    int64_t total = 0;
    for (const TStoredFile& file : files)
        total += file.Size;
    if (Share >= 0 && total > Share)
        for (size_t index : LeastRecentlyUsed(files, Share * KeepPercent / 100)) {
            if (DeleteFileA(files[index].Name.c_str()))
                removed[index] = true;
            else if (!Error)
                Error = GetLastError();
        }
    TPartFigures figures;
    for (size_t i = 0; i < files.size(); ++i)
        if (!removed[i]) {
            figures.Bytes += files[i].Size;
            ++figures.Entries;
        }
    return figures;
}

} // namespace

// What a store object keeps open of each part, opened on first use: its lock,
// a named mutex, and its figures file. Under Wine, opening and closing the
// two for every change cost several times what the change does
// (bench/RESULTS.md).
struct TLocalStoreParts {
    struct THandles {
        HANDLE Lock = nullptr;
        HANDLE Figures = INVALID_HANDLE_VALUE;
        // Why the figures file could not be opened for writing.
        DWORD Error = 0;
    };

    TLocalStoreParts() = default;
    TLocalStoreParts(const TLocalStoreParts&) = delete;
    TLocalStoreParts& operator=(const TLocalStoreParts&) = delete;
    ~TLocalStoreParts() {
        for (THandles& part : Parts) {
            if (part.Lock)
                CloseHandle(part.Lock);
            if (part.Figures != INVALID_HANDLE_VALUE)
                CloseHandle(part.Figures);
        }
    }

    // A figures file that could not be opened is tried again at each use.
    THandles& Get(const std::string& Folder, int Part) {
        std::lock_guard<std::mutex> hold(Opening);
        THandles& part = Parts[Part];
        const std::string path = PartPath(Folder, Part);
        if (!part.Lock)
            part.Lock = CreateMutexA(nullptr, FALSE, FileLockName(path).c_str());
        if (part.Figures == INVALID_HANDLE_VALUE) {
            part.Figures = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll,
                                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            part.Error = part.Figures == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        }
        return part;
    }

    std::mutex Opening;
    THandles Parts[PartCount];
};

namespace {

// A part's lock alone, held while the object lives; without it (none could
// be made, or its holder takes too long) the caller goes on all the same.
class TPartLock {
public:
    explicit TPartLock(HANDLE ALock) : FLock(ALock) {
        if (FLock) {
            const DWORD answer = WaitForSingleObject(FLock, LockWaitMs);
            FLocked = answer == WAIT_OBJECT_0 || answer == WAIT_ABANDONED;
        }
    }
    ~TPartLock() {
        if (FLocked)
            ReleaseMutex(FLock);
    }
    TPartLock(const TPartLock&) = delete;
    TPartLock& operator=(const TPartLock&) = delete;

private:
    HANDLE FLock;
    bool FLocked = false;
};

// One part of the store, locked while the object lives, with its figures as
// recorded. Without its lock (none could be made, or its holder takes too
// long) it goes on all the same: the figures may drift then, and the part's
// next cleaning sets them right.
class TPartFile {
public:
    TPartFile(TLocalStoreParts& Parts, const std::string& Folder, int Part)
        : FHandles(Parts.Get(Folder, Part)), FFolder(Folder), FPart(Part) {
        const TLocalStoreParts::THandles& Handles = FHandles;
        if (Handles.Lock) {
            const DWORD answer = WaitForSingleObject(Handles.Lock, LockWaitMs);
            FLocked = answer == WAIT_OBJECT_0 || answer == WAIT_ABANDONED;
        }
        if (Handles.Figures == INVALID_HANDLE_VALUE)
            return;
        char bytes[64];
        DWORD read = 0;
        OVERLAPPED start{};
        if (ReadFile(Handles.Figures, bytes, sizeof bytes, &read, &start)) {
            const std::string record(bytes, read);
            FValid = DecodeFigures(record, Figures);
            FWholeSize = read == EncodeFigures(TPartFigures()).size();
        }
    }
    ~TPartFile() {
        if (FLocked)
            ReleaseMutex(FHandles.Lock);
    }
    TPartFile(const TPartFile&) = delete;
    TPartFile& operator=(const TPartFile&) = delete;

    TPartFigures Figures;
    // The record was whole: Figures hold what it says. Otherwise they are
    // zero until Recount().
    bool Valid() const { return FValid; }

    // Sets the bytes and entries from a listing, cleaning past Share as
    // CountPart does.
    void Recount(int64_t Share, DWORD& RemoveError) {
        const TPartFigures counted = CountPart(FFolder, FPart, Share, RemoveError);
        Figures.Bytes = counted.Bytes;
        Figures.Entries = counted.Entries;
        FValid = true;
    }

    // 0, or why the record could not be written.
    DWORD Write() {
        if (FHandles.Figures == INVALID_HANDLE_VALUE)
            return FHandles.Error;
        const std::string bytes = EncodeFigures(Figures);
        DWORD written = 0;
        OVERLAPPED start{};
        if (!WriteFile(FHandles.Figures, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                       &start))
            return GetLastError();
        if (written != bytes.size())
            return ERROR_DISK_FULL;
        // A longer file, damaged, would fail every read after this one.
        if (!FWholeSize) {
            LONG high = 0;
            if (SetFilePointer(FHandles.Figures, LONG(bytes.size()), &high, FILE_BEGIN) ==
                    INVALID_SET_FILE_POINTER ||
                !SetEndOfFile(FHandles.Figures))
                return GetLastError();
        }
        return 0;
    }

private:
    TLocalStoreParts::THandles& FHandles;
    std::string FFolder;
    int FPart;
    bool FLocked = false;
    bool FValid = false;
    bool FWholeSize = false;
};

std::string LocalAppData() {
    const std::string value = EnvironmentText("LOCALAPPDATA");
    if (!value.empty())
        return value;
    // The shell knows it when the variable is gone; bound here alone, as its
    // load costs start-up time.
    HMODULE shell = LoadLibraryA("shell32.dll");
    FARPROC routine = shell ? GetProcAddress(shell, "SHGetFolderPathA") : nullptr;
    char path[MAX_PATH];
    if (!routine ||
        FunctionCast<HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, char*)>(FunctionAddress(routine))(
            nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK)
        return "";
    return path;
}

} // namespace

TLocalStore::TLocalStore() = default;
TLocalStore::~TLocalStore() {
    Flush();
}

void TLocalStore::Flush() {
    if (FFolder.empty())
        return;
    FlushFigures();
    FlushLookups();
}

bool TLocalStore::Open(const std::string& Folder, int64_t Limit, std::string& Why) {
    FFolder.clear();
    const DWORD size = GetFullPathNameA(Folder.c_str(), 0, nullptr, nullptr);
    std::string full(size, '\0');
    const DWORD length = size ? GetFullPathNameA(Folder.c_str(), size, &full[0], nullptr) : 0;
    if (length == 0 || length >= size) {
        Why = SystemErrorText(Folder.empty() ? ERROR_PATH_NOT_FOUND : GetLastError());
        return false;
    }
    const std::string folder = ExcludeTrailingBackslashes(full.substr(0, length));
    const bool fresh = GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES;
    for (const char* sub : {"", "\\figures", "\\ac", "\\cas"})
        if (const DWORD error = CreateFolderTree(folder + sub)) {
            Why = SystemErrorText(error);
            return false;
        }
    // Spread over the parts, as the figures file of a lookup is locked for
    // each count. Process ids go in steps of four.
    FLookupPart = static_cast<int>(GetCurrentProcessId() >> 2) % PartCount;
    // A store that cannot be written shows here rather than at its first
    // entry: the lookup part's figures file is opened for writing.
    auto parts = std::make_unique<TLocalStoreParts>();
    if (const DWORD error = parts->Get(folder, FLookupPart).Error) {
        Why = SystemErrorText(error);
        return false;
    }
    // A new store starts with figures of nothing, so that processes storing
    // into it at once, each adding what it stored, find figures to add to
    // rather than counting each other's entries from the files.
    for (int i = 0; fresh && i < PartCount; ++i) {
        TPartFile part(*parts, folder, i);
        DWORD removeError = 0;
        if (!part.Valid()) {
            part.Recount(-1, removeError);
            part.Write();
        }
    }
    FParts = std::move(parts);
    FFolder = folder;
    FLimit = Limit;
    std::lock_guard<std::mutex> hold(FFailureLock);
    FFailure.clear();
    return true;
}

std::string TLocalStore::Failure() const {
    std::lock_guard<std::mutex> hold(FFailureLock);
    return FFailure;
}

bool TLocalStore::Fail(unsigned long Error) {
    std::lock_guard<std::mutex> hold(FFailureLock);
    FFailure = SystemErrorText(Error);
    return false;
}

std::string TLocalStore::EntryPath(const char* Kind, const TDigest& Digest) const {
    const std::string hex = Digest.Hex();
    return FFolder + "\\" + Kind + "\\" + hex.substr(0, 2) + "\\" + hex;
}

bool TLocalStore::GetResult(const TDigest& Key, std::string& Value) {
    TEntryReader entry;
    std::string bytes;
    if (FFolder.empty() || !entry.Read(EntryPath(ResultKind, Key), bytes) ||
        !DecodeResultEntry(Key, bytes, Value))
        return false;
    entry.MarkUsed();
    return true;
}

bool TLocalStore::PutResult(const TDigest& Key, const std::string& Value) {
    return Store(ResultKind, Key, EncodeResultEntry(Key, Value));
}

bool TLocalStore::GetBlob(const TDigest& Digest, std::string& Bytes) {
    TEntryReader entry;
    std::string bytes;
    if (FFolder.empty() || !entry.Read(EntryPath(BlobKind, Digest), bytes) ||
        Sha256(bytes) != Digest)
        return false;
    entry.MarkUsed();
    Bytes.swap(bytes);
    return true;
}

bool TLocalStore::HasBlob(const TDigest& Digest) {
    // Read and checked: a damaged blob is missing, so that a writer that asks
    // first stores it again.
    std::string bytes;
    return GetBlob(Digest, bytes);
}

bool TLocalStore::PutBlob(const TDigest& Digest, const std::string& Bytes) {
    // A whole blob already there is only marked used.
    std::string stored;
    if (!FFolder.empty() && FileSize(EntryPath(BlobKind, Digest)) == int64_t(Bytes.size()) &&
        GetBlob(Digest, stored))
        return true;
    return Store(BlobKind, Digest, Bytes);
}

bool TLocalStore::Store(const char* Kind, const TDigest& Digest, const std::string& Bytes) {
    if (FFolder.empty())
        return false;
    const std::string path = EntryPath(Kind, Digest);
    static std::atomic<uint32_t> written{0};
    const std::string temporary =
        ExtractFilePath(path) +
        TemporaryName(Digest.Hex(), GetCurrentProcessId(), GetCurrentThreadId(), ++written);
    // Removed when not renamed.
    TNewEntry entry;
    DWORD error = entry.Write(temporary, Bytes);
    // An entry's folder is made with its first entry.
    if (error == ERROR_PATH_NOT_FOUND) {
        if (const DWORD folderError = CreateFolderTree(ExtractFileDir(path)))
            return Fail(folderError);
        error = entry.Write(temporary, Bytes);
    }
    if (error)
        return Fail(error);
    // A new entry is renamed into place without replacing and without a
    // lock between processes: of two writers of one entry, the one whose
    // rename made it counts it as new. One that replaces an entry does so
    // under the part's lock, so that the change in size it counts is the
    // entry's.
    int64_t replaced = -1;
    DWORD created = entry.RenameTo(path, false);
    if (created == ERROR_ALREADY_EXISTS || created == ERROR_FILE_EXISTS) {
        TPartLock lock(FParts->Get(FFolder, PartOf(Digest)).Lock);
        replaced = FileSize(path);
        if (const DWORD renameError = entry.RenameTo(path, true)) {
            // An entry that others keep open stays as it is: the store is
            // busy, not failing.
            if (replaced >= 0 &&
                (renameError == ERROR_ACCESS_DENIED || renameError == ERROR_SHARING_VIOLATION))
                return false;
            return Fail(renameError);
        }
    } else if (created)
        return Fail(created);
    // The part's figures take in what a process stored in one go, not entry
    // by entry: a lock and a record written per entry cost more under Wine
    // than the entry itself. Often enough that the limit holds.
    bool flush;
    {
        std::lock_guard<std::mutex> hold(FPendingLock);
        TPartFigures& pending = FPending[PartOf(Digest)];
        const int64_t added = int64_t(Bytes.size()) - (replaced >= 0 ? replaced : 0);
        pending.Bytes += added;
        pending.Entries += replaced >= 0 ? 0 : 1;
        FPendingBytes += added > 0 ? added : 0;
        flush = FLimit > 0 && FPendingBytes > FLimit / PendingShare;
    }
    if (flush)
        FlushFigures();
    return true;
}

void TLocalStore::FlushFigures() {
    static_assert(sizeof FPending / sizeof FPending[0] == PartCount, "a pending figure per part");
    TPartFigures pending[PartCount];
    {
        std::lock_guard<std::mutex> hold(FPendingLock);
        std::copy(std::begin(FPending), std::end(FPending), std::begin(pending));
        std::fill(std::begin(FPending), std::end(FPending), TPartFigures());
        FPendingBytes = 0;
    }
    bool stored = false;
    for (int i = 0; i < PartCount; ++i) {
        if (pending[i].Bytes == 0 && pending[i].Entries == 0)
            continue;
        stored = true;
        TPartFile part(*FParts, FFolder, i);
        DWORD removeError = 0;
        if (part.Valid()) {
            part.Figures.Bytes += pending[i].Bytes;
            part.Figures.Entries += pending[i].Entries;
        } else
            part.Recount(-1, removeError);
        // The entries are stored; figures that cannot be kept are the
        // store's failure all the same.
        if (const DWORD error = removeError ? removeError : part.Write())
            Fail(error);
    }
    if (stored)
        KeepWithinLimit();
}

void TLocalStore::KeepWithinLimit() {
    if (FLimit <= 0)
        return;
    // The parts' figures, read without their locks (a record being written
    // just then reads as damaged and counts nothing, which only delays a
    // cleaning to the next entry); the reads of handles kept open cost
    // little. A store below its limit keeps every entry, however they
    // spread over the parts; past it, each part past its share is cleaned,
    // which brings the whole below the limit.
    int64_t bytes[PartCount] = {};
    int64_t total = 0;
    for (int i = 0; i < PartCount; ++i)
        total += bytes[i] = PartBytes(i);
    if (total <= FLimit)
        return;
    const int64_t share = FLimit / PartCount;
    for (int i = 0; i < PartCount; ++i) {
        if (bytes[i] <= share)
            continue;
        TPartFile part(*FParts, FFolder, i);
        DWORD removeError = 0;
        part.Recount(share, removeError);
        if (const DWORD error = removeError ? removeError : part.Write())
            Fail(error);
    }
}

int64_t TLocalStore::PartBytes(int Part) {
    const TLocalStoreParts::THandles& handles = FParts->Get(FFolder, Part);
    char record[64];
    DWORD read = 0;
    OVERLAPPED start{};
    TPartFigures figures;
    if (handles.Figures != INVALID_HANDLE_VALUE &&
        ReadFile(handles.Figures, record, sizeof record, &read, &start) &&
        DecodeFigures(std::string(record, read), figures))
        return figures.Bytes;
    return 0;
}

void TLocalStore::CountLookup(bool Hit) {
    ++(Hit ? FPendingHits : FPendingMisses);
}

void TLocalStore::FlushLookups() {
    const int64_t hits = FPendingHits.exchange(0), misses = FPendingMisses.exchange(0);
    if (FFolder.empty() || (hits == 0 && misses == 0))
        return;
    TPartFile part(*FParts, FFolder, FLookupPart);
    DWORD removeError = 0;
    if (!part.Valid())
        part.Recount(-1, removeError);
    part.Figures.Hits += hits;
    part.Figures.Misses += misses;
    if (const DWORD error = part.Write())
        Fail(error);
}

TCacheStats TLocalStore::Stats() {
    Flush();
    TCacheStats stats;
    stats.Limit = FLimit;
    if (FFolder.empty())
        return stats;
    for (int i = 0; i < PartCount; ++i) {
        TPartFile part(*FParts, FFolder, i);
        DWORD removeError = 0;
        if (!part.Valid()) {
            part.Recount(-1, removeError);
            part.Write();
        }
        stats.Entries += part.Figures.Entries;
        stats.Bytes += part.Figures.Bytes;
        stats.Hits += part.Figures.Hits;
        stats.Misses += part.Figures.Misses;
    }
    return stats;
}

bool TLocalStore::ZeroStats(std::string& Why) {
    DWORD failed = FFolder.empty() ? ERROR_PATH_NOT_FOUND : 0;
    for (int i = 0; i < PartCount && !FFolder.empty(); ++i) {
        TPartFile part(*FParts, FFolder, i);
        DWORD removeError = 0;
        if (!part.Valid())
            part.Recount(-1, removeError);
        part.Figures.Hits = part.Figures.Misses = 0;
        if (const DWORD error = part.Write())
            failed = failed ? failed : error;
    }
    if (failed)
        Why = SystemErrorText(failed);
    return !failed;
}

bool TLocalStore::Clear(std::string& Why) {
    DWORD failed = FFolder.empty() ? ERROR_PATH_NOT_FOUND : 0;
    for (int i = 0; i < PartCount && !FFolder.empty(); ++i) {
        TPartFile part(*FParts, FFolder, i);
        DWORD removeError = 0;
        part.Recount(0, removeError);
        const DWORD error = removeError ? removeError : part.Write();
        failed = failed ? failed : error;
    }
    if (failed)
        Why = SystemErrorText(failed);
    return !failed;
}

std::string DefaultCacheFolder() {
    const std::string base = LocalAppData();
    return base.empty() ? "" : IncludeTrailingBackslash(base) + "ferrule\\cache";
}
