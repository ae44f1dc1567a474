#include "Utils.h"

#include "AnsiText.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

size_t LastDelimiter(const std::string& FileName) {
    return FileName.find_last_of("\\:");
}

// "C:" or "\\server\share"; empty for a relative name.
std::string DriveOf(const std::string& Path) {
    if (Path.size() >= 2 && Path[1] == ':')
        return Path.substr(0, 2);
    if (Path.size() >= 2 && Path[0] == '\\' && Path[1] == '\\') {
        size_t server = Path.find('\\', 2);
        if (server == std::string::npos)
            return Path;
        size_t share = Path.find('\\', server + 1);
        return Path.substr(0, share);
    }
    return "";
}

std::vector<std::string> SplitElements(const std::string& Path) {
    std::vector<std::string> elements;
    size_t start = 0;
    while (start < Path.size()) {
        size_t end = Path.find('\\', start);
        if (end == std::string::npos)
            end = Path.size();
        if (end > start)
            elements.push_back(Path.substr(start, end - start));
        start = end + 1;
    }
    return elements;
}

} // namespace

std::string ExtractFilePath(const std::string& FileName) {
    size_t pos = LastDelimiter(FileName);
    return pos == std::string::npos ? "" : FileName.substr(0, pos + 1);
}

std::string ExtractFileDir(const std::string& FileName) {
    size_t pos = LastDelimiter(FileName);
    if (pos == std::string::npos)
        return "";
    bool keepDelimiter =
        FileName[pos] == ':' || pos == 0 || FileName[pos - 1] == ':' || FileName[pos - 1] == '\\';
    return FileName.substr(0, keepDelimiter ? pos + 1 : pos);
}

std::string ExtractFileName(const std::string& FileName) {
    size_t pos = LastDelimiter(FileName);
    return pos == std::string::npos ? FileName : FileName.substr(pos + 1);
}

std::string ChangeFileExt(const std::string& FileName, const std::string& Ext) {
    size_t dot = FileName.find_last_of(".\\:");
    if (dot == std::string::npos || FileName[dot] != '.')
        return FileName + Ext;
    return FileName.substr(0, dot) + Ext;
}

std::string IncludeTrailingBackslash(const std::string& Path) {
    return !Path.empty() && Path.back() == '\\' ? Path : Path + "\\";
}

std::string ExcludeTrailingBackslashes(const std::string& Path) {
    size_t end = Path.find_last_not_of('\\');
    return end == std::string::npos ? "" : Path.substr(0, end + 1);
}

std::string RelativePath(const std::string& BaseDir, const std::string& DestName) {
    std::string baseDrive = DriveOf(BaseDir);
    std::string destDrive = DriveOf(DestName);
    if (destDrive.empty() || !SameTextAnsi(baseDrive, destDrive))
        return DestName;
    std::vector<std::string> base = SplitElements(BaseDir.substr(baseDrive.size()));
    std::string destPath = ExtractFilePath(DestName).substr(destDrive.size());
    std::vector<std::string> dest = SplitElements(destPath);
    size_t common = 0;
    while (common < base.size() && common < dest.size() && SameTextAnsi(base[common], dest[common]))
        ++common;
    std::string result;
    for (size_t i = common; i < base.size(); ++i)
        result += "..\\";
    for (size_t i = common; i < dest.size(); ++i)
        result += dest[i] + "\\";
    return result + ExtractFileName(DestName);
}

bool IsExistingFile(const std::string& FileName) {
    DWORD attributes = GetFileAttributesA(FileName.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool SameTextAnsi(const std::string& A, const std::string& B) {
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, A.data(), int(A.size()), B.data(),
                          int(B.size())) == CSTR_EQUAL;
}

std::string LowerCaseAnsi(const std::string& Text) {
    std::string result = Text;
    if (!result.empty())
        AnsiLowerCase(result.data(), result.size());
    return result;
}

namespace {

bool IsPrintableAscii(const std::string& Text) {
    for (char c : Text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            return false;
    return true;
}

// The sort key of the locale's case-blind comparison: SameTextAnsi finds two
// names equal exactly when their keys are equal.
std::string CaseBlindSortKey(const std::string& Name) {
    const DWORD flags = LCMAP_SORTKEY | NORM_IGNORECASE;
    // Null-terminated, so that the empty name has a key as well.
    int size = LCMapStringA(LOCALE_USER_DEFAULT, flags, Name.c_str(), -1, nullptr, 0);
    std::string key(size_t(std::max(size, 0)), '\0');
    if (size > 0)
        LCMapStringA(LOCALE_USER_DEFAULT, flags, Name.c_str(), -1, &key[0], size);
    return key;
}

} // namespace

bool TSameTextNames::Contains(const std::string& Name) const {
    if (IsPrintableAscii(Name) && FFolded.count(LowerCaseAnsi(Name)) != 0)
        return true;
    if (!FKeysKept && IsPrintableAscii(Name))
        return false;
    KeepSortKeys();
    return FSortKeys.count(CaseBlindSortKey(Name)) != 0;
}

void TSameTextNames::Add(const std::string& Name) {
    if (IsPrintableAscii(Name))
        FFolded.insert(LowerCaseAnsi(Name));
    else
        KeepSortKeys();
    if (FKeysKept)
        FSortKeys.insert(CaseBlindSortKey(Name));
}

void TSameTextNames::KeepSortKeys() const {
    if (FKeysKept)
        return;
    // Folding changes no key of the case-blind comparison.
    for (const std::string& folded : FFolded)
        FSortKeys.insert(CaseBlindSortKey(folded));
    FKeysKept = true;
}

std::string TrimControl(const std::string& Text) {
    size_t start = 0;
    size_t end = Text.size();
    while (start < end && static_cast<unsigned char>(Text[start]) <= 32)
        ++start;
    while (end > start && static_cast<unsigned char>(Text[end - 1]) <= 32)
        --end;
    return Text.substr(start, end - start);
}

std::string Unquote(const std::string& Text) {
    if (Text.size() > 1 && Text.front() == '"' && Text.back() == '"')
        return Text.substr(1, Text.size() - 2);
    return Text;
}

std::string FileLockName(const std::string& FullPath) {
    // FNV-1a, 64 bits, over the folded path: a name of fixed length whatever
    // the path's, and two paths share a lock only by a negligible chance.
    uint64_t hash = 14695981039346656037ull;
    for (char c : LowerCaseAnsi(FullPath)) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("Local\\ferrule_Lock_") + hex;
}
