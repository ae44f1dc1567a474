// The few Win32 types and calls that the byte-level parts of the driver use,
// for their native fuzz builds. Files live in memory (MemoryFiles.h), the
// ANSI code page is 1252 and, with FERRULE_SHIM_DBCS, a double-byte page
// whose lead bytes are those of code page 932. Everything else the real
// header offers is absent on purpose: a part that needs more does not build
// natively.
#pragma once

#include <cstddef>
#include <cstdint>

using BOOL = int;
using BYTE = unsigned char;
using WORD = unsigned short;
using DWORD = uint32_t;
using UINT = unsigned int;
using LONG = int32_t;
using LONGLONG = int64_t;
using HANDLE = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPCCH = const char*;
using LPWSTR = wchar_t*;
using LPCWCH = const wchar_t*;
using LPBOOL = BOOL*;
using LPDWORD = DWORD*;
using LCID = DWORD;
using SIZE_T = size_t;
using HMODULE = void*;
using FARPROC = intptr_t (*)();

#define WINAPI

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260
// Not null: a failed open has to be compared with this value, since a null test would take it for
// a handle.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(intptr_t(-1)))

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x1u
#define FILE_SHARE_WRITE 0x2u
// The one disposition CreateFileA tests for; all others act as OPEN_EXISTING.
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define FILE_ATTRIBUTE_NORMAL 0x80u
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
// SetFilePointerEx tests for the other two methods and takes anything else as the beginning.
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

// Accepted so that callers compile; the shim's VirtualAlloc and VirtualFree ignore them.
#define MEM_COMMIT 0x1000u
#define MEM_RESERVE 0x2000u
#define MEM_RELEASE 0x8000u
#define PAGE_READWRITE 0x04u

#define CP_ACP 0u
#define CP_UTF8 65001u
#define MB_ERR_INVALID_CHARS 0x8u
#define LOCALE_USER_DEFAULT 0x400u
#define LOCALE_SYSTEM_DEFAULT 0x800u
#define NORM_IGNORECASE 0x1u
// Results start at 1, as in Win32, where 0 means failure: never test them like those of strcmp.
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3
#define MAX_DEFAULTCHAR 2
#define MAX_LEADBYTES 12

#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_HANDLE_EOF 38u
#define ERROR_NOT_SUPPORTED 50u
#define ERROR_NEGATIVE_SEEK 131u

// The halves overlay QuadPart with the low one first, which fits little-endian targets only.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    };
    LONGLONG QuadPart;
};

// Counts 100 ns steps since 1601-01-01 UTC. Join the halves by shifting: the struct is aligned for
// 32 bits, not for a 64-bit access.
struct _FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using FILETIME = _FILETIME;

struct SYSTEMTIME {
    WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

struct CPINFO {
    UINT MaxCharSize;
    BYTE DefaultChar[MAX_DEFAULTCHAR];
    BYTE LeadByte[MAX_LEADBYTES];
};

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard };

// The high half of the size comes before the low one. The shim fills in attributes, write time and
// low size; the rest is zero.
struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};

// Left incomplete: callers can only pass pointers, and the shim never looks behind them.
struct SECURITY_ATTRIBUTES;
struct OVERLAPPED;

DWORD GetLastError();
void SetLastError(DWORD Error);

HANDLE CreateFileA(LPCSTR Name, DWORD Access, DWORD Share, SECURITY_ATTRIBUTES* Security,
                   DWORD Disposition, DWORD Flags, HANDLE Template);
// Done must not be null here or in WriteFile, as both store the count through it.
BOOL ReadFile(HANDLE File, LPVOID Buffer, DWORD Count, LPDWORD Done, OVERLAPPED* Overlapped);
BOOL WriteFile(HANDLE File, LPCVOID Buffer, DWORD Count, LPDWORD Done, OVERLAPPED* Overlapped);
// Position may be null when the new offset is not wanted.
BOOL SetFilePointerEx(HANDLE File, LARGE_INTEGER Distance, LARGE_INTEGER* Position, DWORD Method);
BOOL SetEndOfFile(HANDLE File);
BOOL GetFileSizeEx(HANDLE File, LARGE_INTEGER* Size);
BOOL GetFileTime(HANDLE File, FILETIME* Created, FILETIME* Accessed, FILETIME* Written);
BOOL CloseHandle(HANDLE Object);
BOOL GetFileAttributesExA(LPCSTR Name, GET_FILEEX_INFO_LEVELS Level, LPVOID Data);

