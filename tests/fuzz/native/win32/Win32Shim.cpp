// Native stand-ins of the Win32 calls of win32/windows.h: files from
// MemoryFiles, code page 1252 (or a double-byte page), UTC as local time.
#include "windows.h"

#include "MemoryFiles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

// Successful calls leave the old value standing, so it means something only right after a file
// call that reported failure.
thread_local DWORD LastError = 0;

// Names are matched byte for byte, so "A.obj" and "a.obj" are two files. The bytes are const and
// shared with open handles: an entry is replaced, never edited in place.
std::map<std::string, std::shared_ptr<const std::string>>& Files() {
    static std::map<std::string, std::shared_ptr<const std::string>> files;
    return files;
}

// One limit for every handle, counted by each handle on its own; -1 turns it off.
int64_t ReadLimit = -1;
// Raised by CreateFileA and lowered by CloseHandle alone. Clear() leaves it, so a leaked handle
// still shows in later inputs.
int Open = 0;

// What a HANDLE points to. Delivered is apart from Position because seeking back does not lower
// it: bytes read twice count twice towards ReadLimit.
struct TOpenMemoryFile {
    std::shared_ptr<const std::string> Bytes;
    int64_t Position = 0;
    int64_t Delivered = 0;
};

// An unchecked cast: the handle must come from a successful CreateFileA and not be closed yet.
TOpenMemoryFile* FileOf(HANDLE Handle) {
    return static_cast<TOpenMemoryFile*>(Handle);
}

// Code page 1252: 0x80..0x9F differ from Latin-1; 0 marks the five unused bytes.
constexpr uint16_t Cp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// 0x80 gives 0x20AC from the table; 0x81 finds a 0 there and stays 0x81.
uint16_t AnsiUnit(unsigned char C) {
    if (C < 0x80 || C >= 0xA0)
        return C;
    uint16_t unit = Cp1252High[C - 0x80];
    // Windows maps the unused bytes to the C1 controls of the same value.
    return unit ? unit : C;
}

char AnsiByte(uint16_t Unit) {
    if (Unit < 0x80 || (Unit >= 0xA0 && Unit <= 0xFF))
        return char(Unit);
    // The reverse search: 0x20AC is found at i = 0 and gives 0x80. The second test takes back the
    // unused bytes, so 0x81 returns as 0x81, while 0x80 has no match and becomes '?'.
    for (int i = 0; i < 32; ++i)
        if (Cp1252High[i] == Unit || (Cp1252High[i] == 0 && Unit == 0x80 + i))
            return char(0x80 + i);
    return '?';
}

// Decodes one UTF-8 sequence at Text[*Pos]; -1 for an invalid one.
int32_t DecodeUtf8(const unsigned char* Text, int Length, int& Pos) {
    // The lead is consumed before it is judged, so Pos moves on even for an invalid byte and the
    // caller's loop ends.
    unsigned char lead = Text[Pos++];
    if (lead < 0x80)
        return lead;
    // Continuation bytes and the overlong leads 0xC0 and 0xC1 give -1. Leads above 0xF4 come out
    // as 2 here and are refused by the next test.
    int extra = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
    if (extra < 0 || lead > 0xF4)
        return -1;
    // Keeps 5, 4 or 3 payload bits for 1, 2 or 3 further bytes. E2 82 AC: 0x2, then 0x82, then
    // 0x20AC.
    int32_t value = lead & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        // The offending byte is not consumed: E2 41 yields one invalid sequence and then a plain
        // 'A'.
        if (Pos >= Length || (Text[Pos] & 0xC0) != 0x80)
            return -1;
        value = value << 6 | (Text[Pos++] & 0x3F);
    }
    // The least value that needs each length, which refuses overlong forms: E0 80 80 decodes to 0,
    // below 0x800.
    static const int32_t Smallest[] = {0, 0x80, 0x800, 0x10000};
    if (value < Smallest[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return -1;
    return value;
}

// Counts even when there is no buffer or no room left, so one routine serves both measuring and
// writing.
void Put16(uint16_t* Units, int Capacity, int& Count, uint16_t Unit) {
    if (Units && Count < Capacity)
        Units[Count] = Unit;
    ++Count;
}

} // namespace

