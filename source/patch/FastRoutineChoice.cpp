#include "patch/FastRoutines.h"

#include <cpuid.h>

// The plain forms run on every processor, so the cells are right from the
// first instruction of the process on, before any choice.
TMoveProc MoveProc = FastMovePlain;
TFillProc FillProc = FastFillPlain;
TStrLenProc StrLenProc = FastStrLenPlain;
TStrCompProc StrCompProc = FastStrCompPlain;
TStrCompProc StrICompProc = FastStrICompPlain;
TStrCopyProc StrCopyProc = FastStrCopyPlain;

bool ProcessorHasSse2() {
    unsigned eax, ebx, ecx, edx;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & bit_SSE2);
}

void ChooseFastRoutines() {
    if (!ProcessorHasSse2())
        return;
    MoveProc = FastMoveSse2;
    FillProc = FastFillSse2;
    StrLenProc = FastStrLenSse2;
    StrCopyProc = FastStrCopySse2;
}
