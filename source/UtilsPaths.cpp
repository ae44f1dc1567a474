// Paths and the file-system queries that return or read them.
#include "Utils.h"

#include <windows.h>

namespace {

constexpr size_t NotFound = std::string::npos;

// Decided once: on a double-byte system the second byte of a character may
// look like a backslash and must not be taken for one.
bool IsDoubleByteSystem() {
    static const bool doubleByte = [] {
        CPINFO info{};
        return GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
    }();
    return doubleByte;
}

// Bytes of the character at Pos, judged from a character start.
size_t CharLength(const std::string& Text, size_t Pos) {
    if (IsDoubleByteSystem() && Pos + 1 < Text.size() && IsDBCSLeadByte(BYTE(Text[Pos])))
        return 2;
    return 1;
}

bool IsBackslash(char C) {
    return C == '\\';
}
bool IsPathDelimiter(char C) {
    return C == '\\' || C == '/';
}

// First character at or after From (a character start) that matches.
template <class Predicate>
size_t FindChar(const std::string& Text, size_t From, Predicate Matches) {
    for (size_t i = From; i < Text.size(); i += CharLength(Text, i)) {
        if (Matches(Text[i]))
            return i;
    }
    return NotFound;
}

// Last character at or after From (a character start) that matches; scanned
// forwards so that second bytes are never mistaken for characters.
template <class Predicate>
size_t FindLastChar(const std::string& Text, size_t From, Predicate Matches) {
    size_t found = NotFound;
    for (size_t i = From; i < Text.size(); i += CharLength(Text, i)) {
        if (Matches(Text[i]))
            found = i;
    }
    return found;
}

bool EndsWithBackslash(const std::string& Path) {
    return !Path.empty() && FindLastChar(Path, 0, IsBackslash) == Path.size() - 1;
}

std::string WithoutTrailingBackslash(const std::string& Path) {
    return EndsWithBackslash(Path) ? Path.substr(0, Path.size() - 1) : Path;
}

// Length of "C:" or "\\server\share" at the start of Dir; 0 when it has none.
size_t DrivePartLength(const std::string& Dir) {
    if (Dir.size() >= 2 && Dir[1] == ':')
        return 2;
    if (Dir.size() >= 2 && Dir[0] == '\\' && Dir[1] == '\\') {
        size_t serverEnd = FindChar(Dir, 2, IsBackslash);
        if (serverEnd == NotFound)
            return Dir.size();
        size_t shareEnd = FindChar(Dir, serverEnd + 1, IsBackslash);
        return shareEnd == NotFound ? Dir.size() : shareEnd;
    }
    return 0;
}

// The folder that holds Dir. The backslash right behind the drive part stays,
// and the drive root is its own parent.
std::string ParentDir(const std::string& Dir) {
    size_t root = DrivePartLength(Dir);
    size_t last = FindLastChar(Dir, root, IsBackslash);
    if (last == NotFound)
        return Dir.substr(0, root);
    return Dir.substr(0, last == root ? root + 1 : last);
}

void AppendElement(std::string& Path, const std::string& Element) {
    if (!Path.empty() && !EndsWithBackslash(Path))
        Path += '\\';
    Path += Element;
}

// Runs a Win32 query that fills a buffer and returns the length it wrote, or
// the size it needs (terminating zero included) when the buffer is too small.
template <class Query> std::string QueryText(Query Fill) {
    std::string text(MAX_PATH, '\0');
    for (;;) {
        DWORD length = Fill(&text[0], DWORD(text.size()));
        bool fits = length < text.size();
        text.resize(length);
        if (fits)
            return text;
    }
}

std::string ProgramDir() {
    const std::string path = ProgramFile();
    size_t last = FindLastChar(path, 0, IsBackslash);
    return last == NotFound ? std::string() : path.substr(0, last);
}

} // namespace

std::string CurrentDir() {
    return QueryText([](char* Buffer, DWORD Size) { return GetCurrentDirectoryA(Size, Buffer); });
}

std::string ProgramFile() {
    return QueryText([](char* Buffer, DWORD Size) {
        // A truncated name fills the whole buffer: ask for twice as much.
        DWORD length = GetModuleFileNameA(nullptr, Buffer, Size);
        return length < Size ? length : Size * 2;
    });
}

