// The table of entries through which the compiler library does all its file
// access and reporting. The library pushes each entry's arguments in the order
// it documents, so the last one lies nearest the return address: that is
// stdcall with the argument list reversed, which is how the C++ parameter lists
// below are written. Every argument takes one 32-bit slot.
#pragma once

#include <windows.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "Utils.h"

#define FERRULE_CALLBACK __attribute__((stdcall))

struct TCompilerCallbacks {
    // 0: handle, or -1.
    int32_t(FERRULE_CALLBACK* OnOpenRead)(const char* FileName);
    // 1: handle, or -1.
    int32_t(FERRULE_CALLBACK* OnOpenWrite)(const char* FileName);
    // 2
    void(FERRULE_CALLBACK* OnClose)(uint32_t Handle);
    // 3: Origin 0 start, 1 current, 2 end (lowest 16 bits); new position, or 0.
    int32_t(FERRULE_CALLBACK* OnSeek)(uint32_t Origin, int32_t Offset, uint32_t Handle);
    // 4: bytes read.
    int32_t(FERRULE_CALLBACK* OnRead)(uint32_t Count, void* Buffer, uint32_t Handle);
    // 5: bytes written, or 0.
    int32_t(FERRULE_CALLBACK* OnWrite)(uint32_t Count, const void* Buffer, uint32_t Handle);
    // 6: DOS date/time, or -1.
    int32_t(FERRULE_CALLBACK* OnFileDate)(const char* FileName);
    // 7: 0, or -1.
    int32_t(FERRULE_CALLBACK* OnFileInfo)(int32_t* Size, int32_t* Date, uint32_t Handle);
    // 8: does nothing.
    void(FERRULE_CALLBACK* Unused8)(uint32_t Argument);
    // 9
    void(FERRULE_CALLBACK* OnNotify)();
    // 10: always 0.
    int32_t(FERRULE_CALLBACK* Unused10)();
    // 11: Kind is the lowest byte of its slot.
    void(FERRULE_CALLBACK* OnContext)(const char* Text, uint32_t Spare, int32_t Context,
                                      int32_t Line, const char* FileName, int32_t Number,
                                      uint32_t Kind);
    // 12: 0 to go on, -1 to stop.
    int32_t(FERRULE_CALLBACK* OnProgress)(int32_t Position, int32_t Lines, const char* FileName,
                                          uint32_t Kind);
    // 13: always null.
    void* Reserved13;
    // 14: does nothing.
    void(FERRULE_CALLBACK* Unused14)();
    // 15: does nothing.
    void(FERRULE_CALLBACK* Unused15)(uint32_t Argument);
    // 16: always true (lowest byte).
    uint32_t(FERRULE_CALLBACK* Unused16)();
    // 17: result of ShowMessage, or 0.
    int32_t(FERRULE_CALLBACK* OnMessage)(int32_t Extra, const char* Text, uint32_t Spare,
                                         int32_t Context, int32_t Line, const char* FileName,
                                         int32_t Number, uint32_t Kind);
};

static_assert(sizeof(TCompilerCallbacks) == 18 * 4, "the library reads 18 32-bit slots");

extern const TCompilerCallbacks CompilerCallbacks;

// ---- What stands behind the table ---------------------------------------------

class TStream;
class TCompiler;
class TOpenFiles;

// The run's abort: raised by OnRead once FAborted is set, it is carried across
// the library's frames into the compile loop (LibraryGuard.h).
class EOperationAborted : public std::runtime_error {
public:
    EOperationAborted() : std::runtime_error("Operation aborted") {}
};

// A file the library holds open. Its address is the handle value the library
// sees; -1 and 0..0xF0000 never denote one.
class TOpenFile {
public:
    TOpenFile(std::string AFileName, bool AOwnsStream, TStream* AStream, HANDLE AHandle);
    // Frees Stream when owned; never closes Handle (OnClose does).
    ~TOpenFile();
    TOpenFile(const TOpenFile&) = delete;
    TOpenFile& operator=(const TOpenFile&) = delete;

    // Keeps the objects off the addresses that are no handle values.
    static void* operator new(size_t Size);
    static void operator delete(void* Object);

    bool OwnsStream;
    // Opened by OnOpenWrite.
    bool IsOutput = false;
    // As the library passed it.
    std::string FileName;
    // Where an output is on disk when that is not FileName (a worker's file
    // put aside until its turn); empty otherwise.
    std::string OutputPath;
    const std::string& PathOnDisk() const { return OutputPath.empty() ? FileName : OutputPath; }
    TStream* Stream;
    // Kept open behind Stream; INVALID_HANDLE_VALUE when served from memory.
    HANDLE Handle;
    // Line feeds handed to the library so far, and at the last progress report.
    uint32_t LinesRead = 0;
    uint32_t LinesReported = 0;
    // Files are numbered in the order they are opened, from 0.
    const uint64_t Serial;

private:
    friend class TOpenFiles;
    // The session's list the file is on; null once that is gone.
    TOpenFiles* FList;
};

