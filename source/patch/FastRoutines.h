// The fast memory and string routines and the six process-wide cells through
// which the replacements reach them. The cells hold the plain forms until
// ChooseFastRoutines picks the processor's best; the choice changes no
// result, only the speed.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Copies Count bytes from Source to Dest, also when the ranges overlap.
using TMoveProc = void (*)(const void* Source, void* Dest, int32_t Count);
// Sets Count bytes at Dest to the low byte of Value.
using TFillProc = void (*)(void* Dest, int32_t Count, int32_t Value);
using TStrLenProc = size_t (*)(const char* Text);
// Byte 1 - byte 2, as unsigned values, at the first difference; 0 when equal.
using TStrCompProc = int32_t (*)(const char* Text1, const char* Text2);
// Returns Dest.
using TStrCopyProc = char* (*)(char* Dest, const char* Source);

extern TMoveProc MoveProc;
extern TFillProc FillProc;
extern TStrLenProc StrLenProc;
extern TStrCompProc StrCompProc;
// As StrCompProc with "a" to "z" folded to "A" to "Z"; no locale.
extern TStrCompProc StrICompProc;
extern TStrCopyProc StrCopyProc;

void FastMovePlain(const void* Source, void* Dest, int32_t Count);
void FastMoveSse2(const void* Source, void* Dest, int32_t Count);
void FastFillPlain(void* Dest, int32_t Count, int32_t Value);
void FastFillSse2(void* Dest, int32_t Count, int32_t Value);
size_t FastStrLenPlain(const char* Text);
size_t FastStrLenSse2(const char* Text);
int32_t FastStrCompPlain(const char* Text1, const char* Text2);
int32_t FastStrICompPlain(const char* Text1, const char* Text2);
char* FastStrCopyPlain(char* Dest, const char* Source);
char* FastStrCopySse2(char* Dest, const char* Source);
}

// Whether the processor runs the SSE2 forms.
bool ProcessorHasSse2();
// Fills the cells once from the processor's features.
void ChooseFastRoutines();