namespace MemoryFiles {

void Put(const std::string& Name, std::string Bytes) {
    Files()[Name] = std::make_shared<const std::string>(std::move(Bytes));
}

// Resets the read limit too, so that one input's failure setting does not reach the next.
void Clear() {
    Files().clear();
    ReadLimit = -1;
}

// Handles already open are affected as well; 0 makes the very next read fail.
void FailReadsAfter(int64_t Bytes) {
    ReadLimit = Bytes;
}

int OpenHandles() {
    return Open;
}

} // namespace MemoryFiles

DWORD GetLastError() {
    return LastError;
}

void SetLastError(DWORD Error) {
    LastError = Error;
}

// Only the name and the disposition count. Anything but CREATE_ALWAYS opens an existing file or
// fails.
HANDLE CreateFileA(LPCSTR Name, DWORD, DWORD, SECURITY_ATTRIBUTES*, DWORD Disposition, DWORD,
                   HANDLE) {
    auto found = Files().find(Name);
    if (Disposition == CREATE_ALWAYS) {
        // A new empty string, so handles opened earlier keep the former content.
        Files()[Name] = std::make_shared<const std::string>();
        found = Files().find(Name);
    }
    if (found == Files().end()) {
        LastError = ERROR_FILE_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    ++Open;
    return new TOpenMemoryFile{found->second};
}

// At the end of the file this succeeds with 0 bytes. With a limit of 10, reads of 8 from a 16-byte
// file deliver 8, then 2, then fail.
BOOL ReadFile(HANDLE File, LPVOID Buffer, DWORD Count, LPDWORD Done, OVERLAPPED*) {
    TOpenMemoryFile* file = FileOf(File);
    *Done = 0;
    if (ReadLimit >= 0 && file->Delivered >= ReadLimit) {
        LastError = ERROR_HANDLE_EOF + 1; // any failure
        return FALSE;
    }
    int64_t size = int64_t(file->Bytes->size());
    // A seek may have put Position beyond the end; without the lower bound the count would turn
    // negative.
    int64_t available = std::max<int64_t>(0, size - file->Position);
    int64_t n = std::min<int64_t>(available, Count);
    if (ReadLimit >= 0)
        n = std::min<int64_t>(n, ReadLimit - file->Delivered);
    if (n > 0)
        std::memcpy(Buffer, file->Bytes->data() + file->Position, size_t(n));
    file->Position += n;
    file->Delivered += n;
    *Done = DWORD(n);
    return TRUE;
}

// The string is shared with the file table and perhaps other handles, so a changed copy is made
// and kept by this handle; the table entry stays as it was.
BOOL WriteFile(HANDLE File, LPCVOID Buffer, DWORD Count, LPDWORD Done, OVERLAPPED*) {
    TOpenMemoryFile* file = FileOf(File);
    std::string bytes = *file->Bytes;
    // A write beyond the end fills the gap with zero bytes.
    if (int64_t(bytes.size()) < file->Position)
        bytes.resize(size_t(file->Position));
    // Overwrites what is there and extends past the end: 5 bytes at position 8 of a 10-byte file
    // replace 2 and leave 13.
    bytes.replace(size_t(file->Position), Count, static_cast<const char*>(Buffer), Count);
    file->Bytes = std::make_shared<const std::string>(std::move(bytes));
    file->Position += Count;
    *Done = Count;
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE File, LARGE_INTEGER Distance, LARGE_INTEGER* Position, DWORD Method) {
    TOpenMemoryFile* file = FileOf(File);
    int64_t base = Method == FILE_CURRENT ? file->Position
                   : Method == FILE_END   ? int64_t(file->Bytes->size())
                                          : 0;
    // Beyond the end is allowed, before the start refused, as on Windows.
    if (Distance.QuadPart < 0 && base + Distance.QuadPart < 0) {
        // Position is not touched by a refused move.
        LastError = ERROR_NEGATIVE_SEEK;
        return FALSE;
    }
    file->Position = base + Distance.QuadPart;
    if (Position)
        Position->QuadPart = file->Position;
    return TRUE;
}

// Cuts the content at the current position, or pads it with zero bytes when the position lies
// beyond the end.
BOOL SetEndOfFile(HANDLE File) {
    TOpenMemoryFile* file = FileOf(File);
    std::string bytes = *file->Bytes;
    bytes.resize(size_t(file->Position));
    file->Bytes = std::make_shared<const std::string>(std::move(bytes));
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE File, LARGE_INTEGER* Size) {
    Size->QuadPart = int64_t(FileOf(File)->Bytes->size());
    return TRUE;
}

// The files in memory carry no times.
BOOL GetFileTime(HANDLE, FILETIME*, FILETIME*, FILETIME*) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

// Must run once per handle; the bytes themselves live on while the table or another handle shares
// them.
BOOL CloseHandle(HANDLE Object) {
    delete FileOf(Object);
    --Open;
    return TRUE;
}

BOOL GetFileAttributesExA(LPCSTR Name, GET_FILEEX_INFO_LEVELS, LPVOID Data) {
    auto found = Files().find(Name);
    if (found == Files().end()) {
        LastError = ERROR_FILE_NOT_FOUND;
        return FALSE;
    }
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(Data);
    *data = {};
    data->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    // 2020-01-01 10:00:00 UTC.
    const uint64_t time = 132223464000000000ull;
    // A FILETIME is two 32-bit halves, the low one first.
    data->ftLastWriteTime = {DWORD(time), DWORD(time >> 32)};
    data->nFileSizeLow = DWORD(found->second->size());
    return TRUE;
}

// Address, type and protection are ignored: committing a reserved address would return a second,
// separate block.
LPVOID VirtualAlloc(LPVOID, SIZE_T Size, DWORD, DWORD) {
    // Zeroed like fresh pages; through the heap so that the sanitizer sees
    // every access past the end.
    return std::calloc(1, Size);
}

// Frees the whole block whatever the size and type say; Address must be the start that
// VirtualAlloc returned.
BOOL VirtualFree(LPVOID Address, SIZE_T, DWORD) {
    std::free(Address);
    return TRUE;
}

BOOL IsDBCSLeadByte(BYTE Byte) {
#ifdef FERRULE_SHIM_DBCS
    // 0xA0 to 0xDF lie between the two lead ranges and are single-byte characters.
    return (Byte >= 0x81 && Byte <= 0x9F) || (Byte >= 0xE0 && Byte <= 0xFC);
#else
    (void)Byte;
    return FALSE;
#endif
}

BOOL GetCPInfo(UINT, CPINFO* Info) {
    *Info = {};
#ifdef FERRULE_SHIM_DBCS
    Info->MaxCharSize = 2;
#else
    Info->MaxCharSize = 1;
#endif
    Info->DefaultChar[0] = '?';
    return TRUE;
}

// By bytes, ignoring the soft hyphen as Wine does: so two different strings
// can compare equal, which callers must cope with. NORM_IGNORECASE folds
// ASCII letters.
int CompareStringA(LCID, DWORD Flags, LPCCH A, int LengthA, LPCCH B, int LengthB) {
    // Folds to upper case, so '_' sorts after letters when case is ignored.
    auto fold = [Flags](char C) {
        return (Flags & NORM_IGNORECASE) && C >= 'a' && C <= 'z' ? char(C - 'a' + 'A') : C;
    };
    if (LengthA < 0)
        LengthA = int(std::strlen(A));
    if (LengthB < 0)
        LengthB = int(std::strlen(B));
    int i = 0, j = 0;
    for (;;) {
        // Both sides skip before the end test, so a trailing 0xAD does not make a string longer:
        // "ab" equals "a\xAD" "b\xAD".
        while (i < LengthA && BYTE(A[i]) == 0xAD)
            ++i;
        while (j < LengthB && BYTE(B[j]) == 0xAD)
            ++j;
        if (i == LengthA || j == LengthB)
            break;
        // Compared as unsigned bytes; with a signed char 0xE9 would sort before 'A'.
        if (fold(A[i]) != fold(B[j]))
            return BYTE(fold(A[i])) < BYTE(fold(B[j])) ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
        ++i;
        ++j;
    }
    if (i == LengthA && j == LengthB)
        return CSTR_EQUAL;
    return i == LengthA ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
}

BOOL CharToOemBuffA(LPCSTR From, LPSTR To, DWORD Length) {
    // Code page 437 shares ASCII; the rest only needs to stay one byte each.
    for (DWORD i = 0; i < Length; ++i)
        To[i] = BYTE(From[i]) < 0x80 ? From[i] : '?';
    return TRUE;
}

DWORD CharLowerBuffA(LPSTR Text, DWORD Length) {
    // Code page 1252: A to Z and the accented capitals 0xC0 to 0xDE but 0xD7.
    for (DWORD i = 0; i < Length; ++i) {
        BYTE c = BYTE(Text[i]);
        if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
            Text[i] = char(c + 0x20);
    }
    return Length;
}

// The address of a static serves as a non-null token; the name must match in case too.
HMODULE LoadLibraryA(LPCSTR Name) {
    static char user32;
    return std::strcmp(Name, "user32.dll") == 0 ? &user32 : nullptr;
}

// The caller has to cast the result back to the routine's real type before calling it.
FARPROC GetProcAddress(HMODULE Module, LPCSTR Name) {
    if (!Module)
        return nullptr;
    if (std::strcmp(Name, "CharToOemBuffA") == 0)
        return reinterpret_cast<FARPROC>(&CharToOemBuffA);
    if (std::strcmp(Name, "CharLowerBuffA") == 0)
        return reinterpret_cast<FARPROC>(&CharLowerBuffA);
    return nullptr;
}

// Returns the units the whole text needs, even beyond Capacity. Every code page but CP_UTF8 is
// read byte by byte as 1252.
int ShimMultiByteToUtf16(UINT CodePage, DWORD Flags, LPCCH Text, int Length, uint16_t* Units,
                         int Capacity) {
    // A negative length takes in the terminator, which is then converted and counted.
    if (Length < 0)
        Length = int(std::strlen(Text)) + 1;
    const auto* bytes = reinterpret_cast<const unsigned char*>(Text);
    int count = 0;
    if (CodePage == CP_UTF8) {
        for (int pos = 0; pos < Length;) {
            int32_t value = DecodeUtf8(bytes, Length, pos);
            if (value < 0) {
                if (Flags & MB_ERR_INVALID_CHARS)
                    return 0;
                value = 0xFFFD;
            }
            if (value >= 0x10000) {
                // 0x1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00.
                value -= 0x10000;
                Put16(Units, Capacity, count, uint16_t(0xD800 | (value >> 10)));
                Put16(Units, Capacity, count, uint16_t(0xDC00 | (value & 0x3FF)));
            } else {
                Put16(Units, Capacity, count, uint16_t(value));
            }
        }
    } else {
        for (int i = 0; i < Length; ++i)
            Put16(Units, Capacity, count, AnsiUnit(bytes[i]));
    }
    return count;
}

int ShimUtf16ToMultiByte(UINT, const uint16_t* Units, int Count, LPSTR Text, int Capacity) {
    if (Capacity == 0)
        return Count;
    int n = std::min(Count, Capacity);
    for (int i = 0; i < n; ++i)
        Text[i] = AnsiByte(Units[i]);
    return n;
}

LPSTR GetCommandLineA() {
    static char line[] = "ferrulecc.exe";
    return line;
}

namespace {

// Returns the length without the terminator on success, but the size with it when the buffer is
// too small, which is then left untouched. The 8 characters of "C:\temp\" give 9 for Size 8 and 8
// for Size 9.
DWORD CopyPath(const char* Path, DWORD Size, LPSTR Buffer) {
    DWORD length = DWORD(std::strlen(Path));
    if (length + 1 > Size)
        return length + 1;
    std::memcpy(Buffer, Path, length + 1);
    return length;
}

} // namespace

DWORD GetCurrentDirectoryA(DWORD Size, LPSTR Buffer) {
    return CopyPath("C:\\work\\project", Size, Buffer);
}

DWORD GetModuleFileNameA(HANDLE, LPSTR Buffer, DWORD Size) {
    const char* path = "C:\\tools\\ferrule\\ferrulecc.exe";
    DWORD length = DWORD(std::strlen(path));
    DWORD n = std::min(length, Size ? Size - 1 : 0);
    std::memcpy(Buffer, path, n);
    if (Size)
        Buffer[n] = '\0';
    // Unlike CopyPath this cuts the text and returns Size. The path has 30 characters, so both
    // Size 30 (cut) and 31 (whole) return 30: only a result below Size means a whole path.
    return length < Size ? length : Size;
}

DWORD GetTempPathA(DWORD Size, LPSTR Buffer) {
    return CopyPath("C:\\temp\\", Size, Buffer);
}

// The name is looked up as given; search path and extension play no part, and the file part
// pointer is not written.
DWORD SearchPathA(LPCSTR, LPCSTR Name, LPCSTR, DWORD Size, LPSTR Buffer, LPSTR*) {
    if (Files().find(Name) == Files().end())
        return 0;
    return CopyPath(Name, Size, Buffer);
}

BOOL FileTimeToLocalFileTime(const FILETIME* Time, FILETIME* Local) {
    *Local = *Time;
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* Time, SYSTEMTIME* Fields) {
    uint64_t ticks = uint64_t(Time->dwHighDateTime) << 32 | Time->dwLowDateTime;
    if (ticks >> 63)
        return FALSE;
    uint64_t seconds = ticks / 10000000;
    int64_t days = int64_t(seconds / 86400);
    uint64_t rest = seconds % 86400;
    // Civil date from days since 1601-01-01, through days since 0000-03-01.
    int64_t z = days + 584694; // 1601-01-01 is day 584694 after 0000-03-01
    // Eras are 400-year blocks of 146097 days. Years start in March here, which puts the leap day
    // last. Day 153036 (2020-01-01) gives z 737730, era 5, doe 7245, yoe 19, doy 306, mp 10: day
    // 1, month 1.
    int64_t era = z / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March year before, hence the added 1: 19 + 2000 + 1 =
    // 2020.
    int64_t year = yoe + era * 400 + (month <= 2);
    if (year > 30827)
        return FALSE;
    *Fields = {};
    // Weekday and milliseconds are not computed and stay 0.
    Fields->wYear = WORD(year);
    Fields->wMonth = WORD(month);
    Fields->wDay = WORD(day);
    Fields->wHour = WORD(rest / 3600);
    Fields->wMinute = WORD(rest / 60 % 60);
    Fields->wSecond = WORD(rest % 60);
    return TRUE;
}

BOOL FileTimeToDosDateTime(const FILETIME* Time, WORD* Date, WORD* DosTime) {
    SYSTEMTIME fields;
    // The year has 7 bits counted from 1980, which ends at 2107. 2020-01-01 10:00 packs to 0x5021
    // and 0x5000; seconds are halved, so an odd one is rounded down.
    if (!FileTimeToSystemTime(Time, &fields) || fields.wYear < 1980 || fields.wYear > 2107)
        return FALSE;
    *Date = WORD((fields.wYear - 1980) << 9 | fields.wMonth << 5 | fields.wDay);
    *DosTime = WORD(fields.wHour << 11 | fields.wMinute << 5 | fields.wSecond / 2);
    return TRUE;
}