// The files the library holds open in a session, oldest first; a compile
// holds a handful at a time. A TOpenFile joins the current session's list
// when it is made and leaves it when it goes.
class TOpenFiles {
public:
    TOpenFiles() = default;
    // Files still open when the session ends are on no list any more.
    ~TOpenFiles();
    TOpenFiles(const TOpenFiles&) = delete;
    TOpenFiles& operator=(const TOpenFiles&) = delete;

    // The number the next file gets.
    uint64_t NextSerial() const { return FOpened; }
    // The files still open whose number is Serial or above, oldest first.
    std::vector<TOpenFile*> Since(uint64_t Serial) const;

private:
    friend class TOpenFile;
    uint64_t Add(TOpenFile* File);
    void Remove(TOpenFile* File);

    std::vector<TOpenFile*> FFiles;
    uint64_t FOpened = 0;
};

// The current session's NextSerial and Since.
uint64_t NextOpenFileSerial();
std::vector<TOpenFile*> FilesOpenedSince(uint64_t Serial);

// Highest handle value that never denotes an open file.
constexpr uint32_t NoFileHandleLimit = 0xF0000;

uint32_t HandleOf(TOpenFile* File);
// Null for -1 and 0..0xF0000.
TOpenFile* OpenFileOf(uint32_t Handle);

// The table's entries (slot order; argument lists reversed as above).
int32_t FERRULE_CALLBACK OnOpenRead(const char* FileName);
int32_t FERRULE_CALLBACK OnOpenWrite(const char* FileName);
void FERRULE_CALLBACK OnClose(uint32_t Handle);
int32_t FERRULE_CALLBACK OnSeek(uint32_t Origin, int32_t Offset, uint32_t Handle);
int32_t FERRULE_CALLBACK OnRead(uint32_t Count, void* Buffer, uint32_t Handle);
int32_t FERRULE_CALLBACK OnWrite(uint32_t Count, const void* Buffer, uint32_t Handle);
int32_t FERRULE_CALLBACK OnFileDate(const char* FileName);
int32_t FERRULE_CALLBACK OnFileInfo(int32_t* Size, int32_t* Date, uint32_t Handle);
void FERRULE_CALLBACK OnNotify();
void FERRULE_CALLBACK OnContext(const char* Text, uint32_t Spare, int32_t Context, int32_t Line,
                                const char* FileName, int32_t Number, uint32_t Kind);
int32_t FERRULE_CALLBACK OnProgress(int32_t Position, int32_t Lines, const char* FileName,
                                    uint32_t Kind);
int32_t FERRULE_CALLBACK OnMessage(int32_t Extra, const char* Text, uint32_t Spare, int32_t Context,
                                   int32_t Line, const char* FileName, int32_t Number,
                                   uint32_t Kind);

// Frees File (an owned output stream writes out what it holds) and closes its
// handle; false when an output could not be written out completely.
bool CloseOpenFile(TOpenFile* File);

// After a compile that ended by an exception: frees and closes the files
// opened from Serial on that the library still holds. Outputs drop what their
// buffer holds and are deleted, so that no cut-short file stays behind.
void AbandonFilesOpenedSince(uint64_t Serial);

// Closing this output hands it to the assembler step: an .asm file that the
// library wrote during a compile, other than the object file, unless -S alone.
bool IsAssemblerOutput(const TCompiler& Session, const TOpenFile& File);

// Bytes equal to 10, in the processor's fastest form.
uint32_t CountLineFeeds(const void* Buffer, uint32_t Count);
// The two forms it chooses from; the second needs SSE2.
uint32_t CountLineFeedsPlain(const void* Buffer, uint32_t Count);
uint32_t CountLineFeedsSse2(const void* Buffer, uint32_t Count);

// A fatal error of the driver against the current source; aborts the run.
// Each "%s" of Text takes the next of Args. AtPosition false: the fault is
// the source's as a whole (an output), not of the line the compile reached,
// and the message names no line.
void ReportDriverFatal(const std::string& Code, const std::string& Text,
                       const TStringList& Args = {}, bool AtPosition = true);
// An output that cannot be created: F1013 against the current source, with
// the system's reason for Error.
void ReportCannotCreate(const std::string& FileName, unsigned long Error);
// An error of the driver without a file; aborts the run.
void ReportDriverError(const std::string& Text);

// The back end's CreateFileA and CloseHandle while a precompiled-header file
// is used: the header file is opened once per run and rewound afterwards, and
// exclusive read opens become shared while the session's FSharedPchActive is set.
HANDLE WINAPI HookedCreateFile(LPCSTR FileName, DWORD DesiredAccess, DWORD ShareMode,
                               LPSECURITY_ATTRIBUTES Security, DWORD Disposition, DWORD Flags,
                               HANDLE Template);
BOOL WINAPI HookedCloseHandle(HANDLE Handle);