LPVOID VirtualAlloc(LPVOID Address, SIZE_T Size, DWORD Type, DWORD Protect);
BOOL VirtualFree(LPVOID Address, SIZE_T Size, DWORD Type);

BOOL GetCPInfo(UINT CodePage, CPINFO* Info);
BOOL IsDBCSLeadByte(BYTE Byte);
// A negative length stands for a terminated string, measured with strlen.
int CompareStringA(LCID Locale, DWORD Flags, LPCCH A, int LengthA, LPCCH B, int LengthB);
BOOL CharToOemBuffA(LPCSTR From, LPSTR To, DWORD Length);
DWORD CharLowerBuffA(LPSTR Text, DWORD Length);
// user32.dll alone, with the two routines above.
HMODULE LoadLibraryA(LPCSTR Name);
FARPROC GetProcAddress(HMODULE Module, LPCSTR Name);

// Code units are 16-bit whatever the size of wchar_t in the calling unit:
// the wide calls go through these, inline in each unit.
int ShimMultiByteToUtf16(UINT CodePage, DWORD Flags, LPCCH Text, int Length, uint16_t* Units,
                         int Capacity);
// Count must be the real number of units; -1 for terminated text is not handled in this direction.
int ShimUtf16ToMultiByte(UINT CodePage, const uint16_t* Units, int Count, LPSTR Text, int Capacity);

static inline int MultiByteToWideChar(UINT CodePage, DWORD Flags, LPCCH Text, int Length,
                                      LPWSTR Wide, int Capacity) {
    // Measures first, because the inner call counts beyond Capacity: Wide is written only when the
    // whole text fits. Invalid text under MB_ERR_INVALID_CHARS gives 0 here as well.
    int needed = ShimMultiByteToUtf16(CodePage, Flags, Text, Length, nullptr, 0);
    if (Capacity == 0 || needed == 0)
        return needed;
    if (Capacity < needed)
        return 0;
    // Texts up to 4096 units stay on the stack; longer ones take a heap buffer, which the pointer
    // comparison below recognizes and frees.
    uint16_t units[4096];
    uint16_t* buffer = needed <= 4096 ? units : new uint16_t[size_t(needed)];
    ShimMultiByteToUtf16(CodePage, Flags, Text, Length, buffer, needed);
    // One unit per wchar_t even where that has 32 bits, so a surrogate pair fills two.
    for (int i = 0; i < needed; ++i)
        Wide[i] = wchar_t(buffer[i]);
    if (buffer != units)
        delete[] buffer;
    return needed;
}

// Flags, default character and the used-default pointer are ignored; the BOOL behind the latter is
// not written.
static inline int WideCharToMultiByte(UINT CodePage, DWORD, LPCWCH Wide, int Count, LPSTR Text,
                                      int Capacity, LPCCH, LPBOOL) {
    uint16_t units[4096];
    uint16_t* buffer = Count <= 4096 ? units : new uint16_t[size_t(Count)];
    // Keeps the low 16 bits, so Wide must already hold UTF-16 units, as MultiByteToWideChar leaves
    // them.
    for (int i = 0; i < Count; ++i)
        buffer[i] = uint16_t(Wide[i]);
    // A short buffer gets as much as fits and the result is that number, whereas
    // MultiByteToWideChar returns 0.
    int result = ShimUtf16ToMultiByte(CodePage, buffer, Count, Text, Capacity);
    if (buffer != units)
        delete[] buffer;
    return result;
}

LPSTR GetCommandLineA();
// On a short buffer this, GetTempPathA and SearchPathA return the size needed with the terminator,
// while GetModuleFileNameA cuts the path and returns Size.
DWORD GetCurrentDirectoryA(DWORD Size, LPSTR Buffer);
DWORD GetModuleFileNameA(HANDLE Module, LPSTR Buffer, DWORD Size);
DWORD GetTempPathA(DWORD Size, LPSTR Buffer);
DWORD SearchPathA(LPCSTR Path, LPCSTR Name, LPCSTR Extension, DWORD Size, LPSTR Buffer,
                  LPSTR* FilePart);

BOOL FileTimeToLocalFileTime(const FILETIME* Time, FILETIME* Local);
BOOL FileTimeToSystemTime(const FILETIME* Time, SYSTEMTIME* Fields);
// Fails for years outside 1980 to 2107 and then leaves both outputs unwritten.
BOOL FileTimeToDosDateTime(const FILETIME* Time, WORD* Date, WORD* DosTime);
