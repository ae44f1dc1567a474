// The 18-entry table through which the compiler library does all file access
// and reporting of a compile; its caller hands it to CppInitialize.
#pragma once

#include <cstdint>

namespace stage {

// Every entry is stdcall with the contract's argument list reversed: the last
// argument of the contract lies nearest the return address, so it is the
// first parameter here. Kind is used in its lowest byte, Origin in its lowest
// 16 bits.
struct CompilerCallbacks {
    int32_t(__stdcall* OnOpenRead)(const char* FileName);
    int32_t(__stdcall* OnOpenWrite)(const char* FileName);
    void(__stdcall* OnClose)(int32_t Handle);
    int32_t(__stdcall* OnSeek)(int32_t Origin, int32_t Offset, int32_t Handle);
    int32_t(__stdcall* OnRead)(int32_t Count, void* Buffer, int32_t Handle);
    int32_t(__stdcall* OnWrite)(int32_t Count, const void* Buffer, int32_t Handle);
    int32_t(__stdcall* OnFileDate)(const char* FileName);
    int32_t(__stdcall* OnFileInfo)(int32_t* Size, int32_t* Date, int32_t Handle);
    void(__stdcall* Unnamed8)(int32_t);
    void(__stdcall* OnNotify)();
    int32_t(__stdcall* Unnamed10)();
    void(__stdcall* OnContext)(const char* Text, int32_t Spare, int32_t Context, int32_t Line,
                               const char* FileName, int32_t Number, int32_t Kind);
    int32_t(__stdcall* OnProgress)(int32_t Position, int32_t Lines, const char* FileName,
                                   int32_t Kind);
    void* Null13;
    void(__stdcall* Unnamed14)();
    void(__stdcall* Unnamed15)(int32_t);
    int32_t(__stdcall* Unnamed16)();
    int32_t(__stdcall* OnMessage)(int32_t Extra, const char* Text, int32_t Spare, int32_t Context,
                                  int32_t Line, const char* FileName, int32_t Number, int32_t Kind);
};

static_assert(sizeof(CompilerCallbacks) == 18 * 4, "the table has 18 slots of 32 bits");

} // namespace stage

// The library's exports, all stdcall and undecorated. The library itself
// builds with STAGE_BCCIDE_API empty; its .def file names the exports.
#ifndef STAGE_BCCIDE_API
#define STAGE_BCCIDE_API __declspec(dllimport)
#endif

extern "C" {
STAGE_BCCIDE_API void __stdcall CppInitialize(const stage::CompilerCallbacks* Callbacks);
STAGE_BCCIDE_API void __stdcall OpenProject();
STAGE_BCCIDE_API void __stdcall CloseProject();
STAGE_BCCIDE_API void __stdcall ClearProjectFiles();
STAGE_BCCIDE_API void __stdcall PostDependencies();
STAGE_BCCIDE_API void __stdcall SetTotalLines(int32_t Lines);
STAGE_BCCIDE_API int32_t __stdcall GetTotalLines();
// Non-zero in the lowest byte when the object file was written.
STAGE_BCCIDE_API int32_t __stdcall CppCompile(const char* Source, const char* Options,
                                              int32_t Reserved, uint8_t* Flag, void* Data);
// 0 when the library was built.
STAGE_BCCIDE_API int32_t __stdcall MakeLibrary(const char* Command);
}
