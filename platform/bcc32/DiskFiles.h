// Plain file access for the compiler library: every open goes to the disk,
// reads go straight to ReadFile, writes through a 4 KiB buffer. Nothing is
// kept from one file to the next.
#pragma once

#include "CallbackTable.h"

#include <cstdint>

namespace stage::disk {

// A callback table with the file entries below and unnamed entries that do
// nothing; OnContext, OnProgress and OnMessage are left for the caller.
CompilerCallbacks CallbackTable();

// The entries of the callback table, in its reversed argument order.
int32_t __stdcall OpenRead(const char* FileName);
int32_t __stdcall OpenWrite(const char* FileName);
void __stdcall Close(int32_t Handle);
int32_t __stdcall Seek(int32_t Origin, int32_t Offset, int32_t Handle);
int32_t __stdcall Read(int32_t Count, void* Buffer, int32_t Handle);
int32_t __stdcall Write(int32_t Count, const void* Buffer, int32_t Handle);
int32_t __stdcall FileDate(const char* FileName);
int32_t __stdcall FileInfo(int32_t* Size, int32_t* Date, int32_t Handle);

} // namespace stage::disk
