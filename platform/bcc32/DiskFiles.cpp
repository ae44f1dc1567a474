/*
 * Implements the file entries of the compiler's callback table on Win32 files. Opening allocates a
 * DiskFile and passes its address out as the 32-bit handle; the other handle-based entries cast it
 * back, and Close frees it, so a handle must not be used after Close. Writes collect in the
 * DiskFile's buffer, which is flushed when it would overflow, before a seek and on closing. Reads
 * bypass the buffer.
 */
#include "DiskFiles.h"

#include <windows.h>

#include <cstring>

namespace stage::disk {
namespace {

constexpr DWORD WriteBufferSize = 4096;

struct DiskFile {
    DiskFile(HANDLE Opened, bool IsOutput) : Handle(Opened), Output(IsOutput) {}

    HANDLE Handle;
    bool Output;
    DWORD Buffered = 0;
    char Buffer[WriteBufferSize];
};

// The cast is lossless only where pointers have 32 bits. The handle isn't checked, so it must come
// from a successful open that hasn't been closed.
DiskFile* FromHandle(int32_t Handle) {
    return reinterpret_cast<DiskFile*>(Handle);
}

int32_t ToHandle(DiskFile* File) {
    return int32_t(reinterpret_cast<intptr_t>(File));
}

bool WriteAll(HANDLE Handle, const void* Data, DWORD Count) {
    DWORD written = 0;
    return WriteFile(Handle, Data, Count, &written, nullptr) && written == Count;
}

// An empty buffer succeeds without touching the disk. The count is reset even when the write
// fails, so the same bytes are not written again later.
bool Flush(DiskFile& File) {
    bool ok = File.Buffered == 0 || WriteAll(File.Handle, File.Buffer, File.Buffered);
    File.Buffered = 0;
    return ok;
}

// The DOS date goes in the high word and the time, in two-second steps, in the low word. Local
// time 2024-01-02 03:04:06 gives date 0x5822 and time 0x1883, so 0x58221883. A failed conversion
// gives -1.
int32_t DosDateTime(const FILETIME& Utc) {
    FILETIME local;
    WORD date, time;
    if (!FileTimeToLocalFileTime(&Utc, &local) || !FileTimeToDosDateTime(&local, &date, &time))
        return -1;
    return int32_t((uint32_t(date) << 16) | time);
}

int32_t Open(const char* FileName, bool Output) {
    // Output files are created or truncated and opened without sharing; input files must exist and
    // may be read by others at the same time.
    HANDLE handle = Output ? CreateFileA(FileName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr)
                           : CreateFileA(FileName, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    return ToHandle(new DiskFile(handle, Output));
}

void __stdcall Ignore(int32_t) {
}
void __stdcall Nothing() {
}
int32_t __stdcall Zero() {
    return 0;
}
int32_t __stdcall Yes() {
    return 1;
}

} // namespace

CompilerCallbacks CallbackTable() {
    // Value initialization leaves the entries not assigned below null.
    CompilerCallbacks table{};
    table.OnOpenRead = OpenRead;
    table.OnOpenWrite = OpenWrite;
    table.OnClose = Close;
    table.OnSeek = Seek;
    table.OnRead = Read;
    table.OnWrite = Write;
    table.OnFileDate = FileDate;
    table.OnFileInfo = FileInfo;
    table.Unnamed8 = Ignore;
    table.OnNotify = Nothing;
    table.Unnamed10 = Zero;
    table.Unnamed14 = Nothing;
    table.Unnamed15 = Ignore;
    table.Unnamed16 = Yes;
    return table;
}

int32_t __stdcall OpenRead(const char* FileName) {
    return Open(FileName, false);
}

int32_t __stdcall OpenWrite(const char* FileName) {
    return Open(FileName, true);
}

void __stdcall Close(int32_t Handle) {
    DiskFile* file = FromHandle(Handle);
    if (file->Output)
        Flush(*file);
    CloseHandle(file->Handle);
    delete file;
}

int32_t __stdcall Seek(int32_t Origin, int32_t Offset, int32_t Handle) {
    DiskFile& file = *FromHandle(Handle);
    // Buffered bytes belong at the old position, so they must reach the file before the pointer
    // moves.
    if (file.Output && !Flush(file))
        return 0;
    DWORD position = SetFilePointer(file.Handle, Offset, nullptr, DWORD(Origin & 0xFFFF));
    return position == INVALID_SET_FILE_POINTER ? 0 : int32_t(position);
}

int32_t __stdcall Read(int32_t Count, void* Buffer, int32_t Handle) {
    DWORD got = 0;
    if (Count <= 0 || !ReadFile(FromHandle(Handle)->Handle, Buffer, DWORD(Count), &got, nullptr))
        return 0;
    return int32_t(got);
}

int32_t __stdcall Write(int32_t Count, const void* Buffer, int32_t Handle) {
    DiskFile& file = *FromHandle(Handle);
    if (Count <= 0)
        return 0;
    DWORD count = DWORD(Count);
    // With 4000 bytes buffered, a write of 200 would reach 4200, so the 4000 are flushed first and
    // the 200 start a new buffer.
    if (file.Buffered + count > WriteBufferSize && !Flush(file))
        return 0;
    // The buffer is empty here: either it was just flushed, or count is exactly 4096 and nothing
    // was waiting. Writing directly therefore keeps the bytes in order.
    if (count >= WriteBufferSize)
        return WriteAll(file.Handle, Buffer, count) ? Count : 0;
    std::memcpy(file.Buffer + file.Buffered, Buffer, count);
    file.Buffered += count;
    return Count;
}

int32_t __stdcall FileDate(const char* FileName) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(FileName, GetFileExInfoStandard, &data))
        return -1;
    return DosDateTime(data.ftLastWriteTime);
}

int32_t __stdcall FileInfo(int32_t* Size, int32_t* Date, int32_t Handle) {
    HANDLE handle = FromHandle(Handle)->Handle;
    FILETIME written;
    DWORD size = GetFileSize(handle, nullptr);
    *Date = GetFileTime(handle, nullptr, nullptr, &written) ? DosDateTime(written) : -1;
    *Size = size == INVALID_FILE_SIZE ? 0 : int32_t(size);
    return size == INVALID_FILE_SIZE ? -1 : 0;
}

} // namespace stage::disk
