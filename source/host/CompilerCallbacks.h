// The table of entries through which the compiler library does all its file
// access and reporting. The library pushes each entry's arguments in the order
// it documents, so the last one lies nearest the return address: that is
// stdcall with the argument list reversed, which is how the C++ parameter lists
// below are written. Every argument takes one 32-bit slot.
#pragma once

#include <windows.h>

#include <cstdint>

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

// The precompiled-header file that the back end's hooked CreateFileA keeps
// open for the run; 0 while none.
extern HANDLE SharedPchHandle;
// The session's FUsePch, published before each compile.
extern bool SharedPchActive;