std::string CompilerDir = ProgramDir();

int32_t DosFileStamp(const FILETIME& Time) {
    FILETIME local;
    SYSTEMTIME fields;
    WORD date, time;
    if (!FileTimeToLocalFileTime(&Time, &local) || !FileTimeToSystemTime(&local, &fields))
        return -1;
    // DOS dates hold the years 1980 to 2107; Wine converts later years with
    // the year field wrapped instead of failing.
    if (fields.wYear < 1980 || fields.wYear > 2107 || !FileTimeToDosDateTime(&local, &date, &time))
        return -1;
    return int32_t((uint32_t(date) << 16) | time);
}

int32_t FileTimeStamp(const std::string& FileName) {
    return FileStamp(FileName).Date;
}

uint64_t FileTimeValue(const FILETIME& Time) {
    return (uint64_t(Time.dwHighDateTime) << 32) | Time.dwLowDateTime;
}

FILETIME FileTimeOf(uint64_t Value) {
    return {DWORD(Value), DWORD(Value >> 32)};
}

TFileStamp FileStamp(const std::string& FileName) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(FileName.c_str(), GetFileExInfoStandard, &data))
        return {};
    return {DosFileStamp(data.ftLastWriteTime), FileTimeValue(data.ftLastWriteTime)};
}

std::string GetTempDir() {
    return WithoutTrailingBackslash(
        QueryText([](char* Buffer, DWORD Size) { return GetTempPathA(Size, Buffer); }));
}

std::string SearchFilePath(const std::string& FileName) {
    if (FileName.empty())
        return {};
    return QueryText([&](char* Buffer, DWORD Size) {
        return SearchPathA(nullptr, FileName.c_str(), nullptr, Size, Buffer, nullptr);
    });
}

std::string ToBackslashes(const std::string& Path) {
    std::string result = Path;
    for (char& c : result) {
        if (c == '/')
            c = '\\';
    }
    return result;
}

void ExtractFirstPathElement(std::string& Path, std::string& Element) {
    Element.clear();
    while (Element.empty() && !Path.empty()) {
        size_t delimiter = FindChar(Path, 0, IsPathDelimiter);
        if (delimiter == NotFound) {
            Element = std::move(Path);
            Path.clear();
            return;
        }
        Element.assign(Path, 0, delimiter);
        Path.erase(0, delimiter + 1);
    }
}

std::string ExpandRelativePath(const std::string& BaseDir, const std::string& Path) {
    if (BaseDir.empty() && Path.empty())
        return {};
    const std::string base = BaseDir.empty() ? CurrentDir() : BaseDir;
    if (Path.empty())
        return WithoutTrailingBackslash(base);
    if (Path[0] == '\\') {
        if (Path.size() > 1 && Path[1] == '\\')
            return Path;
        return base.substr(0, DrivePartLength(base)) + Path;
    }
    if (Path.size() > 2 && Path[1] == ':')
        return Path;

    std::string result = WithoutTrailingBackslash(base);
    std::string rest = Path;
    std::string element;
    for (;;) {
        ExtractFirstPathElement(rest, element);
        if (element.empty())
            return result;
        if (element == "..")
            result = ParentDir(result);
        else if (element != ".")
            AppendElement(result, element);
    }
}

std::string ExpandOptionalPath(const std::string& BaseDir, const std::string& Path) {
    return Path.empty() ? std::string() : ExpandRelativePath(BaseDir, Path);
}

bool HasFileExt(const std::string& FileName, const std::string& Ext) {
    size_t dot = NotFound;
    for (size_t i = 0; i < FileName.size(); i += CharLength(FileName, i)) {
        if (FileName[i] == '.')
            dot = i;
        else if (IsPathDelimiter(FileName[i]))
            dot = NotFound;
    }
    if (dot == NotFound || FileName.size() - dot != Ext.size())
        return false;
    auto lower = [](char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; };
    for (size_t i = 0; i < Ext.size(); ++i) {
        if (lower(FileName[dot + i]) != lower(Ext[i]))
            return false;
    }
    return true;
}
